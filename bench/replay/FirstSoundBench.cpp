// Stop Recording and Play through the real window against a private sound server: how soon the replay is heard,
// at 100 % and slower, over several replays each.
// Run with a private server:  scripts/sound-server.sh start /tmp/snd && eval "$(scripts/sound-server.sh env /tmp/snd)"
//                              build/bench/replay/first_sound_bench [replays per speed, default 5]
#include "Bench.h"
#include "MonitorCapture.h"
#include "Process.h"
#include "Signal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <map>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t rate = 44100;
constexpr int recordMs = 2500;
// The replay is ended early; its last sound reaches the monitor before the next recording starts.
constexpr int replayMs = 1500;
constexpr int tailMs = 800;

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    const int replays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Watchdog watchdog(std::chrono::seconds(30));
    QTemporaryDir dir;
    const auto monitor = recordOutput("first_sound_bench");
    if (!monitor)
        return 1;
    // A signal that never rests, played into what Ruvo records for as long as the run lasts.
    writeRawFile(dir.filePath(QStringLiteral("in.raw")).toStdString(), makeSignal(rate * 600, 23));
    BackgroundProcess player("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                             + dir.filePath(QStringLiteral("in.raw")).toStdString());
    TMainForm *form = openWindow(dir);
    runFor(300);

    std::map<int, std::vector<double>> firstHeardMs;
    for (int r = 0; r < replays; ++r) {
        for (QAction *speed : form->ReplaySpeedMenu->actions()) {
            const int percent = speed->data().toInt();
            if (percent != 100 && percent != 75)
                continue;
            watchdog.step("a replay at " + std::to_string(percent) + " %");
            speed->trigger();
            clickAndSettle(form, form->StartBtn);
            runFor(recordMs);
            QTimer::singleShot(replayMs, [form] { (void)form->Session->request(ruvo::ask::StopReplay{}); });
            const std::size_t first = monitor->frames();
            const Clock::time_point clicked = Clock::now();
            clickAndSettle(form, form->StopBtn);
            runFor(tailMs);
            const auto span = audibleSpan(monitor->samples(first, monitor->frames()));
            if (!span) {
                std::printf("replay %d at %d %%: nothing heard\n", r, percent);
                continue;
            }
            firstHeardMs[percent].push_back(
                std::chrono::duration<double, std::milli>(monitor->frameTime(first + span->begin) - clicked).count());
        }
    }
    delete form;

    // The peer: paplay started on a second of the signal, from its start to its first sample at the same monitor.
    const std::string wav = dir.filePath(QStringLiteral("second.wav")).toStdString();
    {
        const auto image = makeWaveImage(makeSignal(rate, 29));
        std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), long(image.size()));
    }
    std::vector<double> paplayMs;
    for (int r = 0; r < replays; ++r) {
        watchdog.step("paplay");
        const std::size_t first = monitor->frames();
        const Clock::time_point started = Clock::now();
        BackgroundProcess paplay("exec paplay --device=out " + wav);
        paplay.wait();
        runFor(tailMs);
        if (const auto span = audibleSpan(monitor->samples(first, monitor->frames())))
            paplayMs.push_back(
                std::chrono::duration<double, std::milli>(monitor->frameTime(first + span->begin) - started).count());
    }

    const auto print = [](const char *what, std::vector<double> &ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-8s best %.1f, median %.1f, worst %.1f (%zu)\n", what, ms.front(), ms[ms.size() / 2],
                    ms.back(), ms.size());
    };
    std::printf("Stop click -> first replayed sound at the output (ms)\n");
    for (auto &[percent, ms] : firstHeardMs)
        print((std::to_string(percent) + " %:").c_str(), ms);
    if (paplayMs.empty()) {
        std::printf("paplay: nothing heard\n");
        return 1;
    }
    std::printf("paplay started -> its first sound at the output (ms)\n");
    print("paplay:", paplayMs);
    if (firstHeardMs.count(100))
        std::printf("ratio at 100 %% (medians): %.2f\n", firstHeardMs[100][firstHeardMs[100].size() / 2]
                                                            / paplayMs[paplayMs.size() / 2]);
    return firstHeardMs.size() == 2 ? 0 : 1;
}
