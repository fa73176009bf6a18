// What the window benchmarks share: an off-screen application, the real main window on a settings file of its own, waiting with the event loop running, threads and processor time.
#pragma once

#include "Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ruvo::bench {

// A home of a user of our own, for the run: the music folder saves go to, and settings apart from the user's.
struct OwnHome {
    QTemporaryDir dir;
    OwnHome()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
};

// Ends the process, saying where, when a step takes far longer than it should
// (a replay that never returns, say), so that a run never hangs unseen.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  const unsigned long seen = steps_;
                  if (!changed_.wait_for(lock, limit, [&] { return stop_ || steps_ != seen; })) {
                      std::fprintf(stderr, "bench: no progress for %lld s while %s; stopping\n",
                                   static_cast<long long>(limit.count() / 1000), step_.c_str());
                      std::_Exit(2);
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // A new step begins: its time starts now.
    void step(std::string what)
    {
        {
            std::lock_guard lock(mutex_);
            step_ = std::move(what);
            ++steps_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_ = "starting";
    unsigned long steps_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// Off screen unless the caller chose a platform: the figures are Ruvo's, not a display server's.
inline std::unique_ptr<QApplication> makeApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: set PULSE_SERVER to a private sound server (scripts/sound-server.sh)\n", argv[0]);
        return nullptr;
    }
    return std::make_unique<QApplication>(argc, argv);
}

// The real main window, shown, with its settings in `dir`; the caller deletes it.
inline TMainForm *openWindow(const QTemporaryDir &dir)
{
    auto *form = new TMainForm(dir.filePath(QStringLiteral("Ruvo.ini")));
    form->show();
    return form;
}

// Lets `ms` pass with the event loop running, as the program's own loop would.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the session has carried out what it was asked (a
// start answered, a replay over and its line unmuted): a click returns at once.
inline void settle(const TMainForm *form)
{
    while (form->Session->busy()) {
        QEventLoop loop;
        QObject::connect(form->Session, &ruvo::Session::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Clicks `button` and waits for the session to carry the click out.
inline void clickAndSettle(const TMainForm *form, QAbstractButton *button)
{
    button->click();
    settle(form);
}

// User and system time of the whole process.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The thread of this process called `name`, or 0.
inline pid_t findThread(const std::string &name)
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return pid_t(std::stol(task.path().filename().string()));
    }
    return 0;
}

// Processor time of one thread of this process, from the scheduler's account
// (nanoseconds; the same time as RUSAGE_THREAD, readable from outside the thread).
inline double taskCpuSeconds(pid_t tid)
{
    std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

// The longest gap between the ticks of a 1 ms timer on the window's thread while it lives.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start(1);
    }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace ruvo::bench
