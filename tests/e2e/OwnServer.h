// A sound server a test owns and may kill, bring back or change, and what the window tests against it share.
#pragma once

#include "AudioWindowTest.h"
#include "SessionTestAccess.h"
#include "Main.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace ruvo::test {

// A private server in a directory of its own; everything in this process and
// the commands it runs talk to it. Killing leaves its socket behind, as a
// crashed server does, and starting again serves the same socket.
class OwnServer {
public:
    OwnServer() : script_(std::string(RUVO_SOURCE_DIR) + "/scripts/sound-server.sh")
    {
        ::setenv("PULSE_SERVER", ("unix:" + dir() + "/native").c_str(), 1);
        ::setenv("PULSE_COOKIE", (dir() + "/cookie").c_str(), 1);
    }
    ~OwnServer() { stop(); }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    std::string dir() const { return dir_.path().toStdString(); }

    bool start() const { return runCommand(script_ + " start " + dir() + " >/dev/null").exitCode == 0; }
    void stop() const { runCommand(script_ + " stop " + dir()); }

    // Ends the server at once, as a crash does, and returns once it no longer answers.
    void kill() const
    {
        if (!signal(SIGKILL))
            return;
        while (answers())
            QTest::qSleep(20);
    }

    // Stops the server without ending it: it keeps its connections and answers nothing.
    void freeze() const { signal(SIGSTOP); }
    void thaw() const { signal(SIGCONT); }

    static bool answers() { return runCommand("pactl info >/dev/null 2>&1").exitCode == 0; }

private:
    bool signal(int number) const
    {
        std::ifstream pidFile(dir() + "/server.pid");
        pid_t pid = 0;
        return pidFile >> pid && pid > 0 && ::kill(pid, number) == 0;
    }

    QTemporaryDir dir_{QStringLiteral("/tmp/ruvo-faults-XXXXXX")}; // short: a socket path has a small limit
    std::string script_;
};

// Whatever this process writes to its standard error meanwhile.
class StderrCapture {
public:
    StderrCapture() : path_(dir_.filePath(QStringLiteral("stderr")).toStdString())
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { text(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture and gives what was written.
    std::string text()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    int saved_ = -1;
};

// How `audio` relates to `signal`: its audible part, and how much of that,
// from its start, is `signal` sample for sample.
struct Match {
    std::size_t audible = 0; // frames from the first to the last that is not silence
    std::size_t matched = 0;
};

inline Match matchSignal(const Samples &audio, const Samples &signal)
{
    const auto span = audibleSpan(audio);
    if (!span || span->frames() < 64)
        return {span ? span->frames() : 0, 0};
    const Samples probe(audio.begin() + long(span->begin * 2), audio.begin() + long((span->begin + 64) * 2));
    const auto at = findFrames(signal, probe, 0, 64);
    return {span->frames(), at ? matchingFrames(audio, span->begin, signal, *at) : 0};
}

inline std::ostream &operator<<(std::ostream &os, const Match &m)
{
    return os << m.matched << " of " << m.audible << " audible frames match";
}

// A window on its own server, with a signal to feed and the output to listen to.
class OwnServerTest : public AudioWindowTest {
protected:
    void TearDown() override
    {
        AudioWindowTest::TearDown(); // the window goes before its server
        server_.stop();
    }

    // As after a recording: `signal` in the current segment, Play enabled.
    static void fillRing(TMainForm *form, const Samples &signal)
    {
        ruvo::SessionTestAccess::ring(*form->Session).append(signal.data(), signal.size() * 2);
        form->PlayBtn->setEnabled(true);
    }

    OwnServer server_;
};

// Runs `step` once, at the first poll that finds the window playing: inside
// the replay, after its streams have started.
inline Poller onceWhilePlaying(TMainForm *window, std::function<void()> step)
{
    return Poller([form = QPointer(window), step = std::move(step), done = false]() mutable {
        if (!done && form && form->StatusLabel->text() == "playing") {
            done = true;
            step();
        }
    });
}

} // namespace ruvo::test
