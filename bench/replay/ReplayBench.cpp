// Record and replay through the real window against a private sound server: how soon a replay is heard, how its end lines up with its last sample, samples lost or inserted over many replays, and processor time beside parecord.
// Run with a private server:  scripts/sound-server.sh start /tmp/snd && eval "$(scripts/sound-server.sh env /tmp/snd)"
//                              build/bench/replay/replay_bench [replays, default 20]
#include "Bench.h"
#include "MonitorCapture.h"
#include "Process.h"
#include "Signal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t rate = 44100;
constexpr int recordMs = 13000;
// Processor time while recording is taken over this window, clear of start-up.
constexpr int cpuWindowStartMs = 1500;
constexpr int cpuWindowMs = 10000;
// After a replay: its last samples reach the monitor before the next one starts.
constexpr int tailMs = 800;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// User and system time of another process, from /proc (clock-tick resolution).
double otherProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(nameEnd + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::stoul(field);
        if (n == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The "Latency:" line of a sink: how far its output lags what it takes in.
std::string sinkLatency(const std::string &sink)
{
    std::istringstream list(runCommand("pactl list sinks").output);
    bool inSink = false;
    for (std::string line; std::getline(list, line);) {
        if (line.find("Name: ") != std::string::npos)
            inSink = line.substr(line.find("Name: ") + 6) == sink;
        else if (inSink && line.find("Latency: ") != std::string::npos)
            return line.substr(line.find("Latency: ") + 9);
    }
    return "unknown";
}

// Ruvo's processor time: the whole process but the bench's monitor thread.
double ruvoCpuSeconds(const MonitorCapture &monitor)
{
    return processCpuSeconds() - monitor.cpuSeconds();
}

struct Replay {
    const char *kind;
    std::size_t firstFrame; // the monitor's frame count at the click
    Clock::time_point clicked, returned;
    double cpuSeconds;
    std::size_t ringFrames;
    double cpuPercent() const
    {
        return 100 * cpuSeconds / std::chrono::duration<double>(returned - clicked).count();
    }
    std::vector<std::size_t> boundaries; // replay frames at which a segment with audio ends
};

Replay replay(const char *kind, QPushButton *button, const TMainForm &form, const MonitorCapture &monitor,
              Watchdog &watchdog)
{
    watchdog.step(std::string("in a replay started by ") + kind);
    Replay r{kind, monitor.frames(), {}, {}, 0, 0, {}};
    const double cpu = ruvoCpuSeconds(monitor);
    r.clicked = Clock::now();
    clickAndSettle(&form, button);
    r.returned = Clock::now();
    r.cpuSeconds = ruvoCpuSeconds(monitor) - cpu;
    // What the ring holds, which the replay plays: its length, beginning inside the oldest segment.
    const ruvo::SegmentRing &ring = form.Session->ring();
    const ruvo::SegmentRing::Stretch held = ring.held();
    r.ringFrames = std::size_t(held.to - held.from) / ruvo::FrameBytes;
    std::size_t segmentFrames = 0;
    for (const int32_t index : ring.replayOrder())
        segmentFrames += (ring.handOut(index).size() - ruvo::WaveHeaderSize) / ruvo::FrameBytes;
    const std::size_t cut = segmentFrames - std::min(segmentFrames, r.ringFrames); // of the oldest, not held
    std::size_t end = 0;
    for (const int32_t index : ring.replayOrder()) {
        end += (ring.handOut(index).size() - ruvo::WaveHeaderSize) / ruvo::FrameBytes;
        if (end > cut)
            r.boundaries.push_back(end - cut);
    }
    runFor(tailMs);
    return r;
}

// Where a replay stops simply going on with the input signal, and what it does there.
struct Break {
    std::size_t at;           // replay frame
    std::size_t inserted = 0; // frames that do not go on with the signal: repeats, silence, anything else
    std::size_t silent = 0;   // of them, silence
    std::size_t lost = 0;     // signal frames jumped over
};

// How a replay follows the input signal, frame by frame.
struct Continuity {
    std::size_t signalStart = 0; // the signal frame the replay begins with
    std::size_t unplaced = 0;    // frames before the signal was first found
    std::vector<Break> breaks;
    std::size_t lost() const { return sum(&Break::lost); }
    std::size_t inserted() const { return unplaced + sum(&Break::inserted); }
    std::size_t sum(std::size_t Break::*field) const
    {
        std::size_t n = 0;
        for (const Break &b : breaks)
            n += b.*field;
        return n;
    }
};

// Where a stretch of heard frames stands in the input signal, found in constant time: the signal's frames by
// their value (both channels), each then checked for `ProbeFrames` in a row. A scan of the whole signal for each
// frame that does not go on with it would take hours over a replay the server did not pass through unchanged.
class SignalIndex {
public:
    static constexpr std::size_t ProbeFrames = 32;

    explicit SignalIndex(const Samples &signal) : signal_(signal)
    {
        const std::size_t frames = signal.size() / 2;
        at_.reserve(frames);
        for (std::size_t f = 0; f < frames; ++f)
            at_.emplace(key(signal, f), f);
    }
    // The first signal frame from which `heard`'s frames from `from` on go on for ProbeFrames.
    const Samples &signal() const { return signal_; }
    std::optional<std::size_t> find(const Samples &heard, std::size_t from) const
    {
        if ((from + ProbeFrames) * 2 > heard.size())
            return std::nullopt;
        std::optional<std::size_t> first;
        const auto [begin, end] = at_.equal_range(key(heard, from));
        for (auto it = begin; it != end; ++it)
            if ((!first || it->second < *first) && matchingFrames(heard, from, signal_, it->second) >= ProbeFrames)
                first = it->second;
        return first;
    }

private:
    static std::uint32_t key(const Samples &samples, std::size_t frame)
    {
        return std::uint32_t(std::uint16_t(samples[frame * 2])) << 16 | std::uint16_t(samples[frame * 2 + 1]);
    }
    const Samples &signal_;
    std::unordered_multimap<std::uint32_t, std::size_t> at_;
};

// Whether the server handed the replay on sample for sample: a graph at another rate than the recording's
// (PipeWire at a desktop's 48 kHz) resamples it twice, and then no stretch of it is found in the input whole.
bool passedUnchanged(const Samples &heard, const Span &span, const SignalIndex &index)
{
    constexpr int probes = 16;
    if (span.frames() < probes * SignalIndex::ProbeFrames)
        return false;
    for (int p = 0; p < probes; ++p)
        if (index.find(heard, span.begin + span.frames() * std::size_t(p) / probes))
            return true;
    return false;
}

Continuity follow(const Samples &heard, const Span &span, const SignalIndex &index)
{
    constexpr std::size_t probeFrames = SignalIndex::ProbeFrames;
    Continuity c;
    std::optional<std::size_t> next; // the signal frame that should come next
    Break *open = nullptr;           // the break being walked through
    for (std::size_t at = span.begin; at < span.end;) {
        if (next) {
            const std::size_t run = std::min(matchingFrames(heard, at, index.signal(), *next), span.end - at);
            if (run > 0) {
                at += run;
                *next += run;
                open = nullptr;
                continue;
            }
            if (!open)
                open = &c.breaks.emplace_back(Break{at - span.begin});
        }
        // The signal is never zero: silence cannot be found in it.
        const bool silent = heard[at * 2] == 0 && heard[at * 2 + 1] == 0;
        const auto found = !silent && span.end - at >= probeFrames ? index.find(heard, at) : std::nullopt;
        if (!found) {
            ++(open ? open->inserted : c.unplaced);
            if (open)
                open->silent += silent;
            ++at;
            continue;
        }
        if (!next)
            c.signalStart = *found;
        else if (*found > *next)
            open->lost += *found - *next;
        else
            open->inserted += *next - *found;
        next = *found;
    }
    return c;
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void printStats(const char *what, const std::vector<double> &values, const char *unit)
{
    const Stats s = stats(values);
    std::printf("  %-50s min %8.1f  median %8.1f  max %8.1f %s (%zu)\n", what, s.min, s.median, s.max, unit,
                values.size());
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    const int playAgain = argc > 1 ? std::max(0, std::atoi(argv[1])) : 20;
    // Every step here takes some 15 s at most.
    Watchdog watchdog(std::chrono::seconds(60));
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); };

    const auto output = recordOutput("replay_bench");
    if (!output)
        return 1;
    const MonitorCapture &monitor = *output;
    TMainForm *form = openWindow(dir);
    runFor(500);

    // A deterministic signal into the sink whose monitor Ruvo records, longer than the recording.
    const Samples signal = makeSignal(rate * 20, 7);
    writeRawFile(path("in.raw"), signal);
    BackgroundProcess feed("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                           + path("in.raw"));
    runFor(300);

    // Recording, side by side with parecord on the same source.
    watchdog.step("recording");
    BackgroundProcess parecord("exec parecord --device=live.monitor --file-format=wav " + path("parecord.wav"));
    clickAndSettle(form, form->StartBtn);
    runFor(cpuWindowStartMs);
    // Ruvo, its user-interface and audio threads, the bench's monitor thread, parecord.
    const pid_t audioThread = findThread("ruvo-audio");
    const auto cpuNow = [&] {
        return std::array{ruvoCpuSeconds(monitor), taskCpuSeconds(getpid()), taskCpuSeconds(audioThread),
                          monitor.cpuSeconds(), otherProcessCpuSeconds(parecord.pid())};
    };
    const auto windowStart = Clock::now();
    const auto before = cpuNow();
    runFor(cpuWindowMs);
    const auto after = cpuNow();
    const double window = std::chrono::duration<double>(Clock::now() - windowStart).count();
    std::array<double, before.size()> recordingPercent{};
    for (std::size_t i = 0; i < before.size(); ++i)
        recordingPercent[i] = 100 * (after[i] - before[i]) / window;
    runFor(recordMs - cpuWindowStartMs - cpuWindowMs);
    parecord.stop();
    const std::string outLatency = sinkLatency("out");

    std::vector<Replay> replays;
    replays.push_back(replay("Stop", form->StopBtn, *form, monitor, watchdog));
    for (int i = 0; i < playAgain; ++i)
        replays.push_back(replay("Play", form->PlayBtn, *form, monitor, watchdog));
    watchdog.step("comparing");
    feed.stop();
    const std::size_t monitorEnd = monitor.frames();
    delete form;

    std::printf("replay_bench: one %.1f s recording, Stop, then %d x Play again; heard at out.monitor\n",
                recordMs / 1000.0, playAgain);
    const auto [delayLow, delayHigh] = monitor.deliveryDelayMs();
    std::printf("a frame is heard when the server hands it to out.monitor: the arrival of its block here, corrected\n"
                "by the stream's time (the newest frame of a block was %.1f..%.1f ms old on arrival); the correction's\n"
                "zero point strays by %.1f ms over the run, the precision of the times below\n",
                delayLow, delayHigh, monitor.mappingSpreadMs());
    std::printf("latency of the sink out with this monitor on it: %s\n", outLatency.c_str());
    std::printf("\n  #  kind   heard s   ring s  breaks   lost  inserted  first heard ms  end - last heard ms  CPU %%\n");

    const SignalIndex index(signal);
    std::optional<bool> exact; // whether the server passed the audio on sample for sample, from the first replay
    std::vector<double> firstStop, firstPlay, arrivalStop, arrivalPlay, endStop, endPlay, cpuPlay;
    std::size_t totalLost = 0, totalInserted = 0, totalBreaks = 0, shortOrLong = 0, moved = 0;
    std::optional<std::size_t> firstSignalStart;
    for (std::size_t i = 0; i < replays.size(); ++i) {
        watchdog.step("comparing replay " + std::to_string(i));
        const Replay &r = replays[i];
        const std::size_t sliceEnd = i + 1 < replays.size() ? replays[i + 1].firstFrame : monitorEnd;
        const Samples heard = monitor.samples(r.firstFrame, sliceEnd);
        const double cpuPercent = r.cpuPercent();
        const auto span = audibleSpan(heard);
        if (!span) {
            std::printf("%3zu  %-4s  nothing heard  ring %.3f s  CPU %.2f %%\n", i, r.kind, double(r.ringFrames) / rate,
                        cpuPercent);
            ++shortOrLong;
            continue;
        }
        if (!exact)
            exact = passedUnchanged(heard, *span, index);
        const Continuity c = *exact ? follow(heard, *span, index) : Continuity{};
        const double firstHeard = ms(monitor.frameTime(r.firstFrame + span->begin) - r.clicked);
        const double firstArrived = ms(monitor.arrivalTime(r.firstFrame + span->begin) - r.clicked);
        const double endAfterLast = ms(r.returned - monitor.frameTime(r.firstFrame + span->end));
        const auto count = [&](std::size_t n) { return *exact ? std::to_string(n) : std::string("-"); };
        std::printf("%3zu  %-4s  %8.3f %8.3f  %6s %6s  %8s  %14.1f  %18.1f  %5.2f\n", i, r.kind,
                    double(span->frames()) / rate, double(r.ringFrames) / rate, count(c.breaks.size()).c_str(),
                    count(c.lost()).c_str(), count(c.inserted()).c_str(), firstHeard, endAfterLast, cpuPercent);
        for (std::size_t b = 0; b < std::min<std::size_t>(c.breaks.size(), 5) && !r.boundaries.empty(); ++b) {
            const Break &at = c.breaks[b];
            const auto distance = [&](std::size_t boundary) { return std::max(boundary, at.at) - std::min(boundary, at.at); };
            const auto nearest = *std::min_element(r.boundaries.begin(), r.boundaries.end(),
                                                   [&](auto x, auto y) { return distance(x) < distance(y); });
            // The monitor's blocks around it arrive late when the sound server itself was held up.
            const std::size_t where = r.firstFrame + span->begin + at.at;
            const double serverLate = monitor.deliveryDelayMs(where - rate / 2, where + rate / 2).second;
            std::printf("       at replay frame %zu (%.3f s): %zu inserted (%zu of them silence), %zu lost; "
                        "nearest segment end at frame %zu; monitor blocks up to %.0f ms old on arrival around it\n",
                        at.at, double(at.at) / rate, at.inserted, at.silent, at.lost, nearest, serverLate);
        }
        totalLost += c.lost();
        totalInserted += c.inserted();
        totalBreaks += c.breaks.size();
        shortOrLong += span->frames() != r.ringFrames;
        if (*exact && !firstSignalStart)
            firstSignalStart = c.signalStart;
        moved += *exact && c.signalStart != *firstSignalStart;
        (i == 0 ? firstStop : firstPlay).push_back(firstHeard);
        (i == 0 ? arrivalStop : arrivalPlay).push_back(firstArrived);
        (i == 0 ? endStop : endPlay).push_back(endAfterLast);
        if (i > 0)
            cpuPlay.push_back(cpuPercent);
    }

    std::printf("\nsummary over %zu replays (goal: 0 lost, 0 inserted)\n", replays.size());
    if (exact.value_or(false))
        std::printf("  samples lost %zu, inserted %zu, at %zu breaks; %zu replays not as long as the ring holds; "
                    "%zu starting elsewhere in the input than the first\n",
                    totalLost, totalInserted, totalBreaks, shortOrLong, moved);
    else
        std::printf("  samples lost and inserted not judged: the server did not pass the replay on sample for sample "
                    "(a graph at another rate resamples it); %zu replays not as long as the ring holds\n",
                    shortOrLong);
    printStats("Stop click -> first replayed sample heard", firstStop, "ms");
    printStats("Play again click -> first sample heard", firstPlay, "ms");
    printStats("  uncorrected: Stop -> its block delivered", arrivalStop, "ms");
    printStats("  uncorrected: Play again -> its block delivered", arrivalPlay, "ms");
    printStats("Stop: click returns - last sample heard", endStop, "ms");
    printStats("Play again: click returns - last sample heard", endPlay, "ms");
    std::printf("  (negative: the replay ended, line unmuted and \"waiting\" shown, before its last sample was heard)\n");

    std::printf("\nprocessor time, %% of one core (Ruvo: the bench process less its monitor thread)\n");
    std::printf("  recording, %.1f s window:  Ruvo %.2f %% (user-interface thread %.2f %%, audio thread %.2f %%)"
                "   parecord --device=live.monitor %.2f %%   [bench monitor thread %.2f %%]\n",
                window, recordingPercent[0], recordingPercent[1], recordingPercent[2], recordingPercent[4],
                recordingPercent[3]);
    std::printf("  replay after Stop:         Ruvo %.2f %%\n", replays.front().cpuPercent());
    printStats("replay by Play again: Ruvo", cpuPlay, "%");
    return 0;
}
