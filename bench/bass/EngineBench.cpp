// Engine cost: processor time of rendering ten seconds of audio to the sound
// server, and the engine's own load figure meanwhile. Run with PULSE_SERVER
// pointing at a server (scripts/sound-server.sh), e.g.
//   build/bench/bass/engine_bench
#include "Bass.h"
#include "Signal.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main()
{
    using namespace std::chrono;
    constexpr int seconds = 10;
    if (BASS_Init(1, 44100, 0, nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "engine_bench: no sound server reachable\n");
        return 1;
    }
    const auto image = ruvo::test::makeWaveImage(ruvo::test::makeSignal(44100 * seconds, 1));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);

    const double cpuBefore = processCpuSeconds();
    const auto started = steady_clock::now();
    BASS_ChannelPlay(stream, TRUE);
    double loadSum = 0;
    int loadSamples = 0;
    while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
        BASS_ChannelWaitStopped(stream, 100);
        loadSum += BASS_GetCPU();
        ++loadSamples;
    }
    const double wall = duration<double>(steady_clock::now() - started).count();
    const double cpu = processCpuSeconds() - cpuBefore;
    BASS_WaitOutputHeard(1000);
    BASS_StreamFree(stream);
    BASS_Free();

    std::printf("played %d s of audio in %.2f s wall time\n", seconds, wall);
    std::printf("process CPU while playing: %.1f ms per second of audio (%.3f %% of one core)\n",
                1000 * cpu / seconds, 100 * cpu / wall);
    std::printf("engine load figure (BASS_GetCPU), mean: %.3f %%\n", loadSamples ? loadSum / loadSamples : 0.0);
    return 0;
}
