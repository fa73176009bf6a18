// The audio engine behind Bass.h: stream handles, mixing, capture dispatch and
// load measurement, independent of the sound server that carries the audio.
#pragma once

#include "Bass.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ruvo::bass {

inline constexpr unsigned outputChannels = 2;
inline constexpr std::size_t bytesPerFrame = outputChannels * sizeof(std::int16_t);

class Engine;

// A sound-server connection as the engine needs it. The backend calls the
// engine (render, deliverCapture, outputLost) on its own thread while holding
// the lock it hands out; the engine takes that lock for every change of state.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The next four are called without the lock held.
    // Opens the default output stream at `rate` Hz stereo unless it is open,
    // (re)connecting to the server first when needed, or joins an opening
    // under way. Bounded in time; false when it failed.
    virtual bool openOutput(unsigned rate) = 0;
    // Opens the chosen input (chooseInput) for capture at `rate` Hz,
    // `channels` channels of 16-bit samples; the default input stands in for
    // a named one that is missing. Bounded in time; false when it does not
    // capture yet, in which case it keeps trying, as after the server went
    // away, until stopCapture.
    virtual bool startCapture(unsigned rate, unsigned channels) = 0;
    // Ends capture once the block under way, the audio up to now, has been
    // delivered (finishCapture), waiting for it; once it returns,
    // deliverCapture is not called again.
    virtual void stopCapture() = 0;
    // Ends capture and output and closes the connection.
    virtual void close() = 0;
    // The rest are called with the lock held, and do not wait for the server.
    // Has capture end once the block under way, the audio up to now, has
    // been delivered, without waiting for it; then calls captureEnded. At
    // once when it does not capture.
    virtual void finishCapture() = 0;
    // The input capture records from, by its server name (empty: the default
    // input); a capture under way moves to it at once.
    virtual void chooseInput(const std::string &source) = 0;
    // Or the program whose sound capture records, by its application name
    // (see BASS_RecordInitProgram); a capture under way moves to it at once.
    virtual void chooseProgram(const std::string &program) = 0;
    // False while a started capture waits for its server to come back.
    virtual bool capturing() = 0;
    // True while capture records from the default input in place of a named one.
    virtual bool standingIn() = 0;
    // True while capture records silence for want of the chosen program's stream.
    virtual bool waitingForProgram() = 0;
    // The server's index of the input capture records from; none while it does not capture.
    virtual std::optional<std::uint32_t> captureSource() = 0;
    virtual bool outputOpen() = 0;
    // Has the output rendered on the backend's thread now rather than at the
    // next request, resuming a paused output.
    virtual void renderNow() = 0;
    // Pauses the output while nothing plays, so that the device may sleep.
    virtual void pauseOutput() = 0;
    // Drops what the server holds of the output and pauses it: silence at
    // once rather than after the output's latency. A drain under way ends
    // unconfirmed.
    virtual void discardOutput() = 0;
    // Has the server play out all it holds, waiting at most `timeout` for it
    // to confirm (the lock released meanwhile); true when it did (or there is
    // no output).
    virtual bool drain(std::chrono::microseconds timeout) = 0;
    // How long the device takes to play what the server has handed it, as
    // the server tells when asked, waiting at most `timeout` for its answer
    // (the lock released meanwhile); 0 when it does not answer in time.
    virtual std::chrono::microseconds deviceLatency(std::chrono::microseconds timeout) = 0;
};

// The one backend this build has.
std::unique_ptr<Backend> makeBackend(Engine &engine);

// Holds the backend's lock for a scope.
class BackendLock {
public:
    explicit BackendLock(Backend &backend) : backend_(backend) { backend_.lock(); }
    ~BackendLock() { backend_.unlock(); }
    BackendLock(const BackendLock &) = delete;
    BackendLock &operator=(const BackendLock &) = delete;

private:
    Backend &backend_;
};

// Threads: every operation may be called from any thread, also at the same
// time as others. State is guarded by the backend's lock, which no operation
// holds while it waits for the server; what is read without it (whether a
// stream plays, the capture handle, the load figure) is atomic. Capture is
// started and stopped by one caller at a time (recordMutex_).
class Engine {
public:
    Engine();
    ~Engine();

    // Bass.h, one to one (see there).
    BOOL init(int device, DWORD freq);
    BOOL recordInit(int device);
    BOOL recordInitSource(const char *source);
    BOOL recordInitProgram(const char *program);
    DWORD recordGetDevice() const;
    DWORD recordGetSource() const;
    HRECORD recordStart(DWORD freq, DWORD chans, RECORDPROC proc, DWORD user);
    BOOL channelStop(DWORD handle);
    BOOL recordEnd(HRECORD handle);
    HSTREAM streamCreate(const void *image, QWORD length);
    HSYNC channelSetSync(DWORD handle, DWORD type, SYNCPROC *proc, void *user);
    BOOL channelPlay(DWORD handle, BOOL restart);
    DWORD channelIsActive(DWORD handle) const;
    BOOL channelWaitStopped(DWORD handle, DWORD timeoutMs);
    BOOL waitOutputHeard(DWORD timeoutMs);
    BOOL streamFree(HSTREAM handle);
    float cpu() const;
    BOOL stop();
    BOOL recordFree();
    BOOL free();

    // Called by the backend with its lock held.
    // Mixes the playing streams into `out` (interleaved stereo, `frames`
    // frames). Returns how many frames hold audio: fewer than `frames` when
    // the last playing stream ends inside the buffer, so that the output can
    // stop right after its final sample and a stream started next continues
    // on the very next one. A stream that ends here has its end syncs called.
    std::size_t render(std::int16_t *out, std::size_t frames);
    bool anyPlaying() const;
    void deliverCapture(const void *data, std::size_t bytes);
    // Capture has delivered its last block: the channel is stopped.
    void captureEnded();
    // The output is gone (server lost): every stream stops.
    void outputLost();
    // Time spent in render/deliverCapture, for the load figure.
    void addWork(std::chrono::steady_clock::duration busy);

private:
    struct Stream;
    static constexpr std::size_t maxStreams = 64;

    // The slot a stream handle names, if it names one.
    static std::optional<std::size_t> slotOf(DWORD handle);
    Stream *findStream(DWORD handle) const;
    bool isPlaying(DWORD handle) const;
    // A stream playing, or a recording channel not yet stopped.
    bool isActive(DWORD handle) const;
    void reachEnd(const Stream &stream);
    void stopAllStreams();
    void signalStopped();
    void stopCapture();

    const std::unique_ptr<Backend> backend_;
    std::atomic<DWORD> outputRate_{0};
    std::array<std::unique_ptr<Stream>, maxStreams> streams_;
    // The handle of the stream playing in each slot, 0 while it plays none:
    // written with the lock held, read by waiters without it.
    std::array<std::atomic<DWORD>, maxStreams> playing_{};
    std::atomic<std::uint32_t> nextGeneration_{1};
    HSYNC lastSync_ = 0;

    // Capture: one channel at a time.
    std::mutex recordMutex_; // held by a start, stop or release of capture
    std::atomic<HRECORD> recordHandle_{0};
    RECORDPROC recordProc_ = nullptr;
    DWORD recordUser_ = 0;
    bool recordInited_ = false;
    DWORD recordDevice_ = 0; // the device chosen: 0 the default, 1 an input by name, 2 a program

    // Wakes channelWaitStopped when a stream stops, and waitOutputHeard when
    // the output is stopped (stops_ counts BASS_Stop calls).
    std::mutex stoppedMutex_;
    std::condition_variable stoppedSignal_;
    std::uint64_t stops_ = 0;

    // Load figure: busy time over a window of wall time.
    std::chrono::steady_clock::time_point loadWindowStart_;
    std::chrono::steady_clock::duration loadBusy_{};
    std::atomic<float> load_{0.0f};
};

} // namespace ruvo::bass
