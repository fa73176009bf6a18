// Prints how long one whole mute call takes (open, find line, find switch, set, close), and one listing of the inputs
// (open, sources, close) as the input chooser makes it; run with PULSE_SERVER set.
#include "Mixer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Times 200 mute calls, each on a mixer opened afresh, then 200 listings, and prints the figures
// only after both loops. The opening is timed inside the whole call, so the first two rows
// describe the same calls. A failure at any step ends the program with 1 and no figures.
int main()
{
    using namespace std::chrono;
    using ruvo::Mixer;
    constexpr int Calls = 200;
    std::vector<double> openMs, callMs, listMs;
    for (int i = 0; i < Calls; ++i) {
        const auto start = steady_clock::now();
        Mixer mixer;
        if (mixer.open() != Mixer::OpenResult::Opened) {
            std::fprintf(stderr, "no sound server to measure against\n");
            return 1;
        }
        const auto opened = steady_clock::now();
        const auto line = mixer.findSourceLine(ruvo::mixer::SourceLine);
        const auto muteSwitch = line ? mixer.findMuteSwitch(*line) : std::nullopt;
        // Even rounds pass true and odd ones false, so successive calls ask for opposite states;
        // the last, i = 199, passes false.
        if (!muteSwitch || !mixer.setMute(*muteSwitch, i % 2 == 0)) {
            std::fprintf(stderr, "no line-in source to mute\n");
            return 1;
        }
        mixer.close();
        // Taken after close(), which is part of the call's cost.
        const auto end = steady_clock::now();
        openMs.push_back(duration<double, std::milli>(opened - start).count());
        callMs.push_back(duration<double, std::milli>(end - start).count());
    }
    for (int i = 0; i < Calls; ++i) {
        const auto start = steady_clock::now();
        Mixer mixer;
        if (mixer.open() != Mixer::OpenResult::Opened || mixer.sources().empty()) {
            std::fprintf(stderr, "no inputs to list\n");
            return 1;
        }
        mixer.close();
        listMs.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    const auto report = [](const char *what, std::vector<double> &ms) {
        // Sorts the caller's vector in place. With 200 figures the median is ms[100], the upper of
        // the two middle ones, and the 95th percentile is ms[190].
        std::ranges::sort(ms);
        std::printf("%-22s median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n", what, ms[ms.size() / 2],
                    ms[ms.size() * 95 / 100], ms.back());
    };
    std::printf("%d mute/unmute calls, alternating\n", Calls);
    report("open only:", openMs);
    report("whole call:", callMs);
    report("listing the inputs:", listMs);
}
