// A replay of the ring: its segments oldest first, without a gap, that Esc ends early.
#include "Replay.h"

#include "SegmentRing.h"
#include "WhilePainting.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace ruvo {

namespace {

HSTREAM createStream(std::span<const std::span<const std::uint8_t>> images, std::size_t position)
{
    if (position >= images.size())
        return 0;
    const auto image = images[position];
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

void Replay::play(std::span<const std::span<const std::uint8_t>> images)
{
    // Two streams at a time, whatever the length: the next is made while
    // one plays, so that it is ready the moment that one ends.
    PlayStreams[0] = createStream(images, 0);
    std::int64_t frames = 0;
    for (const auto image : images)
        frames += std::int64_t((image.size() - std::min(image.size(), WaveHeaderSize)) / 4);
    for (std::size_t i = 0; i < images.size() && !stopped_; ++i) {
        const HSTREAM stream = PlayStreams[i % 2];
        BASS_ChannelPlay(stream, TRUE);
        if (i == 0) {
            started_ = std::chrono::steady_clock::now();
            frames_ = frames;
        }
        HSTREAM &next = PlayStreams[(i + 1) % 2];
        BASS_StreamFree(next); // the one before, over by now
        next = createStream(images, i + 1);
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
    return std::min(frames_, std::int64_t(elapsed * 44100));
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
