// The engine's capture path alone, as Ruvo records: the default input at 44.1 kHz stereo into a ring of ten
// one-second segments, appended from the record callback, until SIGTERM or SIGINT. Its processor time and
// instructions are measured from outside, beside parecord's (bench/bass/capture.sh).
#include "Bass.h"
#include "SegmentRing.h"

#include <csignal>
#include <cstdio>

namespace {

ruvo::SegmentRing ring;

BOOL append(HRECORD, const void *buffer, DWORD length, DWORD)
{
    ring.append(buffer, length);
    return TRUE;
}

} // namespace

int main()
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr); // the engine's thread too: only sigwait takes them
    ring.setLength(10);
    ring.seed();
    if (BASS_Init(1, 44100, 0, nullptr, nullptr) == FALSE || BASS_RecordInit(0) == FALSE) {
        std::fprintf(stderr, "capture_bench: no sound server reachable\n");
        return 1;
    }
    const HRECORD channel = BASS_RecordStart(44100, 2, 0, append, 0);
    if (channel == 0) {
        std::fprintf(stderr, "capture_bench: capture does not start\n");
        return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    BASS_ChannelStop(channel);
    BASS_Free();
    std::printf("capture_bench: %.1f s captured, %llu bytes dropped\n",
                double(ring.held().to) / ruvo::BytesPerSecond, static_cast<unsigned long long>(ring.droppedBytes()));
    return 0;
}
