// The engine's sound-server backend on libpulse's threaded main loop, which
// PulseAudio and PipeWire's pulse server both speak.
#include "Engine.h"
#include "ServerWait.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace ruvo::bass {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// An output that asks for nothing, or a capture that brings nothing, for this
// long while in use makes the server suspect: it is asked something it
// answers at once while it runs. One that answers has a device slow to start
// (Bluetooth, HDMI) and is waited for; one that does not has stopped or hung.
constexpr auto stallLimit = 1s;
// A connection that has just failed is not tried again by the calls that
// follow at once (a replay's streams): one click waits for a hung server once.
constexpr auto failedJustNow = 250ms;
// Output buffering: large enough that a busy two-core machine does not
// underrun (75 ms did), and that a stream started well after the previous one
// ended still follows it without a gap (220 ms left a gap on PipeWire). The
// end of a replay waits until it is heard rather than relying on a small
// buffer, so it must also play out well within that wait.
constexpr auto outputLatency = 450ms;
// The server asks for more this often, and so wakes the device no later:
// PipeWire runs its whole graph at the cycle its most hurried client asks
// for, and takes this (with early requests) as the output's. 32 ms keeps a
// desktop's 1024-frame cycle; letting the server derive it from the buffer
// pushed the cycle to 2048 while Ruvo replayed.
constexpr auto outputRequestSize = 32ms;
// The server starts playing once this much is buffered, not the whole buffer:
// a replay that is made as it plays (a slower one, in quarter-second pieces)
// is heard after its first two pieces, with the rest following long before
// they are played out. A replay of whole segments fills the buffer at once,
// and a short first stream still waits for the next.
constexpr auto outputStartSize = 400ms;
// The same holds for capture: 20 ms pulled a desktop's 1024-frame cycle down
// to 512 for every program while Ruvo recorded; 30 ms leaves it at 1024 (at
// 44.1 and 48 kHz).
constexpr auto captureFragment = 30ms;
// A capture asked to end waits for the server's next block, which holds the
// audio up to the end, this long at most: longer than any graph cycle
// (PipeWire's largest, 8192 frames, is 186 ms at 44.1 kHz).
constexpr auto lastBlockLimit = 500ms;

pa_usec_t toUsec(microseconds d)
{
    return pa_usec_t(d.count());
}

class PulseBackend final : public Backend {
public:
    explicit PulseBackend(Engine &engine) : engine_(engine), loop_(pa_threaded_mainloop_new())
    {
        pa_threaded_mainloop_set_name(loop_, "ruvo-audio");
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        stallTimer_ = api->time_new(api, nullptr, &PulseBackend::onStalled, this); // armed while streams play
        captureWatch_ = api->time_new(api, nullptr, &PulseBackend::onCaptureWatch, this); // armed while capture is wanted
        probeDeadline_ = api->time_new(api, nullptr, &PulseBackend::onProbeUnanswered, this); // armed while a probe waits
        silenceTimer_ = api->time_new(api, nullptr, &PulseBackend::onSilenceDue, this); // armed while silence is recorded
        lastBlockDue_ = api->time_new(api, nullptr, &PulseBackend::onLastBlockDue, this); // armed while capture ends
        renderEvent_ = api->defer_new(api, &PulseBackend::onRenderNow, this);
        api->defer_enable(renderEvent_, 0);
        pa_threaded_mainloop_start(loop_);
    }

    ~PulseBackend() override
    {
        lock();
        close();
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(stallTimer_);
        api->time_free(captureWatch_);
        api->time_free(probeDeadline_);
        api->time_free(silenceTimer_);
        api->time_free(lastBlockDue_);
        api->defer_free(renderEvent_);
        unlock();
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    void lock() override { pa_threaded_mainloop_lock(loop_); }
    void unlock() override { pa_threaded_mainloop_unlock(loop_); }

    bool openOutput(unsigned rate) override
    {
        BackendLock lock(*this);
        if (outputOpen())
            return true;
        if (output_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(output_)))
            dropOutput();
        if (!output_) {
            if (!connectContext())
                return false;
            // Another caller may have begun one while this one waited for the connection.
            if (!output_ && !connectOutput(rate))
                return false;
        }
        // Waits on output_ itself: a caller that comes meanwhile joins this opening.
        waitFor([this] { return !output_ || pa_stream_get_state(output_) != PA_STREAM_CREATING; });
        if (outputOpen())
            return true;
        lastFailure_ = steady_clock::now();
        dropContextIfUnresponsive(output_);
        dropOutput();
        return false;
    }

    // Asked for when wanted: timing kept up to date by libpulse would wake
    // the audio thread every second and a half for as long as Ruvo runs.
    microseconds deviceLatency(microseconds timeout) override
    {
        if (!outputOpen() || timeout <= 0us)
            return 0us;
        struct Ask {
            pa_threaded_mainloop *loop;
            bool done = false;
            bool answered = false;
        } ask{loop_};
        pa_operation *op = pa_stream_update_timing_info(
            output_,
            [](pa_stream *, int success, void *data) {
                auto *a = static_cast<Ask *>(data);
                a->done = true;
                a->answered = success != 0;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &ask);
        if (!op)
            return 0us;
        const unsigned discards = discards_;
        waitFor([&] { return ask.done || !outputOpen() || discards_ != discards; }, timeout);
        if (!ask.done)
            pa_operation_cancel(op); // `ask` goes out of scope: no callback may come
        pa_operation_unref(op);
        const pa_timing_info *timing = ask.answered && outputOpen() ? pa_stream_get_timing_info(output_) : nullptr;
        return microseconds(timing ? timing->sink_usec : 0);
    }

    bool outputOpen() override { return output_ && pa_stream_get_state(output_) == PA_STREAM_READY; }

    // Capture outlives the server going away, and a server missing at the
    // start: it comes (back) by itself when the server does, until stopCapture.
    bool startCapture(unsigned rate, unsigned channels) override
    {
        BackendLock lock(*this);
        endCapture();
        standingIn_ = false;
        // Set once the connection stands: set before, the server's "ready" would open a second input.
        const pa_sample_spec format{PA_SAMPLE_S16LE, rate, std::uint8_t(channels)};
        if (connectContext()) {
            captureFormat_ = format;
            // Waits on input_ itself: a missing named input is replaced meanwhile.
            if (openInput() && waitFor([this] { return !input_ || pa_stream_get_state(input_) != PA_STREAM_CREATING; })
                && capturing())
                return true;
            lastFailure_ = steady_clock::now();
            dropContextIfUnresponsive(input_);
            dropInput();
        }
        // Wanted all the same: the capture watch tries again as after an outage.
        captureFormat_ = format;
        armCaptureWatch(ServerWait::retry);
        return false;
    }

    void chooseInput(const std::string &source) override { choose(source, {}); }

    void chooseProgram(const std::string &program) override { choose({}, program); }

    // The server hands audio over a block at a time: what was heard up to
    // now is in the next one, which ends the capture once delivered. Silence
    // recorded for a program, and a capture that brings nothing, end at once
    // (on the backend's thread, which delivers what silence is due).
    void finishCapture() override
    {
        if (!captureFormat_) {
            engine_.captureEnded();
            return;
        }
        if (finishing_)
            return;
        finishing_ = true;
        restartIn(lastBlockDue_, inputReady() && !silent_ ? microseconds(lastBlockLimit) : 0us);
    }

    void stopCapture() override
    {
        BackendLock lock(*this);
        finishCapture();
        waitFor([this] { return !finishing_; }, lastBlockLimit);
        endCapture();
    }

    void close() override
    {
        BackendLock lock(*this);
        endCapture();
        dropContext();
    }

    // Silence recorded for a program counts: time goes on in the ring as with sound.
    bool capturing() override { return inputReady() || (silent_ && contextReady()); }

    bool standingIn() override { return captureFormat_ && standingIn_; }

    bool waitingForProgram() override { return captureFormat_ && silent_; }

    std::optional<std::uint32_t> captureSource() override
    {
        const std::uint32_t index = inputReady() ? pa_stream_get_device_index(input_) : PA_INVALID_INDEX;
        return index == PA_INVALID_INDEX ? std::nullopt : std::optional(index);
    }

    void renderNow() override
    {
        if (outputOpen())
            pa_threaded_mainloop_get_api(loop_)->defer_enable(renderEvent_, 1);
    }

    void pauseOutput() override
    {
        if (outputOpen() && !corked_ && !engine_.anyPlaying())
            cork(true);
    }

    void discardOutput() override
    {
        ++discards_;
        pa_threaded_mainloop_signal(loop_, 0); // a drain under way ends
        if (!outputOpen())
            return;
        if (!corked_)
            cork(true);
        if (pa_operation *op = pa_stream_flush(output_, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Some servers (PipeWire) play only whole cycles of their graph and keep
    // a shorter rest back until more comes; a drain plays it out. A paused
    // output never confirms one: discardOutput ends it.
    bool drain(microseconds timeout) override
    {
        if (!outputOpen() || corked_) // paused: it holds nothing that was to be heard
            return true;
        struct Drain {
            pa_threaded_mainloop *loop;
            bool done = false;
            bool succeeded = false;
        } drain{loop_};
        pa_operation *op = pa_stream_drain(
            output_,
            [](pa_stream *, int success, void *data) {
                auto *d = static_cast<Drain *>(data);
                d->done = true;
                d->succeeded = success != 0;
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &drain);
        if (!op)
            return false;
        const unsigned discards = discards_;
        waitFor([&] { return drain.done || !outputOpen() || discards_ != discards; }, timeout);
        if (!drain.done)
            pa_operation_cancel(op); // `drain` goes out of scope: no callback may come
        pa_operation_unref(op);
        drained_ = drain.succeeded && !engine_.anyPlaying();
        return drain.succeeded;
    }

private:
    // Waits, with the lock held once, until `done` or `timeout`.
    template <class Done>
    bool waitFor(Done done, microseconds timeout = ServerWait::limit())
    {
        return ServerWait::until(loop_, done, timeout);
    }

    bool contextReady() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    bool inputReady() const { return input_ && pa_stream_get_state(input_) == PA_STREAM_READY; }
    bool contextConnecting() const { return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && !contextReady(); }

    // Waits for a connection, joining one under way.
    bool connectContext()
    {
        if (contextReady())
            return true;
        if (steady_clock::now() - lastFailure_ < failedJustNow)
            return false;
        if (contextConnecting() || beginConnect()) {
            waitFor([this] { return !contextConnecting(); });
            if (contextReady())
                return true;
            if (contextConnecting())
                ServerWait::noteUnresponsive();
        }
        dropContext();
        lastFailure_ = steady_clock::now();
        return false;
    }

    // Starts connecting without waiting; onContextState carries it on.
    bool beginConnect()
    {
        dropContext();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ruvo");
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &PulseBackend::onContextState, this);
        pa_context_set_subscribe_callback(context_, &PulseBackend::onPlaybackStreamsChanged, this);
        standingIn_ = false; // a server started anew may have the named input again
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            return false;
        }
        connectStarted_ = steady_clock::now();
        return true;
    }

    // A stream the server left unanswered: the connection is as good as gone.
    void dropContextIfUnresponsive(pa_stream *stream)
    {
        if (stream && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            ServerWait::noteUnresponsive();
            dropContext();
        }
    }

    // Connects the output stream without waiting for it; paused until a stream plays.
    bool connectOutput(unsigned rate)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, outputChannels};
        output_ = pa_stream_new(context_, "Replay", &spec, nullptr);
        if (!output_)
            return false;
        pa_stream_set_state_callback(output_, &PulseBackend::onStreamState, this);
        pa_stream_set_write_callback(output_, &PulseBackend::onWritable, this);
        pa_buffer_attr attr{};
        attr.maxlength = UINT32_MAX;
        attr.tlength = std::uint32_t(pa_usec_to_bytes(toUsec(outputLatency), &spec));
        attr.prebuf = std::uint32_t(pa_usec_to_bytes(toUsec(outputStartSize), &spec));
        attr.minreq = std::uint32_t(pa_usec_to_bytes(toUsec(outputRequestSize), &spec));
        attr.fragsize = UINT32_MAX;
        // Paused until a stream plays, so that the device may sleep meanwhile.
        const auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS | PA_STREAM_START_CORKED);
        drained_ = false;
        corked_ = true;
        if (pa_stream_connect_playback(output_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            dropOutput();
            return false;
        }
        return true;
    }

    // Records the input or the program chosen from now on.
    void choose(std::string source, std::string program)
    {
        source_ = std::move(source);
        program_ = std::move(program);
        standingIn_ = false;
        forgetProgramStreams();
        if (program_.empty())
            endSilence();
        if (!captureFormat_)
            return;
        dropInput();
        if (contextReady())
            openInput(); // else the capture watch opens it with the server
    }

    // Opens capture of captureFormat_ without waiting for it. A program's
    // stream is looked for first, silence recorded meanwhile.
    bool openInput()
    {
        if (!program_.empty()) {
            recordSilence();
            lookForProgram();
            return true;
        }
        // A named input is kept: were it moved elsewhere when it vanishes,
        // Ruvo could not tell what it records.
        const bool named = !source_.empty() && !standingIn_;
        return connectInput(named ? source_.c_str() : nullptr, PA_INVALID_INDEX, named);
    }

    // Connects the capture stream to `device` (nullptr: the server's
    // default, or for `monitored` its output's monitor); `monitored`: only
    // the sound of that playback stream; `kept`: never moved elsewhere.
    bool connectInput(const char *device, std::uint32_t monitored, bool kept)
    {
        input_ = pa_stream_new(context_, "Capture", &*captureFormat_, nullptr);
        if (!input_)
            return false;
        pa_stream_set_state_callback(input_, &PulseBackend::onStreamState, this);
        pa_stream_set_read_callback(input_, &PulseBackend::onReadable, this);
        if (monitored != PA_INVALID_INDEX)
            pa_stream_set_monitor_stream(input_, monitored);
        pa_buffer_attr attr{};
        attr.maxlength = UINT32_MAX;
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(toUsec(captureFragment), &*captureFormat_));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (kept ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_record(input_, device, &attr, flags) < 0) {
            dropInput();
            return false;
        }
        inputStarted_ = steady_clock::now();
        armCaptureWatch(ServerWait::timeout); // not capturing by then: try again
        return true;
    }

    void endCapture()
    {
        captureFormat_.reset();
        finishing_ = false;
        pa_threaded_mainloop_get_api(loop_)->time_restart(lastBlockDue_, nullptr);
        pa_threaded_mainloop_get_api(loop_)->time_restart(captureWatch_, nullptr);
        forgetProgramStreams();
        endSilence();
        dropInput();
    }

    // Which of the program's streams to record, from a listing of the
    // server's playback streams: the one recorded so far while it is there
    // and plays, else the first that plays, else the one recorded so far,
    // else the first.
    class StreamPick {
    public:
        void consider(std::uint32_t index, bool plays, std::uint32_t followed)
        {
            if (index == followed) {
                followedThere_ = true;
                followedPlays_ = plays;
            }
            if (plays && firstPlaying_ == PA_INVALID_INDEX)
                firstPlaying_ = index;
            if (first_ == PA_INVALID_INDEX)
                first_ = index;
        }
        // PA_INVALID_INDEX: the program plays nothing.
        std::uint32_t pick(std::uint32_t followed) const
        {
            if (followedPlays_)
                return followed;
            if (firstPlaying_ != PA_INVALID_INDEX)
                return firstPlaying_;
            return followedThere_ ? followed : first_;
        }

    private:
        bool followedThere_ = false;
        bool followedPlays_ = false;
        std::uint32_t firstPlaying_ = PA_INVALID_INDEX;
        std::uint32_t first_ = PA_INVALID_INDEX;
    };

    // Asks the server for its playback streams, to record the program's; one
    // listing at a time, and one more after it when they changed meanwhile.
    void lookForProgram()
    {
        if (!captureFormat_ || program_.empty() || !contextReady())
            return;
        if (programLook_) {
            lookAgain_ = true;
            return;
        }
        streamPick_ = {};
        programLook_ = pa_context_get_sink_input_info_list(context_, &PulseBackend::onPlaybackStream, this);
    }

    static void onPlaybackStream(pa_context *, const pa_sink_input_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (eol == 0) {
            const char *name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
            if (name && self->program_ == name)
                self->streamPick_.consider(info->index, info->corked == 0, self->followed_);
            return;
        }
        pa_operation_unref(std::exchange(self->programLook_, nullptr));
        if (std::exchange(self->lookAgain_, false))
            self->lookForProgram();
        else if (eol > 0)
            self->follow(self->streamPick_.pick(self->followed_));
    }

    static void onPlaybackStreamsChanged(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *data)
    {
        static_cast<PulseBackend *>(data)->lookForProgram();
    }

    // Records the program's stream `index`; none: silence until it has one.
    void follow(std::uint32_t index)
    {
        const bool connected = input_ && PA_STREAM_IS_GOOD(pa_stream_get_state(input_));
        if (index == followed_ && (connected || index == PA_INVALID_INDEX))
            return;
        // A stream whose monitor the server ended a moment ago (it moved to
        // another output, or is ending) is tried again by the capture watch.
        if (index == failedStream_ && steady_clock::now() - failedAt_ < ServerWait::retry)
            return;
        dropInput();
        recordSilence(); // until the stream brings sound
        followed_ = index;
        if (index != PA_INVALID_INDEX)
            connectInput(nullptr, index, true); // kept: moved, it would record another program
    }

    void forgetProgramStreams()
    {
        followed_ = PA_INVALID_INDEX;
        failedStream_ = PA_INVALID_INDEX;
        lookAgain_ = false;
        if (!programLook_)
            return;
        pa_operation_cancel(programLook_);
        pa_operation_unref(std::exchange(programLook_, nullptr));
    }

    // Capture records silence, paced by the clock, until the program's
    // stream brings sound: the ring goes on as time does.
    void recordSilence()
    {
        if (silent_)
            return;
        silent_ = true;
        silenceStart_ = steady_clock::now();
        silenceFrames_ = 0;
        restartIn(silenceTimer_, captureFragment);
    }

    void endSilence()
    {
        silent_ = false;
        pa_threaded_mainloop_get_api(loop_)->time_restart(silenceTimer_, nullptr);
    }

    static void onSilenceDue(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (!self->silent_ || !self->captureFormat_)
            return;
        self->deliverDueSilence();
        self->restartIn(self->silenceTimer_, captureFragment);
    }

    // The silence that time has brought since it was last delivered.
    void deliverDueSilence()
    {
        const auto started = steady_clock::now();
        const auto due = std::uint64_t(duration_cast<microseconds>(started - silenceStart_).count())
                         * captureFormat_->rate / 1'000'000;
        if (due > silenceFrames_)
            deliverSilence(std::size_t(due - silenceFrames_) * pa_frame_size(&*captureFormat_));
        silenceFrames_ = due;
        engine_.addWork(steady_clock::now() - started);
    }

    // The capture asked to end has had its last block, or waited long enough for it.
    static void onLastBlockDue(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (!self->finishing_)
            return;
        if (self->silent_)
            self->deliverDueSilence();
        self->endCapture();
        self->engine_.captureEnded();
        pa_threaded_mainloop_signal(self->loop_, 0); // stopCapture waits for it
    }

    void armCaptureWatch(microseconds after) { restartIn(captureWatch_, after); }

    // Sets `timer` to fire `after` from now.
    void restartIn(pa_time_event *timer, microseconds after)
    {
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), toUsec(after));
        pa_threaded_mainloop_get_api(loop_)->time_restart(timer, &when);
    }

    // Keeps a wanted capture going, looking every ServerWait::retry (not at
    // every fragment, which would cost the audio thread more than the audio
    // does): a capture that brought nothing for stallLimit has its server
    // probed; one that is not running is brought back as soon as a server
    // answers, the audio before the outage untouched.
    static void onCaptureWatch(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (!self->captureFormat_ || self->finishing_) // an ending capture is not brought back
            return;
        const auto now = steady_clock::now();
        self->armCaptureWatch(ServerWait::retry);
        if (self->capturing()) {
            if (now - std::max(self->lastFragment_, self->lastAnswer_) >= stallLimit)
                self->probeServer();
            if (self->silent_)
                self->lookForProgram(); // a stream put off for a moment (follow)
            return;
        }
        if (self->input_ && pa_stream_get_state(self->input_) == PA_STREAM_CREATING
            && now - self->inputStarted_ < ServerWait::timeout)
            return;
        self->dropInput();
        if (self->contextReady()) {
            self->openInput();
        } else if (!self->contextConnecting() || now - self->connectStarted_ >= ServerWait::timeout) {
            if (self->contextConnecting())
                ServerWait::noteUnresponsive();
            self->beginConnect(); // once ready, onContextState opens the capture
        }
    }

    // Asks the server something its main thread answers at once while it
    // runs; no answer within the wait limit: it has stopped or hung, and the
    // connection is dropped (every stream stops; the next use connects anew).
    void probeServer()
    {
        if (probe_ || !contextReady())
            return;
        probe_ = pa_context_get_server_info(context_, &PulseBackend::onProbeAnswered, this);
        if (probe_)
            restartIn(probeDeadline_, ServerWait::limit());
    }

    void endProbe()
    {
        pa_threaded_mainloop_get_api(loop_)->time_restart(probeDeadline_, nullptr);
        if (!probe_)
            return;
        pa_operation_cancel(probe_);
        pa_operation_unref(probe_);
        probe_ = nullptr;
    }

    static void onProbeAnswered(pa_context *, const pa_server_info *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        pa_threaded_mainloop_get_api(self->loop_)->time_restart(self->probeDeadline_, nullptr);
        pa_operation_unref(std::exchange(self->probe_, nullptr));
        self->lastAnswer_ = steady_clock::now();
        if (self->engine_.anyPlaying())
            self->armStallTimer(); // a device slow to start: wait on
    }

    static void onProbeUnanswered(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        self->endProbe();
        ServerWait::noteUnresponsive();
        self->dropContext();
    }

    void cork(bool paused)
    {
        if (pa_operation *op = pa_stream_cork(output_, paused ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        corked_ = paused;
    }

    static void dropStream(pa_stream *&stream)
    {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void dropOutput()
    {
        if (output_)
            engine_.outputLost();
        dropStream(output_);
        pa_threaded_mainloop_get_api(loop_)->defer_enable(renderEvent_, 0);
    }

    void dropInput() { dropStream(input_); }

    void dropContext()
    {
        if (captureFormat_)
            armCaptureWatch(ServerWait::retry); // to come back with the server
        endProbe();
        forgetProgramStreams();
        endSilence(); // no time goes on without a server
        dropInput();
        dropOutput();
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    // Renders the playing streams into the server's free buffer space, on the
    // backend's thread. Only stream audio is written, never silence: when the
    // last stream ends the output holds, so a stream started while the server
    // still plays what was written continues on the very next sample.
    void fill()
    {
        const auto started = steady_clock::now();
        std::size_t writable = pa_stream_writable_size(output_);
        while (engine_.anyPlaying() && writable != std::size_t(-1) && writable >= bytesPerFrame) {
            void *data = nullptr;
            std::size_t bytes = writable;
            if (pa_stream_begin_write(output_, &data, &bytes) < 0 || !data)
                break;
            const std::size_t frames = engine_.render(static_cast<std::int16_t *>(data), std::min(bytes, writable) / bytesPerFrame);
            // A drain may leave the server reading ahead of what was written
            // (PipeWire pads the last cycle): start where it reads, not behind.
            pa_stream_write(output_, data, frames * bytesPerFrame, nullptr, 0,
                            drained_ ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
            drained_ = false;
            writable -= frames * bytesPerFrame;
        }
        if (engine_.anyPlaying())
            armStallTimer();
        engine_.addWork(steady_clock::now() - started);
    }

    // A stream started: rendered at once, then the output resumes.
    static void onRenderNow(pa_mainloop_api *api, pa_defer_event *event, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        api->defer_enable(event, 0);
        if (!self->outputOpen())
            return;
        self->fill();
        if (self->corked_ && self->engine_.anyPlaying())
            self->cork(false);
    }

    // An output that asks for no audio for this long while a stream plays has
    // its server probed, so that no replay waits for a stopped or hung one
    // forever, nor gives up on a device slow to start.
    void armStallTimer() { restartIn(stallTimer_, stallLimit); }

    static void onStalled(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (self->engine_.anyPlaying())
            self->probeServer();
    }

    static void onWritable(pa_stream *, std::size_t, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        self->endProbe(); // asking for audio is answer enough
        self->fill();
    }

    static void onReadable(pa_stream *stream, std::size_t, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        const auto started = steady_clock::now();
        self->lastFragment_ = started;
        if (self->silent_)
            self->endSilence(); // the program's sound takes over
        const void *bytes = nullptr;
        std::size_t length = 0;
        while (pa_stream_peek(stream, &bytes, &length) == 0 && length > 0) {
            if (bytes)
                self->engine_.deliverCapture(bytes, length);
            else
                self->deliverSilence(length); // a hole: keep time true
            pa_stream_drop(stream);
        }
        if (self->finishing_) // that was the last block: ended once this callback is over
            self->restartIn(self->lastBlockDue_, 0us);
        self->engine_.addWork(steady_clock::now() - started);
    }

    // Delivered in parts from static memory: no heap on the audio thread.
    void deliverSilence(std::size_t length)
    {
        static constexpr std::uint8_t silence[4096] = {};
        for (; length > sizeof silence; length -= sizeof silence)
            engine_.deliverCapture(silence, sizeof silence);
        engine_.deliverCapture(silence, length);
    }

    static void onStreamState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (stream == self->output_ && !PA_STREAM_IS_GOOD(state))
            self->engine_.outputLost(); // no stream waits for an output that is gone
        if (stream == self->input_ && self->captureFormat_) {
            self->lastFragment_ = steady_clock::now(); // the stall clock starts with the stream
            self->armCaptureWatch(ServerWait::retry);
            // Ended alone, the server still there: the program's stream
            // ended or moved, and capture follows its next; or the named
            // input is gone (or was never there), and the default takes over at once.
            if (state == PA_STREAM_FAILED && self->contextReady() && !self->program_.empty()) {
                self->failedStream_ = std::exchange(self->followed_, PA_INVALID_INDEX);
                self->failedAt_ = steady_clock::now();
                self->dropInput(); // libpulse holds the stream until this callback returns
                self->recordSilence();
                self->lookForProgram();
            } else if (state == PA_STREAM_FAILED && self->contextReady() && !self->source_.empty() && !self->standingIn_) {
                self->standingIn_ = true;
                self->dropInput();
                self->openInput();
            }
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    static void onContextState(pa_context *context, void *data)
    {
        auto *self = static_cast<PulseBackend *>(data);
        if (context == self->context_ && self->contextReady()) {
            // A program's streams are followed as they come and go.
            if (pa_operation *op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                pa_operation_unref(op);
        }
        if (context == self->context_ && self->captureFormat_) {
            if (self->contextReady() && !self->input_)
                self->openInput(); // the server is back: capture goes on
            else if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
                self->endSilence(); // no time goes on without a server
                self->armCaptureWatch(ServerWait::retry);
            }
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    Engine &engine_;
    pa_threaded_mainloop *loop_;
    pa_context *context_ = nullptr;
    pa_stream *output_ = nullptr;
    pa_stream *input_ = nullptr;
    pa_time_event *stallTimer_ = nullptr;
    pa_time_event *captureWatch_ = nullptr;
    pa_time_event *probeDeadline_ = nullptr;
    pa_defer_event *renderEvent_ = nullptr; // enabled: render on the backend's thread
    pa_operation *probe_ = nullptr;         // the server asked whether it runs
    bool drained_ = false; // the output played out all it held; nothing written since
    bool corked_ = false;  // the output is paused
    unsigned discards_ = 0; // discardOutput calls so far
    std::optional<pa_sample_spec> captureFormat_; // the capture wanted, from startCapture to stopCapture
    std::string source_;      // the input named for capture; empty: the default
    bool standingIn_ = false; // the default records in place of the missing named input
    std::string program_;     // the program whose sound capture records in place of an input; empty: none
    std::uint32_t followed_ = PA_INVALID_INDEX;     // its playback stream that capture records, or connects to
    std::uint32_t failedStream_ = PA_INVALID_INDEX; // the last one whose monitor the server ended
    steady_clock::time_point failedAt_;
    pa_operation *programLook_ = nullptr; // a listing of the playback streams under way
    bool lookAgain_ = false;              // and another wanted after it
    StreamPick streamPick_;               // what that listing found so far
    pa_time_event *silenceTimer_ = nullptr;
    bool silent_ = false;                    // capture records silence for want of the program's stream
    steady_clock::time_point silenceStart_;
    std::uint64_t silenceFrames_ = 0;        // silence recorded since then
    bool finishing_ = false;  // capture ends with the next block (finishCapture)
    pa_time_event *lastBlockDue_ = nullptr;
    steady_clock::time_point lastFragment_; // or the capture's start
    steady_clock::time_point lastAnswer_;   // the server's last answer to a probe
    steady_clock::time_point connectStarted_;
    steady_clock::time_point inputStarted_;
    steady_clock::time_point lastFailure_;
};

} // namespace

std::unique_ptr<Backend> makeBackend(Engine &engine)
{
    return std::make_unique<PulseBackend>(engine);
}

} // namespace ruvo::bass
