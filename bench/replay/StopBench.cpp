// A replay ended early through the real window against a private sound server:
// how long after the stop the output still sounds, over several replays.
// Run with a private server:  scripts/sound-server.sh start /tmp/snd && eval "$(scripts/sound-server.sh env /tmp/snd)"
//                              build/bench/replay/stop_bench [replays, default 10]
#include "Bench.h"
#include "SessionTestAccess.h"
#include "MonitorCapture.h"
#include "Signal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t rate = 44100;
// Long enough to hear the output fall silent after the stop.
constexpr int afterStopMs = 1500;

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    const int replays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Watchdog watchdog(std::chrono::seconds(30));
    QTemporaryDir dir;
    const auto monitor = recordOutput("stop_bench");
    if (!monitor)
        return 1;
    TMainForm *form = openWindow(dir);
    runFor(300);

    // Ten seconds of a signal that never rests, in the ring as a recording leaves it.
    const Samples signal = makeSignal(rate * 10, 21);
    ruvo::SessionTestAccess::ring(*form->Session).append(signal.data(), signal.size() * sizeof(signal[0]));

    std::vector<double> soundingMs;
    for (int r = 0; r < replays; ++r) {
        watchdog.step("replay " + std::to_string(r));
        Clock::time_point stoppedAt;
        QTimer::singleShot(1000 + 137 * r, [&] {
            stoppedAt = Clock::now();
            (void)form->Session->request(ruvo::ask::StopReplay{});
        });
        const std::size_t first = monitor->frames();
        form->PlayBtn->setEnabled(true);
        clickAndSettle(form, form->PlayBtn);
        runFor(afterStopMs);
        const Samples heard = monitor->samples(first, monitor->frames());
        const auto span = audibleSpan(heard);
        if (!span) {
            std::printf("replay %d: nothing heard\n", r);
            continue;
        }
        soundingMs.push_back(std::chrono::duration<double, std::milli>(monitor->frameTime(first + span->end) - stoppedAt).count());
    }
    delete form;
    std::sort(soundingMs.begin(), soundingMs.end());
    if (soundingMs.empty())
        return 1;
    std::printf("stop -> last sound at the output (ms, %zu replays): best %.1f, median %.1f, worst %.1f\n",
                soundingMs.size(), soundingMs.front(), soundingMs[soundingMs.size() / 2], soundingMs.back());
    return 0;
}
