// Recording onward into a file: in the real window recording from a private sound server (the ring full), the
// processor time of plain recording and of recording with File → Record to file on, in each format (the whole
// process, and the file's own thread), of Options → Record on sound judging the input and writing its file, and
// the longest stall of the window's thread meanwhile (goal: below 20 ms).
// Run through bench/onward.sh, or with PULSE_SERVER set:  onward_bench [--seconds S]
#include "AudioFile.h"
#include "Bench.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <string>

namespace {

using namespace ruvo::bench;

struct Cost {
    double processPercent = 0; // of one core
    double stallMs = 0;
};

// The process's share of a core and the window's longest stall over `seconds` with the event loop running.
Cost measure(int seconds)
{
    const StallMeter meter;
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    return {100 * (processCpuSeconds() - cpu) / (double(clock.nsecsElapsed()) / 1e9), meter.longestMs()};
}

} // namespace

int main(int argc, char *argv[])
{
    const OwnHome home;
    auto app = makeApplication(argc, argv);
    if (!app)
        return 2;
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "Seconds of each measurement.", "S", "20");
    parser.addOption(secondsOption);
    parser.process(*app);
    const int seconds = parser.value(secondsOption).toInt();

    Watchdog watchdog(std::chrono::minutes(10));
    watchdog.step("recording in the window");
    QTemporaryDir dir;
    TMainForm *form = openWindow(dir);
    clickAndSettle(form, form->StartBtn);
    runFor((ruvo::SegmentCount + 1) * 1000); // a full ring
    const Cost plain = measure(seconds);
    std::printf("in the window, recording, the ring full (%d s), %d s each:\n", ruvo::SegmentCount, seconds);
    std::printf("  %-24s %6.2f %% of a core, longest stall of the window's thread %5.1f ms\n", "plain recording",
                plain.processPercent, plain.stallMs);

    const QString folder = form->Saves->saveFolder();
    int files = 0;
    for (const ruvo::AudioFormat format : ruvo::AudioFormats) {
        watchdog.step("recording to a file");
        form->Saves->setFormat(format);
        const StallMeter startStall;
        form->RecordToFileMenu->trigger();
        runFor(200);
        const pid_t fileThread = findThread("ruvo-file");
        const double fileCpu = fileThread != 0 ? taskCpuSeconds(fileThread) : 0;
        const Cost writing = measure(seconds);
        const double fileThreadPercent =
            fileThread != 0 ? 100 * (taskCpuSeconds(fileThread) - fileCpu) / seconds : 0;
        form->RecordToFileMenu->trigger();
        ++files;
        while (QDir(folder).entryList({QStringLiteral("*.") + QString::fromLatin1(ruvo::formatSuffix(format))},
                                      QDir::Files)
                   .isEmpty())
            runFor(20);
        std::printf("  %-24s %6.2f %% of a core (%+.2f; the file's thread %.2f), longest stall %5.1f ms "
                    "(from the start, with the ring read, to the file's end: %.1f ms)\n",
                    ("with a file, " + std::string(ruvo::formatSuffix(format))).c_str(), writing.processPercent,
                    writing.processPercent - plain.processPercent, fileThreadPercent, writing.stallMs,
                    startStall.longestMs());
    }
    // The input is steady noise: at 0 dBFS nothing is louder, so only the judging costs; at -40 dBFS it is all
    // one sound, its file written throughout.
    for (const int threshold : {0, -40}) {
        watchdog.step("recording on sound");
        (void)form->Session->request(ruvo::ask::RecordOnSound{true, {.threshold = threshold}});
        const Cost judging = measure(seconds);
        (void)form->Session->request(ruvo::ask::RecordOnSound{false, {}});
        std::printf("  %-24s %6.2f %% of a core (%+.2f), longest stall %5.1f ms\n",
                    threshold == 0 ? "on sound, none heard" : "on sound, writing flac", judging.processPercent,
                    judging.processPercent - plain.processPercent, judging.stallMs);
    }
    std::printf("goal: the window's longest stall below 20 ms\n");
    form->close();
    return 0;
}
