// A replay of the ring: its segments oldest first, without a gap, that Esc ends early.
#pragma once

#include "Bass.h"

#include <QAction>
#include <QObject>
#include <QPointer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ruvo {

class Replay : public QObject {
public:
    // From begin to end the window paints and takes its timers, but user
    // input is dropped, so that a click starts nothing, then or afterwards;
    // menu shortcuts are carried out after end, in order; Esc stops the replay.
    void begin();
    void end();
    // Plays WAV images (oldest first: the ring's finalized segments), each
    // going on at the very next output sample after the one before, at
    // `speed` percent of their pace with the pitch kept (100: the images as
    // they are, bit for bit). Returns when the last has been heard or the
    // replay was stopped.
    void play(std::span<const std::span<const std::uint8_t>> images, int32_t speed);
    // Ends a replay early, the output silent at once; nothing when none runs.
    void stop();
    bool running() const { return running_; }
    // How much of the images playing has been heard, and their length, in
    // their own frames; both 0 when none play. Counted from the start of the
    // output: it plays without a gap, at its rate and the replay's speed.
    std::int64_t heardFrames() const;
    std::int64_t frames() const { return frames_; }
    bool stopped() const { return stopped_; }

    // The segment playing and the one created to follow it; 0 when none.
    std::array<HSTREAM, 2> PlayStreams{};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool running_ = false;
    bool stopped_ = false;
    // Images made as they are needed: `next` gives one at a time, an empty
    // one after the last. An image must stay valid until the one after the
    // next has been asked for.
    using NextImage = std::function<std::span<const std::uint8_t>()>;
    // `frames`: the images' own frames they stand for.
    void playPieces(std::int64_t frames, const NextImage &next);
    std::int64_t frames_ = 0;
    int32_t speed_ = 100;
    std::chrono::steady_clock::time_point started_;
    std::vector<QPointer<QAction>> heldShortcuts_;
};

} // namespace ruvo
