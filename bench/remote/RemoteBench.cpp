// The real program reached from outside, on a private session bus and a private sound server: how soon
// `ruvo --toggle` (to stop) is heard replaying, what a command costs, how soon a media key's Play/Pause
// is answered, and Ruvo's processor time while idle with its bus presence (and media keys) against without.
// Run with a private server, on a display or off screen:
//   scripts/sound-server.sh start /tmp/snd && eval "$(scripts/sound-server.sh env /tmp/snd)"
//   build/bench/remote/remote_bench [rounds, default 10] [idle seconds, default 10]
#include "MonitorCapture.h"
#include "Process.h"
#include "Signal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvo::test;
using ruvo::bench::MonitorCapture;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs three measurements in turn against one copy of the program, in a scratch directory and on a
// session bus that a single Bench object sets up and removes. Its constructor puts the bus address
// into the environment, so the processes started later inherit it. Each measurement starts its own
// Ruvo, drives it with further runs of the same binary or with playerctl, and ends it before
// printing or returning its figures.
constexpr std::size_t rate = 44100;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    std::vector<double> values;
    void print(const char *what) const
    {
        // Sorts a copy, so values keeps the order of the rounds.
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return;
        // With 10 figures this takes sorted[5], the upper of the two middle ones.
        std::printf("  %-48s min %7.1f  median %7.1f  max %7.1f ms  (%zu)\n", what, sorted.front(),
                    sorted[sorted.size() / 2], sorted.back(), sorted.size());
    }
};

// Processor time of every thread of `pid` in nanoseconds (the scheduler's account).
long long cpuNs(pid_t pid)
{
    long long total = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        // The first number in schedstat is the time spent on a processor. A thread that ended
        // after the directory was listed yields no number and is left out.
        if (in >> ns)
            total += ns;
    }
    return total;
}

// Owns the scratch directory and the bus daemon for the whole run. The measurements take it by
// const reference and use it to build paths, run commands and wait for a state.
class Bench {
public:
    Bench() : dir_(std::filesystem::temp_directory_path() / ("ruvo-remote-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
        // The copy lies beside the Ruvo.ini that the measurements write. copy_file throws if the
        // target already exists; the process id in the directory's name keeps simultaneous runs
        // apart.
        std::filesystem::copy_file(RUVO_BINARY_DIR "/app/ruvo", program());
        // Both values go to standard output, the address on the first line and the process id
        // after it, and are read in that order. With no output busPid_ stays -1.
        const auto started = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(started.output);
        std::getline(lines, busAddress_);
        lines >> busPid_;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    }
    ~Bench()
    {
        // The daemon has forked away from the command that started it, so it is ended by its id.
        // kill() with 0 or -1 would signal a whole group or every process it may reach, hence the
        // test.
        if (busPid_ > 0)
            ::kill(busPid_, SIGTERM);
        std::filesystem::remove_all(dir_);
    }
    bool busStarted() const { return busPid_ > 0; }

    std::string program() const { return (dir_ / "ruvo").string(); }
    std::string path(const char *name) const { return (dir_ / name).string(); }

    CommandResult command(const std::string &arguments, const std::string &environment = "") const
    {
        // The timeout keeps a command that gets no answer from holding up the benchmark for more
        // than 30 s.
        return runCommand("env " + environment + " timeout 30 " + program() + " " + arguments + " 2>/dev/null");
    }
    bool waitForStatus(const std::string &wanted) const
    {
        // Up to 200 polls with 50 ms between them: about 10 s, plus the time the status commands
        // themselves take.
        for (int poll = 0; poll < 200; ++poll, std::this_thread::sleep_for(50ms))
            if (command("--status").output == wanted + "\n")
                return true;
        return false;
    }

private:
    std::filesystem::path dir_;
    std::string busAddress_;
    pid_t busPid_ = -1;
};

// From `ruvo --toggle` run while recording to the first replayed sample at the output's monitor. Each round is
// a Ruvo of its own, started recording, so that what it replays is the 2 s it recorded: the ring goes on behind
// what it held before, and a second round would replay the first one's audio too.
void toggleToFirstSample(const Bench &bench, int rounds)
{
    writeRawFile(bench.path("in.raw"), makeSignal(rate * (rounds * 10 + 20), 7));
    BackgroundProcess feed("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                           + bench.path("in.raw"));
    MonitorCapture monitor("out.monitor");
    if (!monitor.waitReady(5s)) {
        std::fprintf(stderr, "remote_bench: cannot record out.monitor\n");
        return;
    }

    Figures heard, answered, status, replayed;
    for (int round = 0; round < rounds; ++round) {
        BackgroundProcess ruvo("exec " + bench.program() + " --toggle 2>/dev/null"); // starts Ruvo, recording
        if (!bench.waitForStatus("recording")) {
            std::fprintf(stderr, "remote_bench: Ruvo does not answer\n");
            return;
        }
        std::this_thread::sleep_for(2s);
        const std::size_t from = monitor.frames();
        const auto toggled = Clock::now();
        BackgroundProcess stop("exec " + bench.program() + " --toggle");
        // The first sample that is not silence: nothing else plays into the output.
        std::optional<std::size_t> first;
        for (std::size_t seen = from; !first && Clock::now() - toggled < 10s; std::this_thread::sleep_for(1ms)) {
            const std::size_t now = monitor.frames();
            const Samples fresh = monitor.samples(seen, now);
            for (std::size_t f = 0; f < fresh.size() / 2 && !first; ++f)
                if (fresh[f * 2] != 0 || fresh[f * 2 + 1] != 0)
                    first = seen + f;
            seen = now;
        }
        stop.wait();
        const auto returned = Clock::now();
        std::this_thread::sleep_for(500ms); // the replay's tail has left the output
        if (!first) {
            std::fprintf(stderr, "remote_bench: round %d: no replay heard\n", round + 1);
        } else {
            heard.values.push_back(ms(monitor.frameTime(*first) - toggled));
            answered.values.push_back(ms(returned - toggled));
            if (const auto span = audibleSpan(monitor.samples(*first, monitor.frames())))
                replayed.values.push_back(1000.0 * double(span->frames()) / rate);
        }

        const auto asked = Clock::now();
        bench.command("--status");
        status.values.push_back(ms(Clock::now() - asked));
        bench.command("--quit");
        ruvo.wait();
    }

    std::printf("ruvo --toggle, over %d rounds of 2 s recordings, each by a Ruvo started for it:\n", rounds);
    replayed.print("the replay heard lasts");
    heard.print("to stop: first replayed sample at out.monitor");
    answered.print("to stop: the command returns (the ring replayed)");
    status.print("ruvo --status: a whole command, start to end");
}

// Play/Pause from the media keys while recording, which stops and replays: when playerctl returns.
void mediaKeyAnswer(const Bench &bench, int rounds)
{
    // A round may take longer here, so 10 rounds get 10 * 15 + 20 = 170 s of signal.
    writeRawFile(bench.path("in.raw"), makeSignal(rate * (rounds * 15 + 20), 8));
    BackgroundProcess feed("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                           + bench.path("in.raw"));
    // The temporary stream is closed at the end of this statement, so the settings are complete on
    // disk before Ruvo starts.
    std::ofstream(bench.path("Ruvo.ini")) << "[Ruvo]\r\nMediaKeys=1\r\n";
    BackgroundProcess ruvo("exec " + bench.program() + " --record 2>/dev/null");
    if (!bench.waitForStatus("recording")) {
        std::fprintf(stderr, "remote_bench: Ruvo does not answer\n");
        return;
    }
    Figures answered;
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(2s);
        const auto pressed = Clock::now();
        runCommand("timeout 30 playerctl --player=ruvo play-pause");
        answered.values.push_back(ms(Clock::now() - pressed));
        // The next recording is asked for only after this wait, and outside the timed span.
        bench.waitForStatus("waiting"); // the replay is over
        bench.command("--record");
    }
    bench.command("--quit");
    ruvo.wait();

    std::printf("playerctl play-pause while recording (it stops and replays), over %d rounds:\n", rounds);
    answered.print("playerctl returns");
}

// Ruvo showing its window and doing nothing, under `environment`, with `settings`.
double idleCpuPercent(const Bench &bench, const std::string &environment, const char *settings, int seconds)
{
    // Opening the file truncates it, so even empty settings remove the MediaKeys line left by an
    // earlier measurement.
    std::ofstream(bench.path("Ruvo.ini")) << settings;
    // With exec, the shell and then env replace themselves with Ruvo, so pid() is the process
    // whose threads cpuNs() adds up.
    BackgroundProcess ruvo("exec env " + environment + " " + bench.program() + " 2>/dev/null");
    std::this_thread::sleep_for(2s); // start-up
    const long long cpu = cpuNs(ruvo.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // For example, 20 ms of processor time over 10 s is 100 * 2e7 / 1e10 = 0.2 %.
    const double percent
        = 100.0 * double(cpuNs(ruvo.pid()) - cpu) / double(std::chrono::nanoseconds(Clock::now() - start).count());
    ruvo.stop();
    return percent;
}

// Starts Ruvo afresh for each pass and prints the passes side by side, so their spread shows how
// far a difference between settings can be relied on.
void idle(const Bench &bench, int seconds)
{
    std::printf("Ruvo idle, %d s each, CPU %% of one core (three passes):\n", seconds);
    // Nothing here creates a socket at this path, so no bus answers there. The variable is passed
    // through env and overrides the private bus for that one Ruvo only.
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bench.path("no-bus");
    struct Setting {
        const char *name;
        std::string environment;
        const char *settings;
    };
    const Setting settings[] = {
        {"no session bus", noBus, ""},
        {"on the bus", "", ""},
        {"on the bus, media keys on", "", "[Ruvo]\r\nMediaKeys=1\r\n"},
    };
    for (const Setting &setting : settings) {
        std::printf("  %-28s", setting.name);
        for (int pass = 0; pass < 3; ++pass)
            std::printf("  %6.3f", idleCpuPercent(bench, setting.environment, setting.settings, seconds));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: set PULSE_SERVER to a private sound server (scripts/sound-server.sh)\n", argv[0]);
        return 2;
    }
    // Without a display Qt draws off screen; the final 0 leaves a platform the caller has already
    // chosen in place.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    Bench bench;
    if (!bench.busStarted()) {
        std::fprintf(stderr, "%s: cannot start a private session bus (dbus-daemon)\n", argv[0]);
        return 2;
    }
    toggleToFirstSample(bench, rounds);
    mediaKeyAnswer(bench, rounds);
    idle(bench, seconds);
    return 0;
}
