// A replay of the ring: its segments oldest first, without a gap, stepped on the UI thread's event loop.
#include "Replay.h"

#include "AudioFormat.h"
#include "WaveHeader.h"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

namespace ruvo {

namespace {
// The last segment is with the output once it ended: it is heard before the
// replay counts as over (under a second; bounded, should the output stall).
constexpr DWORD HeardWithin = 1000;
} // namespace

namespace {
// How often a replay looks whether its stream stopped without reaching its end.
constexpr std::chrono::milliseconds WatchInterval{250};
} // namespace

Replay::Replay(ServerCalls &calls, QObject *parent)
    : QObject(parent), calls_(calls), endSignal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      endNotifier_(new QSocketNotifier(endSignal_, QSocketNotifier::Read, this))
{
    connect(endNotifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(endSignal_, &count, sizeof count);
        ended(endedStream_.exchange(0, std::memory_order_acquire));
    });
    // The end signal comes only for a stream that played to its last sample:
    // one the output never took (the server gone, or nothing in it) is seen here.
    watch_.setInterval(WatchInterval);
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (playing_ && BASS_ChannelIsActive(playing_) != BASS_ACTIVE_PLAYING)
            ended(playing_);
    });
}

Replay::~Replay()
{
    stop();
    delete endNotifier_;
    ::close(endSignal_);
}

void Replay::start(std::shared_ptr<const ReplayExcerpt> excerpt, int32_t speed)
{
    stop();
    excerpt_ = std::move(excerpt);
    ++generation_;
    stopped_ = false;
    speed_ = speed;
    nextPosition_ = 0;
    lastTaken_ = false;
    playingEnded_ = false;
    started_ = {};
    const auto images = excerpt_->images();
    std::int64_t frames = 0;
    for (const auto image : images)
        frames += std::int64_t((image.size() - std::min(image.size(), WaveHeaderSize)) / FrameBytes);
    stretch_ = speed == 100 ? nullptr : std::make_shared<TimeStretch>(images, speed);
    frames_ = frames;
    watch_.start();
    prepareFollowing();
}

std::span<const std::uint8_t> Replay::nextImage()
{
    if (stretch_)
        return stretch_->next();
    // Segments that hold only their header (a ring not yet full) have nothing to play.
    const auto images = excerpt_->images();
    while (nextPosition_ < images.size() && images[nextPosition_].size() <= WaveHeaderSize)
        ++nextPosition_;
    return nextPosition_ < images.size() ? images[nextPosition_++] : std::span<const std::uint8_t>{};
}

void Replay::prepareFollowing()
{
    const auto image = nextImage();
    if (image.empty()) {
        lastTaken_ = true;
        if (!playing_) // nothing at all to play
            finish();
        return;
    }
    preparing_ = true;
    calls_.call(
        this,
        [image, user = this] {
            const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
            BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &Replay::endSync, user);
            return stream;
        },
        // What the stream is made from stays until it is made, however early the replay ends meanwhile.
        [this, generation = generation_, audio = std::pair(excerpt_, stretch_)](HSTREAM stream) {
            if (generation != generation_ || !running()) {
                BASS_StreamFree(stream);
                return;
            }
            followingReady(stream);
        });
}

void Replay::followingReady(HSTREAM stream)
{
    preparing_ = false;
    if (stream == 0) {
        // The server is gone: what is left cannot be played.
        lastTaken_ = true;
        if (!playing_ || playingEnded_)
            finish();
        return;
    }
    following_ = stream;
    PlayStreams[1] = stream;
    if (!playing_ || playingEnded_)
        play(std::exchange(following_, 0));
}

void Replay::play(HSTREAM stream)
{
    BASS_StreamFree(std::exchange(playing_, stream)); // the one before, over by now
    playingEnded_ = false;
    endSeen_ = false;
    PlayStreams = {stream, 0};
    BASS_ChannelPlay(stream, TRUE);
    if (started_ == std::chrono::steady_clock::time_point{})
        started_ = std::chrono::steady_clock::now();
    if (!lastTaken_)
        prepareFollowing();
}

void Replay::endSync(HSYNC, DWORD channel, DWORD, void *user)
{
    // On the engine's render thread: only handed over.
    auto *self = static_cast<Replay *>(user);
    self->endedStream_.store(channel, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(self->endSignal_, &one, sizeof one);
}

void Replay::ended(HSTREAM stream)
{
    if (stream == 0 || stream != playing_ || endSeen_ || !running())
        return;
    endSeen_ = true;
    if (following_) {
        play(std::exchange(following_, 0));
        return;
    }
    if (preparing_) { // late: it plays the moment it is there
        playingEnded_ = true;
        return;
    }
    watch_.stop();
    // The last one: over once the output has played it.
    calls_.call(this, [] { BASS_WaitOutputHeard(HeardWithin); },
                [this, generation = generation_] {
                    if (generation == generation_ && running())
                        finish();
                });
}

std::int64_t Replay::heardFrames() const
{
    if (frames_ == 0 || started_ == std::chrono::steady_clock::time_point{})
        return 0;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return std::min(frames_, std::int64_t(elapsed * SampleRate * speed_ / 100));
}

void Replay::stop()
{
    if (!running())
        return;
    stopped_ = true;
    BASS_Stop(); // silent at once; a wait for the output to be heard ends too
    finish();
}

void Replay::finish()
{
    ++generation_; // answers still under way are for nothing now
    watch_.stop();
    BASS_StreamFree(std::exchange(playing_, 0));
    BASS_StreamFree(std::exchange(following_, 0));
    PlayStreams = {};
    preparing_ = false;
    frames_ = 0;
    started_ = {};
    stretch_.reset();
    excerpt_.reset();
    emit finished();
}

} // namespace ruvo
