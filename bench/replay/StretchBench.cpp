// The slower replay's time stretcher on its own: processor time per second of audio at each speed, and how long
// the first piece (what the first sound waits for) takes to make.
// Run:  build/bench/replay/stretch_bench [seconds of audio, default 30]
#include "Signal.h"
#include "TimeStretch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <vector>

namespace {

constexpr std::size_t rate = 44100;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::size_t seconds = argc > 1 ? std::size_t(std::max(1, std::atoi(argv[1]))) : 30;
    // As a ring hands its audio out: one image a second, of a signal that never rests.
    const ruvo::test::Samples signal = ruvo::test::makeSignal(rate * seconds, 31);
    std::vector<std::vector<std::uint8_t>> images;
    for (std::size_t second = 0; second < seconds; ++second)
        images.push_back(ruvo::test::makeWaveImage(
            ruvo::test::Samples(signal.begin() + long(second * rate * 2), signal.begin() + long((second + 1) * rate * 2))));
    const std::vector<std::span<const std::uint8_t>> spans(images.begin(), images.end());

    std::printf("%zu s of audio, one thread\n", seconds);
    std::printf("speed  CPU ms per s of input  CPU ms per s of output  first piece ms (CPU)  output s\n");
    for (const int32_t speed : {90, 75, 50}) {
        const double cpuStart = threadCpuSeconds();
        ruvo::TimeStretch stretch(spans, speed);
        std::size_t bytes = stretch.next().size();
        const double firstPiece = threadCpuSeconds() - cpuStart;
        for (auto piece = stretch.next(); !piece.empty(); piece = stretch.next())
            bytes += piece.size();
        const double cpu = threadCpuSeconds() - cpuStart;
        const double output = double(bytes) / double(rate * 4); // headers are a rounding error
        std::printf("%3d %%  %21.1f  %22.1f  %20.1f  %8.2f\n", speed, 1000 * cpu / double(seconds),
                    1000 * cpu / output, 1000 * firstPiece, output);
    }
    return 0;
}
