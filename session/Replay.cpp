// A replay of the ring: its segments oldest first, without a gap, that Esc ends early.
#include "Replay.h"

#include "AudioFormat.h"
#include "TimeStretch.h"
#include "WaveHeader.h"
#include "WhilePainting.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace ruvo {

namespace {

HSTREAM createStream(std::span<const std::uint8_t> image)
{
    if (image.empty())
        return 0;
    HSTREAM stream = 0;
    runWhilePainting([&] { stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0); });
    return stream;
}

} // namespace

void Replay::begin()
{
    running_ = true;
    stopped_ = false;
    QCoreApplication::instance()->installEventFilter(this);
}

void Replay::end()
{
    // Input that came in meanwhile is dropped too, not left for afterwards.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
    running_ = false;
    for (const QPointer<QAction> &action : heldShortcuts_)
        if (action)
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    heldShortcuts_.clear();
}

void Replay::play(std::span<const std::span<const std::uint8_t>> images, int32_t speed)
{
    std::int64_t frames = 0;
    for (const auto image : images)
        frames += std::int64_t((image.size() - std::min(image.size(), WaveHeaderSize)) / FrameBytes);
    speed_ = speed;
    if (speed == 100) {
        std::size_t position = 0;
        playPieces(frames, [&] { return position < images.size() ? images[position++] : std::span<const std::uint8_t>{}; });
    } else {
        TimeStretch slower(images, speed);
        playPieces(frames, [&slower] { return slower.next(); });
    }
}

void Replay::playPieces(std::int64_t frames, const NextImage &next)
{
    // Two streams at a time, whatever the length: the next is made while
    // one plays, so that it is ready the moment that one ends.
    std::span<const std::uint8_t> image = next();
    PlayStreams[0] = createStream(image);
    for (std::size_t i = 0; !image.empty() && !stopped_; ++i) {
        const HSTREAM stream = PlayStreams[i % 2];
        BASS_ChannelPlay(stream, TRUE);
        if (i == 0) {
            started_ = std::chrono::steady_clock::now();
            frames_ = frames;
        }
        HSTREAM &following = PlayStreams[(i + 1) % 2];
        BASS_StreamFree(following); // the one before, over by now
        image = next();
        following = createStream(image);
        // Wakes as soon as the segment ends and goes straight on to the next.
        while (!stopped_ && BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
            if (!BASS_ChannelWaitStopped(stream, 15))
                QCoreApplication::processEvents();
        }
    }
    // The last segment is with the output now: it is heard before the replay
    // counts as over (under a second; bounded, should the output stall).
    if (!stopped_)
        runWhilePainting([] { BASS_WaitOutputHeard(1000); }); // the window paints on: a playhead moves to the end
    for (HSTREAM &stream : PlayStreams) {
        BASS_StreamFree(stream);
        stream = 0;
    }
    frames_ = 0;
}

std::int64_t Replay::heardFrames() const
{
    if (frames_ == 0)
        return 0;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return std::min(frames_, std::int64_t(elapsed * SampleRate * speed_ / 100));
}

void Replay::stop()
{
    if (!running_ || stopped_)
        return;
    stopped_ = true;
    BASS_Stop();
}

bool Replay::eventFilter(QObject *watched, QEvent *event)
{
    // A message shown meanwhile (a mixer error) takes its answer as usual;
    // its modality keeps the window's buttons out of reach.
    if (QApplication::activeModalWidget())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            stop();
        return true;
    case QEvent::Shortcut:
        if (auto *action = qobject_cast<QAction *>(watched))
            heldShortcuts_.emplace_back(action);
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace ruvo
