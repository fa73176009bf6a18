// A day of always recording, faster than real time: a 600 s ring fed by a capture thread of its own as capture
// feeds it, and on this (the window's) thread the session's work each second (the ring's tick, the phrase finder,
// the waveform's envelope, the marks), Record on sound catching a transmission a minute, and each hour a file
// recorded onward with File → Record to file, both with their real writer threads, into a folder emptied as files
// finish. Prints at each simulated hour the resident memory (as it is, and with the allocator's free memory handed
// back), what the classes hold where they tell it, this thread's longest step and the open descriptors; then
// whether all stayed flat after the first hour (memory held within 1 MiB, every step below 20 ms).
//   build/bench/session/workday_bench [--hours H, default 24] [--speed X, default 600]
//
// The input never pauses, as music radio does not: notes at -20 dBFS peak with short dips between them whose
// level wanders over ten minutes, so that the phrase finder's noise floor shifts now and then; once a minute a
// second of transmission at -3 dBFS, which Record on sound (threshold -12 dBFS) makes a file of.
#include "FileRecording.h"
#include "Marks.h"
#include "PhraseFinder.h"
#include "RecordOnSound.h"
#include "SaveJobs.h"
#include "SegmentRing.h"
#include "WaveEnvelope.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvo;
using Clock = std::chrono::steady_clock;

constexpr int RingSeconds = 600;
constexpr int ViewColumns = 600;       // a strip as wide as the window's
constexpr int TransmissionAt = 30;     // second of each minute
constexpr int FileMinute = 45;         // minute of each hour File → Record to file starts
constexpr int FileSeconds = 20;        // and how long it records
constexpr double GoalStepMs = 20;
constexpr long GoalMemoryKiB = 1024;

// Times every event this thread delivers, by its receiver: the longest one since the last look.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const auto start = Clock::now();
        const bool done = QCoreApplication::notify(receiver, event);
        if (const auto took = Clock::now() - start; receiver != excluded && took > longest) {
            longest = took;
            longestBy = receiver->metaObject()->className();
        }
        return done;
    }
    QObject *excluded = nullptr; // the bench's own driver, timed step by step instead
    Clock::duration longest{};
    const char *longestBy = "-"; // the class of the longest event's receiver
};

long statusField(const char *field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

long openDescriptors()
{
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                              std::filesystem::directory_iterator()));
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The day's input, a second at a time: uniform noise of a level that depends on where in the day it is.
class Input {
public:
    void second(std::int64_t s, std::vector<std::int16_t> &samples)
    {
        samples.resize(std::size_t(SampleRate) * Channels);
        const bool transmission = s % 60 == TransmissionAt;
        // The dips' level, in dBFS of their power: a triangle from -48 to -58 and back over ten minutes.
        const double phase = double(s % 600) / 600.0;
        const double dipDb = -48.0 - 10.0 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
        const double dip = std::pow(10.0, dipDb / 20.0) * std::sqrt(3.0); // uniform noise's peak for that power
        for (std::size_t frame = 0; frame < std::size_t(SampleRate); ++frame) {
            const double peak = transmission ? 0.7 : frame < std::size_t(SampleRate) * 85 / 100 ? 0.1 : dip;
            for (int c = 0; c < Channels; ++c) {
                state_ = state_ * 1664525u + 1013904223u;
                const double uniform = double(state_ >> 8) / double(1u << 24) * 2 - 1;
                samples[frame * Channels + std::size_t(c)] = std::int16_t(std::lround(uniform * peak * 32767));
            }
        }
    }

private:
    std::uint32_t state_ = 12345;
};

// Capture's side: appends each second of input in 10 ms blocks, as the capture callback does, as far as it is let.
class Capture {
public:
    explicit Capture(SegmentRing &ring) : ring_(ring), thread_([this] { run(); }) {}
    ~Capture()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Seconds appended so far.
    std::int64_t produced() const { return produced_.load(std::memory_order_acquire); }
    // Lets capture go on up to `seconds`.
    void allow(std::int64_t seconds)
    {
        {
            const std::lock_guard lock(mutex_);
            allowed_ = std::max(allowed_, seconds);
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        constexpr std::size_t BlockFrames = SampleRate / 100;
        std::vector<std::int16_t> samples;
        for (std::int64_t s = 0;; ++s) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || allowed_ > s; });
                if (stop_)
                    return;
            }
            input_.second(s, samples);
            for (std::size_t at = 0; at < samples.size(); at += BlockFrames * Channels)
                ring_.append(samples.data() + at, BlockFrames * FrameBytes);
            produced_.store(s + 1, std::memory_order_release);
        }
    }

    SegmentRing &ring_;
    Input input_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t allowed_ = 0;
    bool stop_ = false;
    std::atomic<std::int64_t> produced_{0};
    std::thread thread_;
};

struct Hour {
    int hour;
    long rssKiB, heldKiB, fds, threads;
    double stepMs, eventMs;
};

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("hours"), QStringLiteral("Simulated hours."), QStringLiteral("H"),
                        QStringLiteral("24")},
                       {QStringLiteral("speed"), QStringLiteral("Simulated seconds per real second."),
                        QStringLiteral("X"), QStringLiteral("600")}});
    parser.process(app);
    const int hours = std::max(2, parser.value(QStringLiteral("hours")).toInt());
    const double speed = std::max(1.0, parser.value(QStringLiteral("speed")).toDouble());
    const std::int64_t daySeconds = std::int64_t(hours) * 3600;

    QTemporaryDir folder;
    const std::filesystem::path folderPath = folder.path().toStdString();
    SegmentRing ring;
    ring.seed();
    ring.setLength(RingSeconds);
    PhraseFinder phrases;
    WaveEnvelope envelope;
    Marks marks;
    SaveJobs saves(ring, [] { return true; });
    saves.setFolder(folder.path());
    RecordOnSound onSound(ring, saves, &marks);
    FileRecording toFile(ring, &marks);

    // Every finished file goes at once (its label file with it); only those still being written stay.
    int failures = 0, toFileWritten = 0;
    const auto empty = [&] {
        for (const auto &entry : std::filesystem::directory_iterator(folderPath))
            if (entry.path().extension() != ".part")
                std::filesystem::remove(entry.path());
    };
    const auto failed = [&](const QString &path, const QString &error) {
        if (++failures <= 5)
            std::fprintf(stderr, "workday_bench: a file failed (%s): %s\n", qPrintable(path), qPrintable(error));
        empty();
    };
    QObject::connect(onSound.File, &FileRecording::finished, empty);
    QObject::connect(onSound.File, &FileRecording::failed, failed);
    QObject::connect(&toFile, &FileRecording::finished, [&] {
        ++toFileWritten;
        empty();
    });
    QObject::connect(&toFile, &FileRecording::failed, failed);

    std::printf("workday_bench: %d simulated hours at up to %.0fx real time; 600 s ring, phrases, envelope (%d "
                "columns), a mark and a Record on sound file a minute, File -> Record to file %d s an hour\n",
                hours, speed, ViewColumns, FileSeconds);
    std::printf("(Record on sound and the file each look at %.0fx the audio a live look does: their figures under "
                "\"longest event\" are that much above a live day's)\n", speed);
    std::printf("%4s %9s %9s %9s %9s %9s %7s %8s %6s %5s %7s %11s %12s  %s\n", "hour", "RSS KiB", "trimmed",
                "ring KiB", "phrases",
                "under way", "marks", "files", "failed", "fds", "threads", "step ms", "event ms", "its receiver");

    Capture capture(ring);
    capture.allow(2);
    QElapsedTimer real;
    real.start();
    std::int64_t done = 0; // simulated seconds the session has worked through
    bool hourDue = false;
    Clock::duration longestStep{};
    std::vector<Hour> table;
    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(5);
    app.excluded = &driver;

    const auto sampleHour = [&] {
        const auto underWay = phrases.underWay();
        // Resident memory as it is, and once the allocator has handed back what it keeps free: a file's buffers
        // come and go by megabytes, and only the second figure tells what is held.
        const long rss = statusField("VmRSS");
        ::malloc_trim(0);
        const Hour h{int(done / 3600), rss, statusField("VmRSS"), openDescriptors(), statusField("Threads"),
                     ms(longestStep), ms(app.longest)};
        std::printf("%4d %9ld %9ld %9zu %9zu %9s %7zu %8d %6d %5ld %7ld %11.2f %12.2f  %s\n", h.hour, h.rssKiB,
                    h.heldKiB,
                    ring.reservedBytes() / 1024, phrases.phrases().size(),
                    !underWay ? "no" : underWay->cut ? "all ring" : "yes", marks.held(ring).size(),
                    onSound.filesWritten() + toFileWritten, failures, h.fds, h.threads, h.stepMs, h.eventMs, app.longestBy);
        std::fflush(stdout);
        table.push_back(h);
        longestStep = {};
        app.longest = {};
        app.longestBy = "-";
    };

    QObject::connect(&driver, &QTimer::timeout, [&] {
        const auto tickStart = Clock::now();
        const auto target = std::int64_t(double(real.nsecsElapsed()) / 1e9 * speed);
        // A few milliseconds of seconds each tick, so that the files' and Record on sound's timers come in between.
        while (done < std::min(target, capture.produced()) && Clock::now() - tickStart < std::chrono::milliseconds(4)) {
            const auto start = Clock::now();
            ring.advanceWhenFull();
            phrases.follow(ring);
            envelope.follow(ring, ViewColumns);
            if (done % 60 == TransmissionAt)
                marks.markNewest(ring);
            marks.held(ring);
            longestStep = std::max(longestStep, Clock::now() - start);
            ++done;
            capture.allow(done + 2);
            const std::int64_t inHour = done % 3600;
            if (inHour == FileMinute * 60)
                toFile.start(saves.format(), saves.saveFolder(), ring.held().to);
            else if (inHour == FileMinute * 60 + FileSeconds)
                toFile.finish();
            // Each hour taken between files, so that a file being written does not count as a descriptor held.
            hourDue = hourDue || inHour == 0;
            if (hourDue && !onSound.File->running() && !toFile.running()) {
                sampleHour();
                hourDue = false;
            }
        }
        if (done >= daySeconds && !hourDue)
            app.quit();
    });

    onSound.start(SoundFileOptions{-12, 2, 2});
    driver.start();
    app.exec();
    onSound.stop();
    const double realSeconds = double(real.nsecsElapsed()) / 1e9;

    // Flat after the first hour: memory and descriptors from its end on, the steps of the hours after it.
    long low = table[0].heldKiB, high = low, rawLow = table[0].rssKiB, rawHigh = rawLow, fdLow = table[0].fds,
         fdHigh = fdLow;
    double step = 0, event = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        low = std::min(low, table[i].heldKiB);
        high = std::max(high, table[i].heldKiB);
        rawLow = std::min(rawLow, table[i].rssKiB);
        rawHigh = std::max(rawHigh, table[i].rssKiB);
        fdLow = std::min(fdLow, table[i].fds);
        fdHigh = std::max(fdHigh, table[i].fds);
        if (i > 0) {
            step = std::max(step, table[i].stepMs);
            event = std::max(event, table[i].eventMs);
        }
    }
    const bool met = high - low <= GoalMemoryKiB && step < GoalStepMs && fdLow == fdHigh;
    std::printf("\n%d h in %.0f s real (%.0fx). After the first hour: memory held (RSS trimmed) spread over %ld KiB "
                "(goal within %ld; RSS as it was, %ld KiB), the longest per-second step %.2f ms (goal below %.0f), "
                "the longest other event %.2f ms, descriptors %ld..%ld: goal %s\n",
                hours, realSeconds, double(daySeconds) / realSeconds, high - low, GoalMemoryKiB, rawHigh - rawLow,
                step, GoalStepMs, event, fdLow, fdHigh, met ? "met" : "missed");
    std::printf("(\"under way\": the phrase still open, \"all ring\" when it began before the oldest audio held; the "
                "phrase finder keeps its levels, 100 a second, and tells no count of them)\n");
    return 0;
}
