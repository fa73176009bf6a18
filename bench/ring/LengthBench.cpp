// Prints, for each ring length, the memory it reserves and holds, the heap
// allocations appends make over two laps, and what a length change costs.
#include "AllocationCount.h"
#include "SegmentRing.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using ruvo::bench::countedAllocations;

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main()
{
    using namespace std::chrono;
    constexpr std::size_t BlockBytes = 1764; // 10 ms at 44,100 Hz, 16-bit stereo
    constexpr int BlocksPerSecond = 100;
    const std::vector<unsigned char> block(BlockBytes, 0x5a);

    std::printf("%7s %12s %12s %14s %14s\n", "length", "reserved KiB", "RSS KiB", "allocs lap 1", "allocs lap 2");
    for (const int32_t length : {1, 10, 60, 600}) {
        const long rssBefore = residentKiB();
        auto ring = std::make_unique<ruvo::SegmentRing>();
        ring->setLength(length);
        ring->seed();
        long lap[2] = {0, 0};
        for (int second = 0; second < 2 * ring->segmentCount(); ++second) {
            const long before = countedAllocations();
            for (int i = 0; i < BlocksPerSecond; ++i)
                ring->append(block.data(), block.size());
            lap[second / ring->segmentCount()] += countedAllocations() - before;
        }
        std::printf("%7d %12zu %12ld %14ld %14ld\n", length, ring->reservedBytes() / 1024, residentKiB() - rssBefore,
                    lap[0], lap[1]);
    }

    // A change made while capture runs happens on the UI thread: its cost there.
    ruvo::SegmentRing ring;
    ring.seed();
    for (const auto &[from, to] : {std::pair{10, 600}, std::pair{600, 10}, std::pair{10, 60}, std::pair{60, 5}}) {
        ring.setLength(from);
        const long before = countedAllocations();
        const auto start = steady_clock::now();
        ring.setLength(to);
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        std::printf("length %d -> %d: %.2f ms, %ld heap allocations (UI thread)\n", from, to, ms,
                    countedAllocations() - before);
    }
    return 0;
}
