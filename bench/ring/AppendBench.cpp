// Prints what a ring append costs over ten simulated minutes of 10 ms blocks,
// the heap allocations the appends make, and how long the segments grew,
// with the window's tick on time, late, and never coming.
#include "AllocationCount.h"
#include "SegmentRing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using ruvo::bench::countedAllocations;

namespace {

// Feeds a ring simulated audio as fast as it will take it, and measures what the appends cost
// their caller. Each simulated second is one timed batch of 100 appends, followed by an untimed
// tick when the case's interval has come round. Each run starts with a fresh, seeded ring and
// yields one mean time per append, while allocations and the longest segment are gathered over the
// runs of a case.
struct Window {
    const char *name;
    int secondsPerTick; // 0: no tick at all
};

} // namespace

int main()
{
    using namespace std::chrono;
    constexpr std::size_t BlockBytes = 1764; // 10 ms at 44,100 Hz, 16-bit stereo
    constexpr int BlocksPerSecond = 100;
    constexpr int Seconds = 600;             // ten minutes
    constexpr int Runs = 5;

    std::vector<unsigned char> block(BlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 7);

    std::printf("%-30s %12s %10s %10s %12s %18s\n", "window", "median ns", "best ns", "worst ns",
                "allocations", "longest segment s");
    for (const Window window : {Window{"ticks every second", 1}, Window{"stalls 3 s between ticks", 3},
                                Window{"never ticks", 0}}) {
        std::vector<double> nsPerAppend;
        long allocations = 0;
        std::size_t longest = 0;
        for (int run = 0; run < Runs; ++run) {
            ruvo::SegmentRing ring;
            ring.seed();
            nanoseconds appendTime{0};
            for (int second = 1; second <= Seconds; ++second) {
                // The counter is read outside the timed stretch, and building the ring and ticking
                // it fall outside both measurements.
                const long before = countedAllocations();
                const auto start = steady_clock::now();
                for (int i = 0; i < BlocksPerSecond; ++i)
                    ring.append(block.data(), block.size());
                appendTime += steady_clock::now() - start;
                allocations += countedAllocations() - before;
                // The test for 0 must come first, or the case without ticks would take a remainder
                // by zero. With 3, the ring is advanced after seconds 3, 6, 9 and so on.
                if (window.secondsPerTick > 0 && second % window.secondsPerTick == 0)
                    ring.advanceWhenFull();
            }
            nsPerAppend.push_back(double(appendTime.count()) / (Seconds * BlocksPerSecond));
            // Looks at the segments once, after the run's last append. The header is taken off so
            // that the length covers audio alone.
            for (const int32_t index : ring.replayOrder())
                longest = std::max(longest, ring.handOut(index).size() - ruvo::WaveHeaderSize);
        }
        // Sorting puts the median of the five means at index 2, with the best first and the worst
        // last.
        std::sort(nsPerAppend.begin(), nsPerAppend.end());
        std::printf("%-30s %12.1f %10.1f %10.1f %12ld %18.3f\n", window.name, nsPerAppend[Runs / 2],
                    nsPerAppend.front(), nsPerAppend.back(), allocations, double(longest) / ruvo::BytesPerSecond);
    }
    std::printf("(%d runs of %d appends of %zu bytes each; allocations summed over the runs)\n", Runs,
                Seconds * BlocksPerSecond, BlockBytes);
    return 0;
}
