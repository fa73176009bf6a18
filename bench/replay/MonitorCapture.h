// Records a sound-server source (a sink's monitor) on a thread of its own and tells when each frame reached it.
#pragma once

#include "Signal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct pa_mainloop;
struct pa_stream;

namespace ruvo::bench {

// 44,100 Hz 16-bit stereo from `source`, from construction to destruction.
// All of its libpulse work runs on its one thread, so that thread's processor
// time is the whole cost of watching.
class MonitorCapture {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned rate = 44100;

    explicit MonitorCapture(std::string source);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture &) = delete;
    MonitorCapture &operator=(const MonitorCapture &) = delete;

    // Waits until the stream records with known timing; false on failure or time-out.
    bool waitReady(std::chrono::milliseconds timeout) const;
    // Frames received so far.
    std::size_t frames() const;
    // Frames [from, to), interleaved.
    test::Samples samples(std::size_t from, std::size_t to) const;
    // When `frame` reached the source: the arrival of its block corrected by
    // the stream's latency (stream time against the local clock).
    Clock::time_point frameTime(std::size_t frame) const;
    // When the block holding `frame` was delivered here, uncorrected.
    Clock::time_point arrivalTime(std::size_t frame) const;
    // How far the correction strays: max - min of the mapping's zero point
    // over the run, in milliseconds.
    double mappingSpreadMs() const;
    // The range of the delay it corrected for: how old the newest frame of a
    // block was on arrival, over the blocks holding frames [from, to), in
    // milliseconds. A late server shows here.
    std::pair<double, double> deliveryDelayMs(std::size_t from = 0, std::size_t to = SIZE_MAX) const;
    // Processor time the capture thread has used.
    double cpuSeconds() const;

private:
    // One read callback: the first frame it delivered, when, and the stream's time then.
    struct Anchor {
        std::size_t frame;
        Clock::time_point at;
        double streamSeconds;
    };

    void run(const std::string &source);
    static void onRead(pa_stream *stream, std::size_t, void *self);
    void read(pa_stream *stream);
    // The callback that delivered `frame`; the lock is held.
    const Anchor &anchorOf(std::size_t frame) const;

    mutable std::mutex mutex_;
    test::Samples samples_;
    std::vector<Anchor> anchors_;
    std::atomic<bool> stop_{false};
    std::atomic<int> state_{0}; // 0 connecting, 1 ready, -1 failed
    std::atomic<pid_t> tid_{0};
    pa_mainloop *const loop_; // used by the thread only, but for its wake-up

    std::thread thread_;
};

// The default sink's monitor, recording; null, with a line on stderr naming
// `bench`, when it cannot be recorded within five seconds.
std::unique_ptr<MonitorCapture> recordOutput(const char *bench);

} // namespace ruvo::bench
