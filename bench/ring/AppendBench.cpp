// Prints the cost of one ring append of a 10 ms block and the heap allocations appends make over ten simulated minutes.
#include "AllocationCount.h"
#include "SegmentRing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using ruvo::bench::countedAllocations;

int main()
{
    using namespace std::chrono;
    constexpr std::size_t BlockBytes = 1764;  // 10 ms at 44,100 Hz, 16-bit stereo
    constexpr int BlocksPerTick = 100;        // one advance per second
    constexpr int Ticks = 600;                // ten minutes
    constexpr int FirstLapTicks = ruvo::SegmentCount;
    constexpr int Runs = 5;

    std::vector<unsigned char> block(BlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 7);

    std::vector<double> nsPerAppend;
    long seedAllocations = 0, firstLapAllocations = 0, laterAllocations = 0, advanceAllocations = 0;
    std::size_t heldBytes = 0;
    for (int run = 0; run < Runs; ++run) {
        ruvo::SegmentRing ring;
        const long beforeSeed = countedAllocations();
        ring.seed();
        seedAllocations += countedAllocations() - beforeSeed;
        nanoseconds appendTime{0};
        for (int tick = 0; tick < Ticks; ++tick) {
            const long before = countedAllocations();
            const auto start = steady_clock::now();
            for (int i = 0; i < BlocksPerTick; ++i)
                ring.append(block.data(), block.size());
            appendTime += steady_clock::now() - start;
            const long made = countedAllocations() - before;
            (tick < FirstLapTicks ? firstLapAllocations : laterAllocations) += made;

            const long beforeAdvance = countedAllocations();
            ring.advance();
            advanceAllocations += countedAllocations() - beforeAdvance;
        }
        nsPerAppend.push_back(static_cast<double>(appendTime.count()) / (Ticks * BlocksPerTick));
        for (const int32_t index : ring.replayOrder())
            heldBytes += ring.Segments[index].size();
    }
    std::sort(nsPerAppend.begin(), nsPerAppend.end());

    std::printf("append of %zu bytes: median %.1f ns, best %.1f ns, worst %.1f ns (%d runs of %d appends)\n",
                BlockBytes, nsPerAppend[Runs / 2], nsPerAppend.front(), nsPerAppend.back(), Runs,
                Ticks * BlocksPerTick);
    std::printf("heap allocations by seeding: %ld (all %d runs)\n", seedAllocations, Runs);
    std::printf("heap allocations by appends: first lap (%d s) %ld, after it (%d s) %ld; by advances %ld (all %d runs)\n",
                FirstLapTicks, firstLapAllocations, Ticks - FirstLapTicks, laterAllocations,
                advanceAllocations, Runs);
    std::printf("bytes held at the end, summed over runs: %zu\n", heldBytes);
    return 0;
}
