// From a key press or click on the real window to the first replayed sound at the output (the default sink's
// monitor), for Stop and Play again, over several replays.
// Run with a private server:  scripts/sound-server.sh start /tmp/snd && eval "$(scripts/sound-server.sh env /tmp/snd)"
//                              (or scripts/pipewire-server.sh)  build/bench/replay/key_bench [replays, default 5]
#include "Bench.h"
#include "Process.h"
#include "MonitorCapture.h"
#include "Signal.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;
using Clock = std::chrono::steady_clock;

struct Input {
    const char *name;
    bool recordFirst; // Stop: a recording is under way
    std::function<void(TMainForm *)> press;
};

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    const int replays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Watchdog watchdog(std::chrono::seconds(30));
    QTemporaryDir dir;
    const auto monitor = recordOutput("key_bench");
    if (!monitor)
        return 1;
    TMainForm *form = openWindow(dir);
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form)) // key presses go to the active window
        std::fprintf(stderr, "key_bench: the window did not become active\n");
    // Recorded noise: a replay sounds from its first sample. Two seconds kept, to keep the run short.
    const BackgroundProcess feeder(
        "exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 </dev/urandom");
    (void)form->Session->request(ruvo::ask::SetLength{2});

    const Input inputs[] = {
        {"Stop, Alt+S", true, [](TMainForm *f) { QTest::keyClick(f, Qt::Key_S, Qt::AltModifier); }},
        {"Play again, Alt+P", false, [](TMainForm *f) { QTest::keyClick(f, Qt::Key_P, Qt::AltModifier); }},
        // A click is its release.
        {"Play again, click", false,
         [](TMainForm *f) { QTest::mouseRelease(f->PlayBtn, Qt::LeftButton, {}, f->PlayBtn->rect().center()); }},
    };
    std::printf("input event -> first replayed sound at the output (ms, %d replays each):\n", replays);
    for (const Input &input : inputs) {
        std::vector<double> ms;
        for (int r = 0; r < replays; ++r) {
            watchdog.step(std::string(input.name) + " " + std::to_string(r));
            if (input.recordFirst) {
                clickAndSettle(form, form->StartBtn);
                runFor(700);
            } else if (std::string(input.name).ends_with("click")) {
                QTest::mousePress(form->PlayBtn, Qt::LeftButton, {}, form->PlayBtn->rect().center());
            }
            runFor(300);
            const std::size_t first = monitor->frames();
            const Clock::time_point pressed = Clock::now();
            input.press(form);
            runFor(300);
            settle(form); // the replay goes on after its first sound
            const auto span = audibleSpan(monitor->samples(first, monitor->frames()));
            if (span)
                ms.push_back(std::chrono::duration<double, std::milli>(monitor->frameTime(first + span->begin) - pressed).count());
        }
        std::sort(ms.begin(), ms.end());
        if (ms.empty())
            std::printf("  %-18s nothing heard\n", input.name);
        else
            std::printf("  %-18s best %.1f, median %.1f, worst %.1f\n", input.name, ms.front(), ms[ms.size() / 2],
                        ms.back());
    }
    delete form;
    return 0;
}
