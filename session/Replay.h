// A replay of the ring: its segments oldest first, without a gap, stepped on the UI thread's event loop.
#pragma once

#include "Bass.h"
#include "ReplayExcerpt.h"
#include "ServerCalls.h"
#include "TimeStretch.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace ruvo {

// Two streams at a time, whatever the length: the next is made while one
// plays, so that it is ready the moment that one ends. The engine's end
// signal steps it to the next; no call here waits for the sound server.
class Replay : public QObject {
    Q_OBJECT

public:
    // `calls`: where the engine's calls that may wait for the server are made.
    explicit Replay(ServerCalls &calls, QObject *parent = nullptr);
    ~Replay() override;

    // Plays the excerpt's WAV images, each going on at the very next output
    // sample after the one before, at `speed` percent of their pace with the
    // pitch kept (100: the images as they are, bit for bit). finished() comes
    // once the last has been heard, or at once when stop() ends it.
    void start(std::shared_ptr<const ReplayExcerpt> excerpt, int32_t speed);
    // Ends a replay early, the output silent at once; nothing when none runs.
    void stop();
    bool running() const { return excerpt_ != nullptr; }
    // Whether the replay last started was ended by stop().
    bool stopped() const { return stopped_; }
    // How much of the images playing has been heard, and their length, in
    // their own frames; both 0 when none play. Counted from the start of the
    // output: it plays without a gap, at its rate and the replay's speed.
    std::int64_t heardFrames() const;
    std::int64_t frames() const { return frames_; }

    // The segment playing and the one made to follow it; 0 when none.
    std::array<HSTREAM, 2> PlayStreams{};

signals:
    void finished();

private:
    // The next image to play: a segment, or a piece of the stretched audio;
    // empty after the last. One stays valid until the one after the next is taken.
    std::span<const std::uint8_t> nextImage();
    // Has the stream for the next image made, unless there is none.
    void prepareFollowing();
    void followingReady(HSTREAM stream);
    void play(HSTREAM stream);
    void ended(HSTREAM stream);
    void finish();
    static void endSync(HSYNC, DWORD channel, DWORD, void *user);

    ServerCalls &calls_;
    // Shared with the engine's calls under way: what a stream is being made
    // from stays until that call has answered, however early the replay ends.
    std::shared_ptr<const ReplayExcerpt> excerpt_;
    std::shared_ptr<TimeStretch> stretch_;
    std::size_t nextPosition_ = 0;  // the excerpt's image to hand out next, at full speed
    std::uint64_t generation_ = 0;  // of the replay under way: answers for an earlier one are dropped
    HSTREAM playing_ = 0;           // the stream the output plays now
    HSTREAM following_ = 0;         // made and waiting for it to end
    bool preparing_ = false;        // the following stream is being made
    bool lastTaken_ = false;        // no image after the one prepared
    bool playingEnded_ = false;     // the playing stream ended before its follower was ready
    bool endSeen_ = false;          // the playing stream's end has been dealt with
    QTimer watch_;                  // looks for a stream stopped without its end: the output lost
    // The render thread hands a stream's end over without allocating or
    // locking: the stream in an atomic, a wake-up through an eventfd.
    std::atomic<HSTREAM> endedStream_{0};
    int endSignal_;
    QSocketNotifier *endNotifier_;
    bool stopped_ = false;
    std::int64_t frames_ = 0;
    int32_t speed_ = 100;
    std::chrono::steady_clock::time_point started_;
};

} // namespace ruvo
