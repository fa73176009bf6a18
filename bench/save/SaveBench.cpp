// Saving the moment: time to write 10 s and 10 min of synthetic audio in each format; then, in the real window
// recording from a private sound server, the longest stall of the window's thread during saves and the heap
// allocations on the capture thread meanwhile.
// Run through bench/save.sh, or with PULSE_SERVER set:  save_bench [--long-s S]
#include "AllocationCount.h"
#include "AudioFile.h"
#include "AudioFormat.h"
#include "Bench.h"
#include "Signal.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;

// Runs the work on the calling thread and gives its duration by the steady clock, which changes to
// the system time do not disturb.
double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes `samples` once in `format`, removes the file, and gives the time taken and the file's size.
std::pair<double, std::uintmax_t> timeWrite(const ruvo::test::Samples &samples, ruvo::AudioFormat format,
                                            const std::filesystem::path &folder)
{
    // Declared outside the timed lambda, which fills it in by reference, so the path and the error
    // are still there after the timing.
    ruvo::WriteOutcome outcome;
    const std::string name = "bench." + std::string(ruvo::formatSuffix(format));
    const double ms
        = millisecondsOf([&] { outcome = ruvo::writeAudioFile(samples, ruvo::SampleRate, format, folder, name, std::chrono::system_clock::now()); });
    // An empty path is how a failed write shows. The run ends here, since a time for a file that
    // was not written would spoil the figures.
    if (outcome.path.empty()) {
        std::fprintf(stderr, "save_bench: writing failed: %s\n", outcome.error.c_str());
        std::exit(1);
    }
    // The size has to be read before the file is removed; both happen outside the timed part.
    const auto size = std::filesystem::file_size(outcome.path);
    std::filesystem::remove(outcome.path);
    return {ms, size};
}

// The peer: opusenc on the same audio, as a WAV file, at the bitrate Ruvo's file came out at.
void printOpusPeer(const ruvo::test::Samples &audio, int seconds, std::pair<double, std::uintmax_t> ruvoOpus,
                   const std::filesystem::path &folder)
{
    const auto wav = folder / "peer.wav";
    const auto image = ruvo::test::makeWaveImage(audio);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before opusenc opens it.
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), long(image.size()));
    // Bytes to kb/s, rounded to the nearest by adding 0.5, and never below 6. For example,
    // 9,600,000 bytes over 600 s give 128.
    const int kbps = std::max(6, int(double(ruvoOpus.second) * 8 / seconds / 1000 + 0.5));
    const auto out = folder / "peer.opus";
    int status = 0;
    // The time includes starting the shell and opusenc. The paths stand in single quotes so that
    // blanks in them do not split the arguments.
    const double ms = millisecondsOf([&] {
        status = std::system(("opusenc --quiet --bitrate " + std::to_string(kbps) + " '" + wav.string() + "' '"
                              + out.string() + "'").c_str());
    });
    // Here a missing or failing opusenc is only reported and the benchmark goes on;
    // printOpusBesideOpusenc() ends the run instead.
    if (status != 0) {
        std::printf("  opusenc: could not run (exit %d)\n", status);
    } else {
        std::printf("  opusenc on the same %d s at %d kb/s: %.0f ms, %ju KiB; Ruvo's Opus save / opusenc: %.2f\n",
                    seconds, kbps, ms, std::uintmax_t(std::filesystem::file_size(out) / 1024), ruvoOpus.first / ms);
    }
    // Removing a path that does not exist is no error, so this also works when opusenc left no
    // output.
    std::filesystem::remove(wav);
    std::filesystem::remove(out);
}

// Times each format with five short saves and one long one, then uses the long Opus result for the
// comparison with opusenc, and last measures the snapshot of a filled ring.
void printWriteTimes(const std::filesystem::path &folder, int longSeconds)
{
    const auto tenSeconds = ruvo::test::makeSignal(44100 * 10, 1);
    const auto longAudio = ruvo::test::makeSignal(std::size_t(44100) * std::size_t(longSeconds), 2);
    std::printf("time to save (encode, write, sync, rename), in %s:\n", folder.c_str());
    std::printf("  %-5s %14s %10s %14s %10s\n", "", "10 s: ms", "KiB", "", "KiB");
    // Filled in when the loop reaches Opus, and read after the loop by printOpusPeer(), which
    // derives the bitrate and the ratio from it.
    std::pair<double, std::uintmax_t> longOpus{};
    for (const ruvo::AudioFormat format : ruvo::AudioFormats) {
        std::vector<double> times;
        std::uintmax_t size = 0;
        for (int run = 0; run < 5; ++run) {
            const auto [ms, bytes] = timeWrite(tenSeconds, format, folder);
            times.push_back(ms);
            size = bytes;
        }
        std::ranges::sort(times);
        const auto [longMs, longSize] = timeWrite(longAudio, format, folder);
        if (format == ruvo::AudioFormat::Opus)
            longOpus = {longMs, longSize};
        // With five sorted times, index 2 is the median. The size is that of the last short run.
        std::printf("  %-5s %9.1f (median of 5) %7ju   %d s: %8.0f ms %8ju\n",
                    std::string(ruvo::formatSuffix(format)).c_str(), times[2], size / 1024, longSeconds, longMs,
                    longSize / 1024);
    }
    printOpusPeer(longAudio, longSeconds, longOpus, folder);
    ruvo::SegmentRing ring;
    ring.seed();
    const auto seconds = ruvo::test::makeSignal(std::size_t(ruvo::SampleRate) * ruvo::SegmentCount, 3);
    // The ring takes bytes, and a sample is 16 bits wide, hence the factor of 2.
    ring.append(seconds.data(), seconds.size() * 2);
    std::vector<double> snapshots;
    std::size_t frames = 0;
    for (int run = 0; run < 20; ++run)
        snapshots.push_back(millisecondsOf([&] { frames += ring.snapshot().size() / 2; }));
    std::ranges::sort(snapshots);
    // The frames were added up over all runs, so dividing by the number of runs gives those of one
    // snapshot. Of 20 sorted times, index 10 is the upper of the two middle ones.
    std::printf("snapshot of a full ring (%.0f s) on the window's thread: median %.2f ms, worst %.2f ms\n",
                double(frames / snapshots.size()) / ruvo::SampleRate, snapshots[10], snapshots.back());
}

// An Opus save of `seconds` beside opusenc on the same audio at the same bitrate (that of our file), each
// timed from audio in memory or in a WAV file to a complete Ogg Opus file; the best of three.
void printOpusBesideOpusenc(const std::filesystem::path &folder, int seconds)
{
    const auto audio = ruvo::test::makeSignal(std::size_t(44100) * std::size_t(seconds), 5);
    // Larger than any real timing, so the first run replaces it; the same goes for opusenc's time
    // below.
    double ours = 1e30;
    std::uintmax_t bytes = 0;
    for (int run = 0; run < 3; ++run) {
        const auto [ms, size] = timeWrite(audio, ruvo::AudioFormat::Opus, folder);
        ours = std::min(ours, ms);
        bytes = size;
    }
    // Written once, outside both timings: opusenc is charged for reading the WAV but not for its
    // making.
    const ruvo::WriteOutcome wav = ruvo::writeAudioFile(audio, ruvo::SampleRate, ruvo::AudioFormat::Wav, folder,
                                                        "opusenc-input.wav", std::chrono::system_clock::now());
    if (wav.path.empty()) {
        std::fprintf(stderr, "save_bench: writing the WAV failed: %s\n", wav.error.c_str());
        std::exit(1);
    }
    // The bitrate our own file came out at, so that both encoders aim at about the same size.
    const int kbps = int(double(bytes) * 8 / seconds / 1000 + 0.5);
    const std::string command = "opusenc --quiet --bitrate " + std::to_string(kbps) + " '" + wav.path.string() + "' '"
                                + (folder / "opusenc.opus").string() + "'";
    double theirs = 1e30;
    for (int run = 0; run < 3; ++run)
        theirs = std::min(theirs, millisecondsOf([&] {
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "save_bench: %s failed (is opusenc installed?)\n", command.c_str());
                std::exit(1);
            }
        }));
    std::filesystem::remove(wav.path);
    std::filesystem::remove(folder / "opusenc.opus");
    // A ratio above 1 means that our save took longer. The goal is printed for the reader and does
    // not change the exit status.
    std::printf("Opus save of %d s at our %d kb/s: %.0f ms; opusenc at --bitrate %d from a WAV: %.0f ms; ratio %.2f "
                "(goal <= 1.10)\n",
                seconds, kbps, ours, kbps, theirs, ours / theirs);
}

// Waits with the event loop running until `folder` holds `count` files.
void waitForFiles(const QString &folder, int count)
{
    // Compares with a total, not with the number of new files, so the caller passes a running
    // count and the folder must hold no other files at the start. There is no time limit in the
    // loop itself.
    while (QDir(folder).entryList(QDir::Files).size() < count)
        runFor(10);
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared before the application, so it is destroyed after it. The files timed below are
    // written in its directory.
    const OwnHome home;
    auto app = makeApplication(argc, argv);
    if (!app)
        return 2;
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption longOption("long-s", "Seconds of the long save.", "S", "600");
    parser.addOption(longOption);
    parser.process(*app);

    Watchdog watchdog(std::chrono::minutes(5));
    watchdog.step("timing saves");
    // Both timing parts run before the window is opened, so its recording does not compete with
    // them for the processor.
    printWriteTimes(home.dir.path().toStdString(), parser.value(longOption).toInt());
    watchdog.step("Opus beside opusenc");
    printOpusBesideOpusenc(home.dir.path().toStdString(), parser.value(longOption).toInt());

    watchdog.step("recording in the window");
    QTemporaryDir dir;
    TMainForm *form = openWindow(dir);
    const pid_t captureThread = findThread("ruvo-audio");
    if (captureThread == 0) {
        std::fprintf(stderr, "save_bench: the engine's audio thread was not found (no sound server?)\n");
        return 1;
    }
    // How full a segment gets before the ring moves on: capture moves it on at a second.
    std::size_t largestSegment = 0;
    // Looks at the segments at each tick of the window's timer, so the result is the largest size
    // seen at a tick. The lambda holds references to locals of main(), which must outlive the last
    // run of the event loop.
    QObject::connect(form->Timer, &QTimer::timeout, [&] {
        for (const int32_t index : form->Session->ring().replayOrder())
            largestSegment = std::max(largestSegment, form->Session->ring().handOut(index).size());
    });
    clickAndSettle(form, form->StartBtn);
    runFor((ruvo::SegmentCount + 1) * 1000); // a full ring
    // The same time of recording without saves, for comparison.
    countOnlyThread(captureThread);
    const auto quietStart = Clock::now();
    double quietStall = 0;
    {
        // Lives only in this block, so its reading covers the ten quiet seconds and nothing of the
        // saves that follow.
        const StallMeter meter;
        runFor(10000);
        quietStall = meter.longestMs();
    }
    // Read before counting is set up again for the saves, to keep the two periods apart.
    const long quietAllocations = countedAllocations();
    countOnlyThread(captureThread);
    const auto savesStart = Clock::now();
    const QString folder = form->Saves->saveFolder();

    constexpr int SavesPerFormat = 5;
    // Runs on through both save loops and is never reset, as waitForFiles() compares it with all
    // files in the folder.
    int files = 0;
    std::printf("in the window, recording, the ring full: longest stall of the window's thread in 10 s without "
                "saves %.1f ms;\n%d saves of each format, one after the other:\n",
                quietStall, SavesPerFormat);
    for (const ruvo::AudioFormat format : ruvo::AudioFormats) {
        watchdog.step("saving in the window");
        form->Saves->setFormat(format);
        double worstCall = 0;
        // A new meter for each format, created after the format is set, so a stall is charged to
        // the format that was being saved.
        const StallMeter meter;
        for (int i = 0; i < SavesPerFormat; ++i) {
            // Times the command alone. The wait for the file comes after it, and its effect on the
            // window's thread shows in the meter instead.
            worstCall = std::max(worstCall, millisecondsOf([&] { form->SaveMenu->trigger(); }));
            // Each save must have its file in place before the next is triggered, so the saves do
            // not overlap.
            waitForFiles(folder, ++files);
            runFor(50); // the result is reported
        }
        std::printf("  %-5s longest stall of the window's thread %.1f ms (the Save command itself: %.1f ms)\n",
                    std::string(ruvo::formatSuffix(format)).c_str(), meter.longestMs(), worstCall);
    }

    // Saves on top of a long encode that keeps a core busy.
    watchdog.step("saving beside a long encode");
    const auto longAudio = ruvo::test::makeSignal(44100 * 600, 4);
    std::atomic<bool> busyDone{false};
    // The thread uses the audio, the home directory and the flag by reference, so it has to be
    // joined before any of them goes away.
    std::thread busy([&] {
        ruvo::writeAudioFile(longAudio, ruvo::SampleRate, ruvo::AudioFormat::Mp3, home.dir.path().toStdString(),
                             "busy.mp3", std::chrono::system_clock::now());
        busyDone = true;
    });
    {
        const StallMeter meter;
        // No format is set here: these saves use the last one of the loop above.
        for (int i = 0; i < SavesPerFormat; ++i) {
            form->SaveMenu->trigger();
            waitForFiles(folder, ++files);
            runFor(50);
        }
        std::printf("  beside a 10 min MP3 encode: longest stall %.1f ms\n", meter.longestMs());
    }
    // With the event loop running, as the ring's timer must go on.
    while (!busyDone)
        runFor(50);
    // The flag is set as the thread's last step, so this join returns almost at once and does not
    // hold up the event loop.
    busy.join();
    // Covers the saves of each format, those beside the encode, and the recording that went on
    // until the encode ended.
    const long saveAllocations = countedAllocations();
    std::printf("heap allocations on the capture thread: %ld during %.0f s of saves (goal 0), %ld in %.0f s of "
                "recording without saves\n",
                saveAllocations, std::chrono::duration<double>(Clock::now() - savesStart).count(), quietAllocations,
                std::chrono::duration<double>(savesStart - quietStart).count());
    // The size handed out includes the wave header, which is not audio and is taken off before
    // converting bytes to seconds.
    std::printf("largest segment: %.2f s\n", double(largestSegment - ruvo::WaveHeaderSize) / ruvo::BytesPerSecond);
    form->close();
    return 0;
}
