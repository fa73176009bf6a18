// Engine cost: processor time of rendering ten seconds of audio to the sound
// server, and the engine's own load figure meanwhile; how long a start keeps
// its caller; how soon a stop ends a wait for the output to be heard. Run with
// PULSE_SERVER pointing at a server (scripts/sound-server.sh), e.g.
//   build/bench/bass/engine_bench
#include "Bass.h"
#include "Signal.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void report(const char *what, std::vector<double> &figures, const char *unit)
{
    std::ranges::sort(figures);
    std::printf("%s: median %.3f %s, max %.3f %s\n", what, figures[figures.size() / 2], unit, figures.back(), unit);
}

void playToEnd(HSTREAM stream)
{
    while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING)
        BASS_ChannelWaitStopped(stream, 100);
}

// Ten seconds played: the process's processor time and the engine's load figure.
void renderCost()
{
    constexpr int seconds = 10;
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

    std::printf("played %d s of audio in %.2f s wall time\n", seconds, wall);
    std::printf("process CPU while playing: %.1f ms per second of audio (%.3f %% of one core)\n",
                1000 * cpu / seconds, 100 * cpu / wall);
    std::printf("engine load figure (BASS_GetCPU), mean: %.3f %%\n", loadSamples ? loadSum / loadSamples : 0.0);
}

// How long BASS_ChannelPlay keeps its caller (a window's thread), starting a
// paused output and following a stream that has just ended.
void startCost()
{
    constexpr int rounds = 10;
    const auto image = ruvo::test::makeWaveImage(ruvo::test::makeSignal(44100 / 4, 2));
    std::vector<double> fromPaused, following;
    for (int i = 0; i < rounds; ++i) {
        const HSTREAM first = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
        const HSTREAM second = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
        auto started = steady_clock::now();
        BASS_ChannelPlay(first, TRUE);
        fromPaused.push_back(duration<double, std::micro>(steady_clock::now() - started).count());
        playToEnd(first);
        started = steady_clock::now();
        BASS_ChannelPlay(second, TRUE);
        following.push_back(duration<double, std::micro>(steady_clock::now() - started).count());
        playToEnd(second);
        BASS_WaitOutputHeard(1000);
        BASS_StreamFree(first);
        BASS_StreamFree(second);
    }
    report("BASS_ChannelPlay, output paused", fromPaused, "us");
    report("BASS_ChannelPlay, right after a stream ended", following, "us");
}

// A stop while another thread waits for the last stream to be heard: how long
// that wait goes on after the stop.
void stopDuringWait()
{
    constexpr int rounds = 5;
    const auto image = ruvo::test::makeWaveImage(ruvo::test::makeSignal(44100, 3));
    std::vector<double> after;
    for (int i = 0; i < rounds; ++i) {
        const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
        std::atomic<bool> waiting{false};
        steady_clock::time_point returned;
        BASS_ChannelPlay(stream, TRUE);
        std::thread waiter([&] {
            playToEnd(stream);
            waiting = true;
            BASS_WaitOutputHeard(5000);
            returned = steady_clock::now();
        });
        while (!waiting)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms); // well inside the output's last 450 ms
        const auto stopped = steady_clock::now();
        BASS_Stop();
        waiter.join();
        after.push_back(duration<double, std::milli>(returned - stopped).count());
        BASS_StreamFree(stream);
    }
    report("BASS_WaitOutputHeard(5000) returning after BASS_Stop", after, "ms");
}

} // namespace

int main()
{
    if (BASS_Init(1, 44100, 0, nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "engine_bench: no sound server reachable\n");
        return 1;
    }
    renderCost();
    startCost();
    stopDuringWait();
    BASS_Free();
    return 0;
}
