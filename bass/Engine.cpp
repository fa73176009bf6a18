// The audio engine behind Bass.h: stream handles, mixing, capture dispatch and
// load measurement; the sound server is reached through the Backend.
#include "Engine.h"

#include "WaveImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace ruvo::bass {
namespace {

// Handles: a recording channel has the top bit set; a stream carries its slot
// (1-based, low 16 bits) and a generation (bits 16..30), so a freed or forged
// handle names nothing.
constexpr DWORD recordBit = 0x8000'0000u;
constexpr DWORD generationMask = 0x7FFFu;

DWORD streamHandle(std::size_t slot, std::uint32_t generation)
{
    return (generation & generationMask) << 16 | DWORD(slot + 1);
}

std::int16_t sampleAt(const std::uint8_t *p)
{
    return std::int16_t(p[0] | p[1] << 8);
}

} // namespace

struct Engine::Stream {
    WaveImage image;
    DWORD handle;
    std::size_t position = 0;         // next frame to render
    std::atomic<bool> playing{false}; // read without the lock by waiters
    SYNCPROC *endProc = nullptr;      // BASS_SYNC_END
    void *endUser = nullptr;
};

Engine::Engine() = default;

Engine::~Engine()
{
    free();
}

BOOL Engine::init(int device, DWORD freq)
{
    if (device != 1 || freq == 0)
        return device == 0 ? TRUE : FALSE; // 0 = no sound wanted
    if (!backend_)
        backend_ = makeBackend(*this);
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
    if (!backend_)
        backend_ = makeBackend(*this);
    recordSource_ = source ? source : "";
    recordInited_ = true;
    if (recordHandle_.load() != 0)
        backend_->moveCapture(recordSource_);
    return TRUE;
}

DWORD Engine::recordGetDevice() const
{
    if (!backend_ || !recordInited_)
        return DWORD(-1);
    if (recordSource_.empty())
        return 0;
    BackendLock lock(*backend_);
    return backend_->standingIn() ? 0 : 1;
}

DWORD Engine::recordGetSource() const
{
    if (!backend_ || recordHandle_.load() == 0)
        return DWORD(-1);
    BackendLock lock(*backend_);
    return backend_->captureSource().value_or(DWORD(-1));
}

HRECORD Engine::recordStart(DWORD freq, DWORD chans, RECORDPROC proc, DWORD user)
{
    if (!backend_ || !recordInited_ || !proc || freq == 0 || chans < 1 || chans > 2)
        return 0;
    channelStop(recordHandle_.load());
    {
        BackendLock lock(*backend_);
        recordProc_ = proc;
        recordUser_ = user;
        recordHandle_ = recordBit | nextGeneration_++;
    }
    backend_->startCapture(freq, chans, recordSource_); // when not yet: it stalls until a server answers
    return recordHandle_.load();
}

BOOL Engine::channelStop(DWORD handle)
{
    if (!backend_ || handle == 0)
        return FALSE;
    if (handle & recordBit) {
        if (handle != recordHandle_.load())
            return FALSE;
        backend_->stopCapture();
        BackendLock lock(*backend_);
        recordProc_ = nullptr;
        recordHandle_ = 0;
        return TRUE;
    }
    BackendLock lock(*backend_);
    Stream *stream = findStream(handle);
    if (!stream)
        return FALSE;
    stream->playing = false;
    signalStopped();
    return TRUE;
}

HSTREAM Engine::streamCreate(const void *image, QWORD length)
{
    if (!backend_ || length > std::numeric_limits<std::size_t>::max())
        return 0;
    const std::optional<WaveImage> wave = readWaveImage(image, std::size_t(length));
    if (!wave || wave->rate != outputRate_)
        return 0; // no resampling: Ruvo's images are made at the output rate
    if (!backend_->openOutput(outputRate_)) // reconnects after a lost server
        return 0;
    BackendLock lock(*backend_);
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
    if (!backend_ || type != BASS_SYNC_END || !proc)
        return 0;
    BackendLock lock(*backend_);
    Stream *stream = findStream(handle);
    if (!stream)
        return 0;
    stream->endProc = proc;
    stream->endUser = user;
    return handle;
}

BOOL Engine::channelPlay(DWORD handle, BOOL restart)
{
    if (!backend_)
        return FALSE;
    BackendLock lock(*backend_);
    Stream *stream = findStream(handle);
    if (!stream || !backend_->outputOpen())
        return FALSE;
    if (restart)
        stream->position = 0;
    stream->playing = stream->position < stream->image.frames;
    if (stream->playing)
        backend_->renderNow(); // continue right behind whatever ended last
    else
        signalStopped();
    return TRUE;
}

DWORD Engine::channelIsActive(DWORD handle) const
{
    if (handle & recordBit) {
        if (handle != recordHandle_.load() || !backend_)
            return BASS_ACTIVE_STOPPED;
        BackendLock lock(*backend_);
        if (!recordProc_)
            return BASS_ACTIVE_STOPPED; // the callback ended it
        return backend_->capturing() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STALLED;
    }
    return isPlaying(handle) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
}

BOOL Engine::channelWaitStopped(DWORD handle, DWORD timeoutMs)
{
    std::unique_lock lock(stoppedMutex_);
    stoppedSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !isPlaying(handle); });
    return isPlaying(handle) ? FALSE : TRUE;
}

BOOL Engine::waitOutputHeard(DWORD timeoutMs)
{
    if (!backend_)
        return TRUE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::chrono::microseconds left{0};
    bool drained = false;
    {
        BackendLock lock(*backend_);
        drained = backend_->drain(std::chrono::milliseconds(timeoutMs));
        if (drained)
            left = backend_->deviceLatency();
    }
    // The server has taken it all; the device plays the rest at a known pace.
    const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::min(left, remaining));
    BackendLock lock(*backend_);
    if (drained)
        backend_->pauseOutput(); // heard: the device may sleep
    else
        backend_->discardOutput(); // given up on: no old tail ahead of the next replay
    return drained && left <= remaining ? TRUE : FALSE;
}

BOOL Engine::streamFree(HSTREAM handle)
{
    if (!backend_)
        return FALSE;
    BackendLock lock(*backend_);
    const Stream *stream = findStream(handle);
    if (!stream)
        return FALSE;
    const bool wasPlaying = stream->playing;
    streams_[(handle & 0xFFFFu) - 1].reset();
    if (wasPlaying)
        signalStopped();
    return TRUE;
}

float Engine::cpu() const
{
    return load_.load(std::memory_order_relaxed);
}

BOOL Engine::stop()
{
    if (!backend_)
        return FALSE;
    BackendLock lock(*backend_);
    stopAllStreams();
    backend_->discardOutput();
    return TRUE;
}

BOOL Engine::recordFree()
{
    if (!backend_ || !recordInited_)
        return FALSE;
    channelStop(recordHandle_.load());
    recordInited_ = false;
    return TRUE;
}

BOOL Engine::free()
{
    if (!backend_)
        return FALSE;
    recordFree();
    stop();
    backend_.reset(); // closes the connection and joins the backend's thread
    for (auto &stream : streams_)
        stream.reset();
    outputRate_ = 0;
    load_ = 0.0f;
    return TRUE;
}

std::size_t Engine::render(std::int16_t *out, std::size_t frames)
{
    std::size_t rendered = 0; // frames up to the end of the longest stream
    bool anyStopped = false;
    std::fill(out, out + frames * outputChannels, std::int16_t(0));
    for (auto &stream : streams_) {
        if (!stream || !stream->playing.load(std::memory_order_relaxed))
            continue;
        const WaveImage &image = stream->image;
        const std::size_t count = std::min(frames, image.frames - stream->position);
        const std::uint8_t *src = image.samples + stream->position * image.channels * 2;
        for (std::size_t f = 0; f < count; ++f) {
            const std::int16_t left = sampleAt(src);
            const std::int16_t right = image.channels == 2 ? sampleAt(src + 2) : left;
            src += image.channels * 2;
            std::int16_t *dst = out + f * outputChannels;
            dst[0] = std::int16_t(std::clamp(dst[0] + left, -32768, 32767));
            dst[1] = std::int16_t(std::clamp(dst[1] + right, -32768, 32767));
        }
        stream->position += count;
        rendered = std::max(rendered, count);
        if (stream->position == image.frames) {
            stream->playing = false;
            anyStopped = true;
            if (stream->endProc)
                stream->endProc(stream->handle, stream->handle, 0, stream->endUser);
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
    return std::any_of(streams_.begin(), streams_.end(),
                       [](const auto &stream) { return stream && stream->playing.load(std::memory_order_relaxed); });
}

void Engine::deliverCapture(const void *data, std::size_t bytes)
{
    if (!recordProc_)
        return;
    const HRECORD handle = recordHandle_.load(std::memory_order_relaxed);
    if (recordProc_(handle, data, DWORD(bytes), recordUser_) == FALSE)
        recordProc_ = nullptr; // the callback asked to stop: deliver nothing more
}

void Engine::outputLost()
{
    stopAllStreams();
}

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

Engine::Stream *Engine::findStream(DWORD handle) const
{
    if (handle & recordBit)
        return nullptr;
    const std::size_t slot = (handle & 0xFFFFu);
    if (slot == 0 || slot > maxStreams)
        return nullptr;
    Stream *stream = streams_[slot - 1].get();
    return stream && stream->handle == handle ? stream : nullptr;
}

bool Engine::isPlaying(DWORD handle) const
{
    // Only the UI thread creates and frees streams, and it is the one asking.
    const Stream *stream = findStream(handle);
    return stream && stream->playing.load(std::memory_order_acquire);
}

void Engine::stopAllStreams()
{
    for (auto &stream : streams_)
        if (stream)
            stream->playing = false;
    signalStopped();
}

void Engine::signalStopped()
{
    {
        std::lock_guard lock(stoppedMutex_); // no waiter misses the change
    }
    stoppedSignal_.notify_all();
}

} // namespace ruvo::bass

// ---------------------------------------------------------------------------
// The library's entry points.

namespace {
ruvo::bass::Engine &engine()
{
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

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD)
{
    if (mem == FALSE || offset > length)
        return 0; // streams are made from memory only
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
