// The audio engine behind Bass.h: stream handles, mixing, capture dispatch and
// load measurement; the sound server is reached through the Backend.
#include "Engine.h"

#include "WaveImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace ruvo::bass {
namespace {

// Handles: a recording channel has the top bit set; a stream carries its slot
// (1-based, low 16 bits) and a generation (bits 16..30), so a freed or forged
// handle names nothing.
constexpr DWORD recordBit = 0x8000'0000u;
// Fifteen bits keep the generation clear of recordBit, so a stream handle cannot pass for a
// recording one.
constexpr DWORD generationMask = 0x7FFFu;

// Slot 0 with generation 1 gives 0x00010001. Adding 1 to the slot keeps the handle non-zero even
// when the masked generation wraps to 0, since 0 means failure to callers.
DWORD streamHandle(std::size_t slot, std::uint32_t generation)
{
    return (generation & generationMask) << 16 | DWORD(slot + 1);
}

// Joins two little-endian bytes, so the samples need no alignment: FE FF becomes 0xFFFE, which is
// -2.
std::int16_t sampleAt(const std::uint8_t *p)
{
    return std::int16_t(p[0] | p[1] << 8);
}

} // namespace

struct Engine::Stream {
    struct Sync {
        HSYNC handle;
        SYNCPROC *proc;
        void *user;
    };
    WaveImage image;
    // Kept whole, generation included: findStream compares it to refuse handles from an earlier
    // use of the slot.
    DWORD handle;
    std::size_t position = 0; // next frame to render
    // Called in the order added and kept afterwards, so a stream played again calls them again.
    std::vector<Sync> endSyncs;
};

// backend_ is the first member, so the rest of the engine is not constructed yet: makeBackend may
// keep the reference but must not call through it.
Engine::Engine() : backend_(makeBackend(*this)) {}

Engine::~Engine()
{
    // Closes the connection while the streams and mutexes still exist. backend_ is destroyed last,
    // and by then has no output left to report as lost.
    free();
}

BOOL Engine::init(int device, DWORD freq)
{
    if (device != 1 || freq == 0)
        return device == 0 ? TRUE : FALSE; // 0 = no sound wanted
    // Stored before opening and kept if that fails, so streamCreate can try the output again at
    // this rate.
    outputRate_ = freq;
    return backend_->openOutput(freq) ? TRUE : FALSE;
}

BOOL Engine::recordInit(int device)
{
    if (device != 0)
        return FALSE;
    return recordInitSource(nullptr);
}

BOOL Engine::recordInitSource(const char *source)
{
    BackendLock lock(*backend_);
    recordInited_ = true;
    // Null and the empty string both choose the default input.
    recordDevice_ = source && *source ? 1 : 0;
    backend_->chooseInput(recordDevice_ == 1 ? source : "");
    return TRUE;
}

BOOL Engine::recordInitProgram(const char *program)
{
    // Unlike a source, a program has no default: an empty name is refused and the earlier choice
    // stands.
    if (!program || !*program)
        return FALSE;
    BackendLock lock(*backend_);
    recordInited_ = true;
    recordDevice_ = 2;
    backend_->chooseProgram(program);
    return TRUE;
}

DWORD Engine::recordGetDevice() const
{
    BackendLock lock(*backend_);
    if (!recordInited_)
        return DWORD(-1);
    // Asked first, because recordDevice_ still says 1 while the default input stands in for the
    // named one.
    if (backend_->standingIn())
        return 0;
    return backend_->waitingForProgram() ? BASS_RECORD_SILENCE : recordDevice_;
}

DWORD Engine::recordGetSource() const
{
    if (recordHandle_.load() == 0)
        return DWORD(-1);
    BackendLock lock(*backend_);
    return backend_->captureSource().value_or(DWORD(-1));
}

// Replaces any running capture. recordMutex_ is held throughout and taken before the backend's
// lock, an order the other capture operations share; reversing it in one of them could deadlock.
HRECORD Engine::recordStart(DWORD freq, DWORD chans, RECORDPROC proc, DWORD user)
{
    if (!proc || freq == 0 || chans < 1 || chans > 2)
        return 0;
    const std::lock_guard record(recordMutex_);
    {
        // Released again at the end of this block, because stopCapture and startCapture wait for
        // the server and must be called without it.
        BackendLock lock(*backend_);
        if (!recordInited_)
            return 0;
    }
    // Waits for the old capture's last block, which would otherwise reach the new callback.
    stopCapture();
    {
        BackendLock lock(*backend_);
        // Callback and handle are in place before capture starts, since the first block may arrive
        // before startCapture returns.
        recordProc_ = proc;
        recordUser_ = user;
        recordHandle_ = recordBit | nextGeneration_++;
    }
    backend_->startCapture(freq, chans); // when not yet: it stalls until a server answers
    return recordHandle_.load();
}

BOOL Engine::channelStop(DWORD handle)
{
    if (handle == 0)
        return FALSE;
    if (handle & recordBit) {
        const std::lock_guard record(recordMutex_);
        // A stale handle must not stop the capture that has since replaced it.
        if (handle != recordHandle_.load())
            return FALSE;
        stopCapture();
        return TRUE;
    }
    BackendLock lock(*backend_);
    if (!findStream(handle))
        return FALSE;
    // The position stays, so channelPlay without restart resumes here. Audio already written to
    // the output still plays; end syncs are not called.
    playing_[*slotOf(handle)] = 0;
    signalStopped();
    return TRUE;
}

// The counterpart of channelStop that does not wait: the handle stays valid until the backend has
// delivered the last block and calls captureEnded.
BOOL Engine::recordEnd(HRECORD handle)
{
    if (!(handle & recordBit))
        return FALSE;
    const std::lock_guard record(recordMutex_);
    BackendLock lock(*backend_);
    if (handle != recordHandle_.load())
        return FALSE;
    backend_->finishCapture();
    return TRUE;
}

HSTREAM Engine::streamCreate(const void *image, QWORD length)
{
    // QWORD can be wider than size_t; without this check the cast below would cut the length
    // short.
    if (length > std::numeric_limits<std::size_t>::max())
        return 0;
    const std::optional<WaveImage> wave = readWaveImage(image, std::size_t(length));
    if (!wave || wave->rate != outputRate_)
        return 0; // no resampling: Ruvo's images are made at the output rate
    // Called before taking the lock, as it may wait for the server.
    if (!backend_->openOutput(outputRate_)) // reconnects after a lost server
        return 0;
    BackendLock lock(*backend_);
    // Takes the first free slot; with all 64 in use the result is 0.
    for (std::size_t slot = 0; slot < maxStreams; ++slot) {
        if (streams_[slot])
            continue;
        auto stream = std::make_unique<Stream>();
        stream->image = *wave;
        stream->handle = streamHandle(slot, nextGeneration_++);
        streams_[slot] = std::move(stream);
        return streams_[slot]->handle;
    }
    return 0;
}

HSYNC Engine::channelSetSync(DWORD handle, DWORD type, SYNCPROC *proc, void *user)
{
    if (type != BASS_SYNC_END || !proc)
        return 0;
    BackendLock lock(*backend_);
    Stream *stream = findStream(handle);
    if (!stream)
        return 0;
    if (++lastSync_ == 0) // 0 is failure
        ++lastSync_;
    stream->endSyncs.push_back({lastSync_, proc, user});
    return lastSync_;
}

BOOL Engine::channelPlay(DWORD handle, BOOL restart)
{
    BackendLock lock(*backend_);
    Stream *stream = findStream(handle);
    if (!stream || !backend_->outputOpen())
        return FALSE;
    if (restart)
        stream->position = 0;
    if (stream->position < stream->image.frames) {
        // Stores the handle rather than a flag, so isPlaying can tell one generation from another
        // without the lock.
        playing_[*slotOf(handle)] = handle;
        backend_->renderNow(); // continue right behind whatever ended last
    } else {
        playing_[*slotOf(handle)] = 0;
        // Here the end syncs run on the caller's thread, whereas render calls them on the
        // backend's.
        reachEnd(*stream); // nothing to render: it ends here
        signalStopped();
    }
    return TRUE;
}

DWORD Engine::channelIsActive(DWORD handle) const
{
    if (handle & recordBit) {
        if (handle != recordHandle_.load())
            return BASS_ACTIVE_STOPPED;
        BackendLock lock(*backend_);
        // Checked again under the lock, as the capture may have ended since. A null recordProc_
        // with the handle still set means that the callback returned FALSE.
        if (!recordProc_ || handle != recordHandle_.load())
            return BASS_ACTIVE_STOPPED; // the callback ended it
        return backend_->capturing() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STALLED;
    }
    return isPlaying(handle) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
}

BOOL Engine::channelWaitStopped(DWORD handle, DWORD timeoutMs)
{
    std::unique_lock lock(stoppedMutex_);
    // The predicate reads atomics alone. signalStopped takes stoppedMutex_ with the backend's lock
    // held, so taking that lock here would reverse the order and could deadlock.
    stoppedSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !isActive(handle); });
    return isActive(handle) ? FALSE : TRUE;
}

// Waits in two stages, the server's drain and then the device's latency, within one deadline. With
// a timeout of 2000 ms, a drain confirmed at 600 and a latency of 180 give TRUE at 780; a latency
// of 1500 would end at 2100, so it gives up at 2000 and returns FALSE.
BOOL Engine::waitOutputHeard(DWORD timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    std::uint64_t stops = 0;
    microseconds left{0};
    bool drained = false;
    {
        BackendLock lock(*backend_);
        {
            const std::lock_guard stopped(stoppedMutex_);
            // Remembered before the drain, which releases the backend's lock while it waits and so
            // lets stop() in.
            stops = stops_;
        }
        drained = backend_->drain(milliseconds(timeoutMs)); // a stop ends it
        if (drained)
            left = backend_->deviceLatency(duration_cast<microseconds>(deadline - steady_clock::now()));
    }
    // The server has taken it all; the device plays the rest at a known pace.
    const auto heard = steady_clock::now() + left;
    {
        std::unique_lock lock(stoppedMutex_);
        // Without a confirmed drain `left` is 0 and this ends at once.
        stoppedSignal_.wait_until(lock, std::min(heard, deadline), [&] { return stops_ != stops; });
    }
    BackendLock lock(*backend_);
    {
        const std::lock_guard stopped(stoppedMutex_);
        // stop() counts while holding the backend's lock, which is held here too, so no stop can
        // slip in between this check and the pause below.
        if (stops_ != stops)
            return FALSE; // stopped meanwhile: silent already, and the output may be another's by now
    }
    if (drained)
        backend_->pauseOutput(); // heard: the device may sleep
    else
        backend_->discardOutput(); // given up on: no old tail ahead of the next replay
    return drained && heard <= deadline ? TRUE : FALSE;
}

BOOL Engine::streamFree(HSTREAM handle)
{
    BackendLock lock(*backend_);
    if (!findStream(handle))
        return FALSE;
    const std::size_t slot = *slotOf(handle);
    // Read before the slot is cleared: waiters need waking if the stream was playing. Its end
    // syncs are not called.
    const bool wasPlaying = playing_[slot] != 0;
    playing_[slot] = 0;
    streams_[slot].reset();
    if (wasPlaying)
        signalStopped();
    return TRUE;
}

float Engine::cpu() const
{
    // Percentage from the last completed window; it stays until addWork closes another.
    return load_.load(std::memory_order_relaxed);
}

BOOL Engine::stop()
{
    BackendLock lock(*backend_);
    // Streams stop before the output is discarded, so nothing is rendered into the emptied buffer.
    // The lock is held until the stop is counted, as waitOutputHeard relies on that.
    stopAllStreams();
    backend_->discardOutput();
    {
        const std::lock_guard stopped(stoppedMutex_);
        ++stops_;
    }
    stoppedSignal_.notify_all();
    return outputRate_ != 0 ? TRUE : FALSE;
}

BOOL Engine::recordFree()
{
    const std::lock_guard record(recordMutex_);
    // Comes before the lock, because it waits for the last block.
    stopCapture();
    BackendLock lock(*backend_);
    const bool wasInited = recordInited_;
    recordInited_ = false;
    return wasInited ? TRUE : FALSE;
}

BOOL Engine::free()
{
    recordFree();
    stop();
    {
        BackendLock lock(*backend_);
        for (std::size_t slot = 0; slot < maxStreams; ++slot) {
            playing_[slot] = 0;
            streams_[slot].reset();
        }
        // A zero start tells addWork that no window has begun.
        loadWindowStart_ = {};
        loadBusy_ = {};
        load_ = 0.0f;
    }
    backend_->close();
    // The exchange lets one of several simultaneous callers get TRUE; a repeated call gets FALSE.
    return outputRate_.exchange(0) != 0 ? TRUE : FALSE;
}

std::size_t Engine::render(std::int16_t *out, std::size_t frames)
{
    std::size_t rendered = 0; // frames up to the end of the longest stream
    bool anyStopped = false;
    // Streams are added onto the buffer, so it must start as silence.
    std::fill(out, out + frames * outputChannels, std::int16_t(0));
    for (std::size_t slot = 0; slot < maxStreams; ++slot) {
        Stream *stream = streams_[slot].get();
        if (!stream || playing_[slot].load(std::memory_order_relaxed) == 0)
            continue;
        const WaveImage &image = stream->image;
        // Position never passes the image's end, so the subtraction cannot wrap. With 480 frames
        // wanted and 100 left, count is 100.
        const std::size_t count = std::min(frames, image.frames - stream->position);
        const std::uint8_t *src = image.samples + stream->position * image.channels * 2;
        for (std::size_t f = 0; f < count; ++f) {
            const std::int16_t left = sampleAt(src);
            const std::int16_t right = image.channels == 2 ? sampleAt(src + 2) : left;
            src += image.channels * 2;
            std::int16_t *dst = out + f * outputChannels;
            // Summed as int, then clamped after each stream: 30000 + 10000 gives 32767, and a
            // third stream's -5000 then gives 27767.
            dst[0] = std::int16_t(std::clamp(dst[0] + left, -32768, 32767));
            dst[1] = std::int16_t(std::clamp(dst[1] + right, -32768, 32767));
        }
        stream->position += count;
        rendered = std::max(rendered, count);
        if (stream->position == image.frames) {
            // Cleared before the syncs run, so one that calls channelIsActive already sees the
            // stream stopped.
            playing_[slot] = 0;
            reachEnd(*stream);
            anyStopped = true;
        }
    }
    if (anyPlaying())
        rendered = frames; // another stream plays on: the buffer is full length
    if (anyStopped)
        signalStopped();
    return rendered;
}

bool Engine::anyPlaying() const
{
    return std::any_of(playing_.begin(), playing_.end(),
                       [](const auto &handle) { return handle.load(std::memory_order_relaxed) != 0; });
}

void Engine::deliverCapture(const void *data, std::size_t bytes)
{
    // Once the callback has returned FALSE, blocks are dropped here while the input stays open;
    // the handle remains valid for channelStop or recordEnd to close it.
    if (!recordProc_)
        return;
    const HRECORD handle = recordHandle_.load(std::memory_order_relaxed);
    if (recordProc_(handle, data, DWORD(bytes), recordUser_) == FALSE)
        recordProc_ = nullptr; // the callback asked to stop: deliver nothing more
}

// Can run twice for one capture, from the backend and then from stopCapture; the second call
// changes nothing.
void Engine::captureEnded()
{
    recordProc_ = nullptr;
    recordHandle_ = 0;
    signalStopped();
}

void Engine::outputLost()
{
    stopAllStreams();
}

// Closes a window on the first call at least 500 ms after it began: 25 ms of work in 500 ms gives
// 5.0. Idle time before that call counts too, so 10 ms over 2 s gives 0.5.
void Engine::addWork(std::chrono::steady_clock::duration busy)
{
    using namespace std::chrono;
    constexpr auto window = milliseconds(500);
    const auto now = steady_clock::now();
    if (loadWindowStart_ == steady_clock::time_point{})
        loadWindowStart_ = now;
    loadBusy_ += busy;
    const auto elapsed = now - loadWindowStart_;
    if (elapsed >= window) {
        load_.store(float(100.0 * duration<double>(loadBusy_).count() / duration<double>(elapsed).count()),
                    std::memory_order_relaxed);
        loadWindowStart_ = now;
        loadBusy_ = {};
    }
}

// Checks the slot number but not the generation: 0x00030002 names slot 1, while 0x00030041 is
// number 65, beyond the 64 slots.
std::optional<std::size_t> Engine::slotOf(DWORD handle)
{
    const std::size_t number = handle & 0xFFFFu;
    if (handle & recordBit || number == 0 || number > maxStreams)
        return std::nullopt;
    return number - 1;
}

// Needs the backend's lock, as does using the result: streamFree may otherwise destroy the stream.
Engine::Stream *Engine::findStream(DWORD handle) const
{
    const auto slot = slotOf(handle);
    Stream *stream = slot ? streams_[*slot].get() : nullptr;
    return stream && stream->handle == handle ? stream : nullptr;
}

bool Engine::isPlaying(DWORD handle) const
{
    // The handle carries its generation: a freed or forged one never matches.
    const auto slot = slotOf(handle);
    // An idle slot holds 0, but handle 0 has no slot and so never counts as playing.
    return slot && playing_[*slot].load(std::memory_order_acquire) == handle;
}

bool Engine::isActive(DWORD handle) const
{
    if (handle & recordBit)
        return handle == recordHandle_.load(std::memory_order_acquire);
    return isPlaying(handle);
}

// Runs with the backend's lock held, in render on its own thread, where libpulse forbids taking
// that lock: a sync must be brief and must not call operations that lock.
void Engine::reachEnd(const Stream &stream)
{
    for (const Stream::Sync &sync : stream.endSyncs)
        sync.proc(sync.handle, stream.handle, 0, sync.user);
}

void Engine::stopAllStreams()
{
    for (auto &handle : playing_)
        handle = 0;
    signalStopped();
}

void Engine::signalStopped()
{
    {
        // A waiter holds this mutex from testing its predicate until it sleeps. Passing through it
        // after the state has changed means that the waiter either saw the change or is asleep to
        // be notified.
        std::lock_guard lock(stoppedMutex_); // no waiter misses the change
    }
    stoppedSignal_.notify_all();
}

// Call with recordMutex_ held and the backend's lock free.
void Engine::stopCapture()
{
    if (recordHandle_.load() == 0)
        return;
    backend_->stopCapture();
    BackendLock lock(*backend_);
    // Needed when the last block did not come in time: the backend then gives up without calling
    // this itself.
    captureEnded();
}

} // namespace ruvo::bass

// ---------------------------------------------------------------------------
// The library's entry points.

namespace {
ruvo::bass::Engine &engine()
{
    // Built on the first call to any entry point, safely across threads, and destroyed at exit,
    // which frees the audio.
    static ruvo::bass::Engine instance;
    return instance;
}
} // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD, void *, const void *)
{
    return engine().init(device, freq);
}

BOOL BASS_RecordInit(int device)
{
    return engine().recordInit(device);
}

BOOL BASS_RecordInitSource(const char *source)
{
    return engine().recordInitSource(source);
}

BOOL BASS_RecordInitProgram(const char *program)
{
    return engine().recordInitProgram(program);
}

DWORD BASS_RecordGetDevice()
{
    return engine().recordGetDevice();
}

DWORD BASS_RecordGetSource()
{
    return engine().recordGetSource();
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD, RECORDPROC proc, DWORD user)
{
    return engine().recordStart(freq, chans, proc, user);
}

BOOL BASS_ChannelStop(DWORD handle)
{
    return engine().channelStop(handle);
}

BOOL BASS_RecordEnd(HRECORD handle)
{
    return engine().recordEnd(handle);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD)
{
    if (mem == FALSE || offset > length)
        return 0; // streams are made from memory only
    // length counts from the start of `file`, offset included: offset 44 and length 1044 pass on
    // 1000 bytes.
    return engine().streamCreate(static_cast<const std::uint8_t *>(file) + offset, length - offset);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC *proc, void *user)
{
    return engine().channelSetSync(handle, type, proc, user);
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    return engine().channelPlay(handle, restart);
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    return engine().channelIsActive(handle);
}

BOOL BASS_ChannelWaitStopped(DWORD handle, DWORD timeoutMs)
{
    return engine().channelWaitStopped(handle, timeoutMs);
}

BOOL BASS_WaitOutputHeard(DWORD timeoutMs)
{
    return engine().waitOutputHeard(timeoutMs);
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    return engine().streamFree(handle);
}

float BASS_GetCPU()
{
    return engine().cpu();
}

BOOL BASS_Stop()
{
    return engine().stop();
}

BOOL BASS_RecordFree()
{
    return engine().recordFree();
}

BOOL BASS_Free()
{
    return engine().free();
}
