// The line a replay mutes, with the real program on a sound server of the test's own: left as the user had it,
// and restored when Ruvo is asked to end in the middle of a replay, when it is killed there (by the next start),
// and when its server freezes there (once the server answers again).
#include "MuteNote.h"
#include "OwnServer.h"
#include "PrivateBus.h"
#include "StatusNotice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace ruvo::test;
using namespace std::chrono_literals;

PrivateBus bus;

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Polls until `done` holds (a hang guard of `seconds`, not a deadline).
bool eventually(const std::function<bool()> &done, int seconds = 20)
{
    for (int poll = 0; poll < seconds * 20; ++poll) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// None while the server does not answer (a frozen one would hold pactl forever).
std::optional<bool> micMuted()
{
    const auto answer = runCommand("timeout 5 pactl get-source-mute mic 2>/dev/null");
    if (answer.exitCode != 0)
        return std::nullopt;
    return answer.output == "Mute: yes\n";
}

bool noteLeft()
{
    return QFile::exists(ruvo::muteNotePath());
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Whether the playback stream of module `module` is muted; none while it has none or the server does not answer.
std::optional<bool> moduleStreamMuted(const std::string &module)
{
    std::istringstream lines(runCommand("timeout 5 pactl list sink-inputs 2>/dev/null").output);
    bool owned = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #"))
            owned = false;
        else if (line == "\tOwner Module: " + module)
            owned = true;
        else if (owned && line.starts_with("\tMute: "))
            return line == "\tMute: yes";
    }
    return std::nullopt;
}

// Ruvo set to mute the microphone (Regler=3) during a replay, on a server and in a runtime directory of the test's own.
class LineMute : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(bus.start()) << "no private session bus"; }
    static void TearDownTestSuite() { bus.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(server_.start());
        // The note lies where this test looks, and no other test finds it.
        if (const char *stateHome = std::getenv("XDG_STATE_HOME"))
            savedStateHome_ = stateHome;
        ::setenv("XDG_STATE_HOME", stateHome_.path().toLocal8Bit().constData(), 1);
        // A copy of the program in a directory of its own, where it keeps its settings.
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), QString::fromStdString(program())));
        std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nRegler=3\r\nBeep=1\r\n";
    }

    void TearDown() override
    {
        server_.thaw();
        if (ruvo_)
            ruvo_->stop();
        player_.reset();
        server_.stop();
        if (savedStateHome_)
            ::setenv("XDG_STATE_HOME", savedStateHome_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }

    std::string path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
    std::string program() const { return path("ruvo"); }

    std::string status() const { return runCommand("timeout 20 " + program() + " --status 2>/dev/null").output; }
    bool waitForStatus(const std::string &wanted) const
    {
        return eventually([&] { return status() == wanted + "\n"; });
    }

    // Starts Ruvo recording, and after `seconds` of it starts the replay; returns once it plays.
    void recordThenReplay(std::chrono::milliseconds recorded)
    {
        ruvo_.emplace("exec " + program() + " --record 2>" + path("ruvo.err"));
        ASSERT_TRUE(waitForStatus("recording")) << "Ruvo does not answer";
        std::this_thread::sleep_for(recorded);
        toggle_.emplace("exec " + program() + " --toggle 2>/dev/null");
        ASSERT_TRUE(waitForStatus("playing"));
    }

    // The microphone carries a signal (what plays into "live"), Ruvo records it, and the user hears it through a
    // loopback. In this suite, as the window in this process keeps the private bus the suite started first.
    void hearThroughLoopback()
    {
        ASSERT_EQ(runCommand("pactl unload-module module-null-source").exitCode, 0); // the test's own line takes its place
        ASSERT_EQ(runCommand("pactl load-module module-remap-source master=live.monitor source_name=mic "
                             "source_properties=device.description=Microphone >/dev/null").exitCode, 0);
        loopback_ = trimmed(runCommand("pactl load-module module-loopback source=mic sink=out latency_msec=60").output);
        ASSERT_FALSE(loopback_.empty());
        ASSERT_TRUE(eventually([&] { return loopbackMuted() == false; })) << "no loopback";
        player_.emplace("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 /dev/urandom 2>/dev/null");
        std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nRegler=3\r\nInput=mic\r\n";
    }
    std::optional<bool> loopbackMuted() const { return moduleStreamMuted(loopback_); }

    OwnServer server_;
    std::string loopback_;
    std::optional<BackgroundProcess> player_; // ends before its server
    QTemporaryDir dir_{QStringLiteral("/tmp/ruvo-mute-XXXXXX")};
    QTemporaryDir stateHome_;
    std::optional<std::string> savedStateHome_;
    std::optional<BackgroundProcess> ruvo_;
    std::optional<BackgroundProcess> toggle_; // the command that stops the recording and waits for its replay
};

class MutedBefore : public LineMute, public testing::WithParamInterface<bool> {};

TEST_P(MutedBefore, TheReplayLeavesTheLineAsItFoundIt)
{
    const bool before = GetParam();
    ASSERT_EQ(runCommand(std::string("pactl set-source-mute mic ") + (before ? "1" : "0")).exitCode, 0);
    recordThenReplay(2500ms);
    EXPECT_EQ(micMuted(), true) << "not muted during the replay";
    EXPECT_EQ(toggle_->waitFor(20000), 0);
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_EQ(micMuted(), before) << "the replay changed the line";
    EXPECT_FALSE(noteLeft());
}

INSTANTIATE_TEST_SUITE_P(Lines, MutedBefore, testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Muted" : "Unmuted"); });

struct EndSignal {
    const char *name;
    int number;
};

class AskedToEnd : public LineMute, public testing::WithParamInterface<EndSignal> {};

TEST_P(AskedToEnd, MidReplayRuvoEndsAtOnceWithTheLineRestoredAndTheSettingsWritten)
{
    recordThenReplay(8000ms); // a replay that would last eight seconds more
    EXPECT_EQ(micMuted(), true);
    ASSERT_TRUE(ruvo_->signal(GetParam().number));
    EXPECT_EQ(ruvo_->waitFor(5000), 0) << "not ended at once, or not as File → Exit does";
    EXPECT_EQ(micMuted(), false);
    EXPECT_FALSE(noteLeft());
    const std::string settings = readText(path("Ruvo.ini"));
    for (const char *line : {"Regler=3\r\n", "StayOnTop=0\r\n", "Beep=1\r\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << "settings not written at the end:\n" << settings;
    EXPECT_EQ(programErrors(path("ruvo.err")), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, AskedToEnd,
                         testing::Values(EndSignal{"Term", SIGTERM}, EndSignal{"Int", SIGINT},
                                         EndSignal{"Hup", SIGHUP}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineMute, KilledMidReplayTheNextStartRestoresTheLineAndSaysSo)
{
    recordThenReplay(6000ms); // long enough to be looked at, and cut, while it plays on a loaded machine
    EXPECT_EQ(micMuted(), true);
    ASSERT_TRUE(ruvo_->signal(SIGKILL));
    ruvo_->wait();
    ruvo_.reset();
    EXPECT_EQ(micMuted(), true) << "the kill did not leave the line muted: nothing to test";
    ASSERT_TRUE(noteLeft());

    // The next start: the window itself, to read its status bar.
    const QPointer form = new TMainForm(QString::fromStdString(path("Ruvo.ini")));
    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->SaveNotice->isVisible(); }, 10000));
    EXPECT_EQ(form->SaveNotice->text(), "Unmuted Microphone, left muted by an earlier run");
    EXPECT_EQ(micMuted(), false);
    EXPECT_FALSE(noteLeft());
    delete form;
}

TEST_F(LineMute, AReplayMutesTheLoopbackNeverTheLine)
{
    ASSERT_NO_FATAL_FAILURE(hearThroughLoopback());
    recordThenReplay(2500ms);
    EXPECT_EQ(loopbackMuted(), true) << "the live sound was heard over the replay";
    EXPECT_EQ(micMuted(), false) << "the line was muted";
    EXPECT_TRUE(noteLeft());
    EXPECT_EQ(toggle_->waitFor(20000), 0);
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_EQ(loopbackMuted(), false) << "left muted after the replay";
    EXPECT_EQ(micMuted(), false);
    EXPECT_FALSE(noteLeft());
    EXPECT_EQ(programErrors(path("ruvo.err")), "");
}

TEST_F(LineMute, KilledMidReplayTheNextStartUnmutesTheLoopbackAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(hearThroughLoopback());
    recordThenReplay(6000ms); // long enough to be looked at, and cut, while it plays on a loaded machine
    EXPECT_EQ(loopbackMuted(), true);
    ::kill(ruvo_->pid(), SIGKILL);
    ruvo_->wait();
    ruvo_.reset();
    EXPECT_EQ(loopbackMuted(), true) << "the kill did not leave the loopback muted: nothing to test";
    ASSERT_TRUE(noteLeft());

    const QPointer form = new TMainForm(QString::fromStdString(path("Ruvo.ini")));
    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->SaveNotice->isVisible(); }, 10000));
    EXPECT_EQ(form->SaveNotice->text().toStdString(),
              "Unmuted the loopback Microphone \u2192 Out, left muted by an earlier run");
    EXPECT_EQ(loopbackMuted(), false);
    EXPECT_EQ(micMuted(), false);
    EXPECT_FALSE(noteLeft());
    delete form;
}

TEST_F(LineMute, AServerFrozenMidReplayHasTheLineRestoredOnceItAnswersAgain)
{
    recordThenReplay(6000ms); // long enough to be looked at, and cut, while it plays on a loaded machine
    EXPECT_EQ(micMuted(), true);
    server_.freeze();
    // The replay ends without the server, and the unmute finds none.
    EXPECT_EQ(toggle_->waitFor(20000), 0);
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_TRUE(noteLeft());
    std::this_thread::sleep_for(3000ms); // past the time-out, and past a try or two more
    server_.thaw();
    EXPECT_TRUE(eventually([] { return micMuted() == false; }, 40)) << "the line stayed muted";
    EXPECT_TRUE(eventually([] { return !noteLeft(); }));
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_EQ(programErrors(path("ruvo.err")), "");
}

} // namespace
