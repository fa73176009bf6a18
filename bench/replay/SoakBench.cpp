// Soak of the real window against a private sound server: a long continuous recording, then many record/stop/replay cycles, printing resident memory, open descriptors and heap allocations on the capture thread.
// Run through bench/soak.sh, or with PULSE_SERVER set:
//   soak_bench [--continuous-s S] [--cycles N] [--record-ms MS] [--every-s S] [--length-s S]
#include "AllocationCount.h"
#include "Bench.h"

#include <QCommandLineParser>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;


// Looks up one field of /proc/self/status by its full name. The colon is part of the match, so a
// field whose name merely begins the same way is passed over. std::stol skips the blanks before
// the figure and stops at the unit, so "VmRSS:    5120 kB" gives 5120. Without a matching line the
// result is -1.
long statusKiB(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Counts the entries of /proc/self/fd. Walking the directory itself holds a descriptor open, which
// is counted too; it adds the same to each sample, so comparing samples still works.
long openDescriptors()
{
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                              std::filesystem::directory_iterator()));
}

// One printed row. The figures other than the time are all long, so that range() can take
// whichever is wanted through a member pointer.
struct Sample {
    double seconds;
    long rssKiB, hwmKiB, fds, ringKiB, allocations;
};

// Keeps the samples in the order they were taken. main() remembers positions in that list to mark
// where a phase begins, and works out its ranges from them at the end.
class Soak {
public:
    explicit Soak(TMainForm &form) : form_(form) {}

    // Takes and prints one sample.
    const Sample &sample(const char *phase)
    {
        const std::size_t ring = form_.Session->ring().reservedBytes();
        samples_.push_back({std::chrono::duration<double>(Clock::now() - started_).count(), statusKiB("VmRSS"),
                            statusKiB("VmHWM"), openDescriptors(), long(ring / 1024),
                            countedAllocations()});
        const Sample &s = samples_.back();
        std::printf("%8.1f  %-22s %9ld %9ld %5ld %9ld %7ld\n", s.seconds, phase, s.rssKiB, s.hwmKiB, s.fds, s.ringKiB,
                    s.allocations);
        // Flushed row by row, so the rows so far can be read during a long run even when the
        // output goes to a pipe or file.
        std::fflush(stdout);
        // The reference points into samples_, and the next push_back may move the elements: read
        // what is needed before taking another sample.
        return s;
    }

    const std::vector<Sample> &samples() const { return samples_; }

private:
    // Read by sample(), so no sample may be taken once the window is deleted.
    TMainForm &form_;
    const Clock::time_point started_ = Clock::now();
    std::vector<Sample> samples_;
};

// min..max of one figure over samples [from, to).
std::pair<long, long> range(const std::vector<Sample> &samples, std::size_t from, std::size_t to, long Sample::*figure)
{
    // Starts from the first element, so the range must not be empty: from has to be below to and
    // inside the list.
    long low = samples[from].*figure, high = low;
    for (std::size_t i = from; i < to; ++i) {
        low = std::min(low, samples[i].*figure);
        high = std::max(high, samples[i].*figure);
    }
    return {low, high};
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption continuousOption("continuous-s", "Seconds of continuous recording.", "S", "1800");
    const QCommandLineOption cyclesOption("cycles", "Record/stop/replay cycles.", "N", "200");
    const QCommandLineOption recordOption("record-ms", "Recording time of each cycle.", "MS", "1300");
    const QCommandLineOption everyOption("every-s", "Seconds between samples while recording.", "S", "60");
    const QCommandLineOption lengthOption("length-s", "Seconds the ring keeps (a replay lasts as long).", "S",
                                          QString::number(ruvo::SegmentCount));
    parser.addOptions({continuousOption, cyclesOption, recordOption, everyOption, lengthOption});
    parser.process(*app);
    // Text that is not a number parses as 0, and the clamp then brings it into the permitted range
    // like other values outside it.
    const int lengthS = std::clamp(parser.value(lengthOption).toInt(), ruvo::MinLength, ruvo::MaxLength);
    // A full lap of the ring and a little: from then on every segment has been refilled once.
    const int firstLapMs = (lengthS + 1) * 1000;
    // The continuous part lasts at least one lap: with a ring of 60 s and --continuous-s 30 it
    // runs 61 s, and the sampling loop below is skipped.
    const int continuousMs = std::max(firstLapMs, parser.value(continuousOption).toInt() * 1000);
    const int cycles = parser.value(cyclesOption).toInt();
    const int recordMs = parser.value(recordOption).toInt();
    // At least a second, because a step of 0 would keep the sampling loop from ever advancing.
    const int everyMs = std::max(1, parser.value(everyOption).toInt()) * 1000;

    // A replay lasts about as long as the ring holds.
    Watchdog watchdog(std::chrono::milliseconds(std::max({everyMs, recordMs, firstLapMs}) + 60'000));
    watchdog.step("starting up");
    QTemporaryDir dir;
    TMainForm *form = openWindow(dir);
    (void)form->Session->request(ruvo::ask::SetLength{lengthS});
    const pid_t captureThread = findThread("ruvo-audio"); // the engine's audio thread runs the capture callback
    if (captureThread == 0) {
        std::fprintf(stderr, "soak_bench: the engine's audio thread was not found (no sound server?)\n");
        return 1;
    }
    // Chosen before recording starts, so that the first lap's allocations are counted.
    countOnlyThread(captureThread);
    runFor(1000);

    std::printf("soak_bench: a ring of %d s, %d s continuous recording, then %d cycles of %d ms recording, Stop and replay\n",
                lengthS, continuousMs / 1000, cycles, recordMs);
    std::printf("%8s  %-22s %9s %9s %5s %9s %7s\n", "t s", "after", "VmRSS KiB", "VmHWM KiB", "fds", "ring KiB",
                "allocs");
    Soak soak(*form);
    soak.sample("start-up");

    watchdog.step("recording continuously");
    clickAndSettle(form, form->StartBtn);
    runFor(firstLapMs);
    // Taken before the call to sample(), so it is the position of the row that call is about to
    // add.
    const std::size_t lapSample = soak.samples().size();
    const long lapAllocations = soak.sample("first lap").allocations;
    for (int elapsed = firstLapMs; elapsed < continuousMs;) {
        // The last step is cut to what remains. With a ring of 60 s and the defaults, 28 steps of
        // 60 s lead from 61 s to 1741 s, and a final one of 59 s reaches 1800 s.
        const int step = std::min(everyMs, continuousMs - elapsed);
        runFor(step);
        elapsed += step;
        soak.sample("recording");
        watchdog.step("recording continuously");
    }
    watchdog.step("in the replay after the continuous recording");
    clickAndSettle(form, form->StopBtn);
    // Ends the recording range and begins the range of the cycles: the row after this first replay
    // belongs to the cycles.
    const std::size_t cyclesSample = soak.samples().size();
    soak.sample("Stop and replay");

    // About twenty rows however many cycles there are: 200 cycles print every tenth. Fewer than 20
    // would divide to 0, which the remainder below cannot take, hence the minimum of 1.
    const int printEvery = std::max(1, cycles / 20);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        watchdog.step("recording in cycle " + std::to_string(cycle));
        clickAndSettle(form, form->StartBtn);
        runFor(recordMs);
        watchdog.step("in the replay of cycle " + std::to_string(cycle));
        clickAndSettle(form, form->StopBtn);
        // The last cycle is sampled even when it is no multiple: 205 cycles print at 10, 20 and so
        // on to 200, then at 205.
        if (cycle % printEvery == 0 || cycle == cycles)
            soak.sample(("cycle " + std::to_string(cycle)).c_str());
    }
    delete form;

    const auto &samples = soak.samples();
    const auto [recordingLow, recordingHigh] = range(samples, lapSample, cyclesSample, &Sample::rssKiB);
    const auto [cyclesLow, cyclesHigh] = range(samples, cyclesSample, samples.size(), &Sample::rssKiB);
    const auto [fdLow, fdHigh] = range(samples, 0, samples.size(), &Sample::fds);
    // The counter is a running figure, so subtracting its reading at the end of the first lap
    // leaves the allocations made since.
    const long laterAllocations = samples.back().allocations - lapAllocations;
    std::printf("\nVmRSS while recording after the first lap: %ld..%ld KiB (range %ld KiB; goal within 2048)\n",
                recordingLow, recordingHigh, recordingHigh - recordingLow);
    std::printf("VmRSS over the cycles: %ld..%ld KiB (range %ld KiB; goal within 2048), first %ld, last %ld\n",
                cyclesLow, cyclesHigh, cyclesHigh - cyclesLow, samples[cyclesSample].rssKiB, samples.back().rssKiB);
    std::printf("VmHWM at the end: %ld KiB\n", samples.back().hwmKiB);
    std::printf("open file descriptors: %ld..%ld (goal: constant)\n", fdLow, fdHigh);
    std::printf("heap allocations on the capture thread: first lap %ld, after it %ld (goal 0)\n", lapAllocations,
                laterAllocations);
    // Allocations and descriptors decide the exit status. The memory ranges are printed beside
    // their goal but do not enter into it.
    const bool held = laterAllocations == 0 && fdLow == fdHigh;
    std::printf("%s\n", held ? "checks held" : "CHECK FAILED: allocations on the capture path, or descriptors changed");
    return held ? 0 : 1;
}
