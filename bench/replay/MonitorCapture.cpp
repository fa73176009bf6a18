// Records a sound-server source on a thread of its own and tells when each frame reached it.
#include "MonitorCapture.h"

#include "Bench.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ruvo::bench {

namespace {
// Small blocks, so that a frame's arrival is known to within a few milliseconds.
constexpr pa_usec_t fragmentUsec = 10'000;
// Mapping zero points of the first callbacks are left out of the spread: timing is still settling.
constexpr std::size_t settlingCallbacks = 50;
} // namespace

// The loop is made before the thread starts, so the destructor has a loop to wake however early it
// runs. The thread keeps its own copy of the source name.
MonitorCapture::MonitorCapture(std::string source) : loop_(pa_mainloop_new())
{
    thread_ = std::thread([this, source = std::move(source)] { run(source); });
}

MonitorCapture::~MonitorCapture()
{
    // The flag goes up before the wake-up: run() may be blocked inside an iteration and looks at
    // the flag only once that returns. The loop is freed after the join because run() uses it to
    // its last line.
    stop_ = true;
    pa_mainloop_wakeup(loop_);
    thread_.join();
    pa_mainloop_free(loop_);
}

bool MonitorCapture::waitReady(std::chrono::milliseconds timeout) const
{
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        if (state_ < 0)
            return false;
        if (state_ > 0) {
            // Being ready is not enough: anchorOf() needs at least one anchor, and that comes with
            // the first read callback that has a stream time.
            std::lock_guard lock(mutex_);
            if (!anchors_.empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::size_t MonitorCapture::frames() const
{
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
}

test::Samples MonitorCapture::samples(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(mutex_);
    // A range past the end is cut to what has arrived, and a reversed one comes out empty. Frame 3
    // starts at sample 6, as the two channels alternate.
    to = std::min(to, samples_.size() / 2);
    from = std::min(from, to);
    return test::Samples(samples_.begin() + long(from * 2), samples_.begin() + long(to * 2));
}

const MonitorCapture::Anchor &MonitorCapture::anchorOf(std::size_t frame) const
{
    // Finds the first anchor past the frame and steps back one: with anchors at 0, 441 and 882,
    // frame 500 belongs to 441. There must be at least one anchor.
    const auto after = std::upper_bound(anchors_.begin(), anchors_.end(), frame,
                                        [](std::size_t f, const Anchor &a) { return f < a.frame; });
    return after == anchors_.begin() ? anchors_.front() : *std::prev(after);
}

MonitorCapture::Clock::time_point MonitorCapture::arrivalTime(std::size_t frame) const
{
    std::lock_guard lock(mutex_);
    return anchorOf(frame).at;
}

MonitorCapture::Clock::time_point MonitorCapture::frameTime(std::size_t frame) const
{
    std::lock_guard lock(mutex_);
    const Anchor &anchor = anchorOf(frame);
    // With a stream time of 2.010 s at the callback, frame 88200 (2.000 s) was 10 ms old, so it is
    // placed 10 ms before the callback.
    const double age = anchor.streamSeconds - double(frame) / rate;
    return anchor.at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(age));
}

double MonitorCapture::mappingSpreadMs() const
{
    std::lock_guard lock(mutex_);
    if (anchors_.size() <= settlingCallbacks)
        return 0;
    double low = 1e300, high = -1e300;
    for (auto a = anchors_.begin() + settlingCallbacks; a != anchors_.end(); ++a) {
        // The local time at which the stream's time was zero. It would be the same for each
        // callback if both clocks ran evenly.
        const double zero = std::chrono::duration<double>(a->at.time_since_epoch()).count() - a->streamSeconds;
        low = std::min(low, zero);
        high = std::max(high, zero);
    }
    return 1000 * (high - low);
}

std::pair<double, double> MonitorCapture::deliveryDelayMs(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(mutex_);
    double low = 1e300, high = -1e300;
    // A block ends where the next anchor begins, so the last anchor has no known end and is left
    // out. If no block qualifies, the starting values come back, with low above high.
    for (std::size_t i = settlingCallbacks; i + 1 < anchors_.size(); ++i) {
        if (anchors_[i + 1].frame <= from || anchors_[i].frame >= to)
            continue;
        // Stream time at the callback against the end of what it delivered.
        const double delay = anchors_[i].streamSeconds - double(anchors_[i + 1].frame) / rate;
        low = std::min(low, delay);
        high = std::max(high, delay);
    }
    return {1000 * low, 1000 * high};
}

double MonitorCapture::cpuSeconds() const
{
    return taskCpuSeconds(tid_);
}

void MonitorCapture::onRead(pa_stream *stream, std::size_t, void *self)
{
    static_cast<MonitorCapture *>(self)->read(stream);
}

void MonitorCapture::read(pa_stream *stream)
{
    // Taken before the lock, so that waiting for a reader does not count as a later arrival.
    const auto now = Clock::now();
    pa_usec_t streamUsec = 0;
    const bool timed = pa_stream_get_time(stream, &streamUsec) == 0;
    std::lock_guard lock(mutex_);
    // Must come before the samples are appended: the size is then still the index of this block's
    // first frame. Without a stream time the samples are kept but get no anchor.
    if (timed)
        anchors_.push_back({samples_.size() / 2, now, double(streamUsec) / 1e6});
    const void *data = nullptr;
    std::size_t length = 0;
    while (pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
        const auto *first = static_cast<const std::int16_t *>(data);
        if (first)
            samples_.insert(samples_.end(), first, first + length / 2);
        else
            samples_.resize(samples_.size() + length / 2); // a hole: silence keeps time true
        // A hole has to be dropped like data, or the next peek would return it again.
        pa_stream_drop(stream);
    }
}

void MonitorCapture::run(const std::string &source)
{
    tid_ = gettid();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop_), "Ruvo bench monitor");
    pa_stream *stream = nullptr;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        state_ = -1;
    // Runs until told to stop, failed or not, so that the loop outlives every wake-up.
    while (!stop_) {
        // Blocks until there is an event or a wake-up; read() is called from in here, on this
        // thread.
        pa_mainloop_iterate(loop_, 1, nullptr);
        if (state_ < 0)
            continue;
        const pa_context_state_t contextState = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(contextState)) {
            state_ = -1;
        } else if (contextState == PA_CONTEXT_READY && !stream) {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
            stream = pa_stream_new(context, "Monitor", &spec, nullptr);
            pa_stream_set_read_callback(stream, &MonitorCapture::onRead, this);
            pa_buffer_attr attr{};
            attr.maxlength = UINT32_MAX;
            // 10 ms is 441 frames of 4 bytes, so 1764 bytes.
            attr.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentUsec, &spec));
            // Keeps the stream's time updated and interpolated between the server's reports, which
            // read() relies on for its anchors.
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                 | PA_STREAM_AUTO_TIMING_UPDATE);
            if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0)
                state_ = -1;
        } else if (stream) {
            const pa_stream_state_t streamState = pa_stream_get_state(stream);
            if (!PA_STREAM_IS_GOOD(streamState))
                state_ = -1;
            else if (streamState == PA_STREAM_READY)
                state_ = 1;
        }
    }
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
}

std::unique_ptr<MonitorCapture> recordOutput(const char *bench)
{
    auto monitor = std::make_unique<MonitorCapture>("out.monitor");
    if (monitor->waitReady(std::chrono::seconds(5)))
        return monitor;
    std::fprintf(stderr, "%s: cannot record out.monitor\n", bench);
    return nullptr;
}

} // namespace ruvo::bench
