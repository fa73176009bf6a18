// Stop Recording and Play -> the first replayed sample at the output (the default sink's monitor), from a key
// press on the real window and from `ruvo --toggle` reaching the real program on a private session bus, beside
// `paplay` (from its start to its first sample) on the same server in the same run.
// Run with a private server:  bench/replay/latency.sh [rounds]   (both PulseAudio and PipeWire at desktop defaults)
//   or by hand:  eval "$(scripts/sound-server.sh env DIR)"; build/bench/replay/first_sample_bench [rounds, default 20]
#include "Bass.h"
#include "Bench.h"
#include "MonitorCapture.h"
#include "Process.h"
#include "Signal.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        std::printf("  %-34s nothing heard\n", what);
        return;
    }
    std::printf("  %-34s median %6.1f ms  (best %.1f, worst %.1f, %zu rounds)\n", what, median(values), values.front(),
                values.back(), values.size());
}

// The first frame at or after `from` that is not silence (nothing else plays into the output), waiting up to 10 s.
std::optional<std::size_t> firstSound(const MonitorCapture &monitor, std::size_t from,
                                      const std::function<void()> &whileWaiting = [] {})
{
    const auto start = Clock::now();
    for (std::size_t seen = from; Clock::now() - start < 10s;) {
        const std::size_t now = monitor.frames();
        const Samples fresh = monitor.samples(seen, now);
        for (std::size_t f = 0; f < fresh.size() / 2; ++f)
            if (fresh[f * 2] != 0 || fresh[f * 2 + 1] != 0)
                return seen + f;
        seen = now;
        whileWaiting();
    }
    return std::nullopt;
}

double msSince(const MonitorCapture &monitor, std::size_t frame, Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(monitor.frameTime(frame) - since).count();
}

// Alt+S on the real window while it records.
std::vector<double> keyPress(const MonitorCapture &monitor, int rounds, Watchdog &watchdog)
{
    QTemporaryDir dir;
    TMainForm *form = openWindow(dir);
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form))
        std::fprintf(stderr, "first_sample_bench: the window did not become active\n");
    (void)form->Session->request(ruvo::ask::SetLength{2}); // a short replay: a short run
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        watchdog.step("key press " + std::to_string(r));
        clickAndSettle(form, form->StartBtn);
        runFor(1200 + 37 * r); // the press falls anywhere in a capture fragment
        const std::size_t from = monitor.frames();
        const auto pressed = Clock::now();
        QTest::keyClick(form, Qt::Key_S, Qt::AltModifier);
        const auto first = firstSound(monitor, from, [] { runFor(1); });
        settle(form);
        if (first)
            ms.push_back(msSince(monitor, *first, pressed));
        runFor(300); // the tail has left the output
    }
    delete form;
    return ms;
}

// `ruvo --toggle` to the real program, recording, on a session bus of the bench's own.
std::vector<double> toggle(const MonitorCapture &monitor, int rounds, Watchdog &watchdog)
{
    QTemporaryDir dir;
    const std::string program = dir.filePath(QStringLiteral("ruvo")).toStdString();
    std::filesystem::copy_file(RUVO_BINARY_DIR "/app/ruvo", program); // its settings beside it
    std::ofstream(dir.filePath(QStringLiteral("Ruvo.ini")).toStdString()) << "[Ruvo]\r\nLength=2\r\n"; // a short replay
    const auto bus = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    std::istringstream lines(bus.output);
    std::string address;
    pid_t busPid = -1;
    std::getline(lines, address);
    lines >> busPid;
    if (busPid <= 0) {
        std::fprintf(stderr, "first_sample_bench: cannot start a private session bus (dbus-daemon)\n");
        return {};
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const auto command = [&](const char *arguments) {
        return runCommand("timeout 30 " + program + " " + arguments + " 2>/dev/null").output;
    };
    const auto waitFor = [&](const std::string &status) {
        for (int poll = 0; poll < 200; ++poll, std::this_thread::sleep_for(50ms))
            if (command("--status") == status + "\n")
                return true;
        return false;
    };
    std::vector<double> ms;
    {
        BackgroundProcess ruvo("exec " + program + " 2>/dev/null");
        if (!waitFor("waiting"))
            std::fprintf(stderr, "first_sample_bench: Ruvo does not answer on the bus\n");
        for (int r = 0; r < rounds; ++r) {
            watchdog.step("ruvo --toggle " + std::to_string(r));
            command("--record");
            waitFor("recording");
            std::this_thread::sleep_for(std::chrono::milliseconds(1200 + 37 * r));
            const std::size_t from = monitor.frames();
            const auto toggled = Clock::now();
            BackgroundProcess stop("exec " + program + " --toggle");
            if (const auto first = firstSound(monitor, from, [] { std::this_thread::sleep_for(1ms); }))
                ms.push_back(msSince(monitor, *first, toggled));
            stop.wait();
            waitFor("waiting");
            std::this_thread::sleep_for(300ms);
        }
        command("--quit");
        ruvo.wait();
    }
    ::kill(busPid, SIGTERM);
    return ms;
}

// The peer: `paplay` of a short sound, from its start to its first sample.
std::vector<double> paplay(const MonitorCapture &monitor, int rounds, Watchdog &watchdog)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("noise.wav")).toStdString();
    const auto image = makeWaveImage(makeSignal(44100 / 2, 5));
    writeRawFile(file, Samples(reinterpret_cast<const std::int16_t *>(image.data()),
                               reinterpret_cast<const std::int16_t *>(image.data() + image.size())));
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        watchdog.step("paplay " + std::to_string(r));
        const std::size_t from = monitor.frames();
        const auto started = Clock::now();
        BackgroundProcess play("exec paplay " + file);
        if (const auto first = firstSound(monitor, from, [] { std::this_thread::sleep_for(1ms); }))
            ms.push_back(msSince(monitor, *first, started));
        play.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * r));
    }
    return ms;
}

// The output side alone: BASS_ChannelPlay on the paused output -> the first sample of a replay whose first image
// holds `firstFrames`, the next (a second) started when it ends, as a replay goes from image to image.
std::vector<double> enginePlay(const MonitorCapture &monitor, int rounds, std::size_t firstFrames, Watchdog &watchdog)
{
    if (BASS_Init(1, 44100, 0, nullptr, nullptr) == FALSE)
        return {};
    const auto first = makeWaveImage(makeSignal(firstFrames, 8));
    const auto second = makeWaveImage(makeSignal(44100, 9));
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        watchdog.step("BASS_ChannelPlay " + std::to_string(r));
        const HSTREAM a = BASS_StreamCreateFile(TRUE, first.data(), 0, first.size(), 0);
        const HSTREAM b = BASS_StreamCreateFile(TRUE, second.data(), 0, second.size(), 0);
        const std::size_t from = monitor.frames();
        const auto started = Clock::now();
        BASS_ChannelPlay(a, TRUE);
        std::thread next([a, b] {
            BASS_ChannelWaitStopped(a, 5000);
            BASS_ChannelPlay(b, TRUE);
            BASS_ChannelWaitStopped(b, 5000);
            BASS_WaitOutputHeard(2000);
        });
        if (const auto heard = firstSound(monitor, from, [] { std::this_thread::sleep_for(1ms); }))
            ms.push_back(msSince(monitor, *heard, started));
        next.join();
        BASS_StreamFree(a);
        BASS_StreamFree(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * r));
    }
    BASS_Free();
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Watchdog watchdog(std::chrono::seconds(60));
    const auto monitor = recordOutput("first_sample_bench");
    if (!monitor)
        return 1;
    // Noise into what Ruvo records: a replay sounds from its first sample.
    const BackgroundProcess feeder(
        "exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 </dev/urandom");

    const auto peer = paplay(*monitor, rounds, watchdog);
    const auto keys = keyPress(*monitor, rounds, watchdog);
    const auto toggles = toggle(*monitor, rounds, watchdog);
    const auto wholeFirst = enginePlay(*monitor, rounds, 44100, watchdog);
    const auto pieceFirst = enginePlay(*monitor, rounds, 4410, watchdog);
    std::printf("Stop Recording and Play -> first replayed sample at the output:\n");
    print("key press (Alt+S)", keys);
    print("ruvo --toggle", toggles);
    print("peer: paplay, start -> first sample", peer);
    if (!peer.empty() && !keys.empty() && !toggles.empty())
        std::printf("  ratio to paplay: key press %.2f x, ruvo --toggle %.2f x\n", median(keys) / median(peer),
                    median(toggles) / median(peer));
    // A first image shorter than the output's 400 ms start waits for the next to fill it: the difference is that wait.
    std::printf("The output side alone, BASS_ChannelPlay on the paused output -> first sample:\n");
    print("first image a second long", wholeFirst);
    print("first image 0.1 s, then a second", pieceFirst);
    return keys.empty() || toggles.empty() ? 1 : 0;
}
