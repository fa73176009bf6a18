// The input's level while recording: peak per channel in dBFS, a short peak hold, a clip mark, and word of silence.
#pragma once

#include "RingCursor.h"

#include <QWidget>

#include <array>
#include <cstdint>

namespace ruvo {

struct SegmentRing;

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    // Below this the input counts as silent; this long silent, it is said.
    static constexpr float SilenceLevel = -60.0f;
    static constexpr std::int64_t SilenceFrames = 3 * 44100;
    // The floor of the scale, and what no signal at all reads.
    static constexpr float Floor = -60.0f;

    // Frames come this often, while recording.
    static constexpr int FramesPerSecond = 30;

    // Reads the audio `ring` publishes; hidden until started.
    explicit LevelMeter(const SegmentRing &ring, QWidget *parent = nullptr);

    // Shows the level of what is recorded from now on.
    void start();
    // Hides the meter.
    void stop();
    // Takes what was recorded since the last frame; repaints what changed.
    void frame();

    // The peak of the latest frame, and the held peak, per channel, in dBFS.
    float level(int channel) const { return level_[std::size_t(channel)]; }
    float held(int channel) const { return held_[std::size_t(channel)].level; }
    // Whether the input has been silent for SilenceFrames.
    bool silent() const { return silentFrames_ >= SilenceFrames; }

signals:
    // The input fell silent, or a signal came back.
    void silenceChanged(bool silent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Hold {
        float level = Floor;
        int ticks = 0; // frames left before it falls
    };

    // Where `level` stands along the scale, in pixels.
    int position(float level) const;
    // What a paint shows: bar and hold ends, clip marks; repainted only when it changes.
    std::array<int, 6> picture() const;

    const SegmentRing &ring_;
    RingCursor cursor_;
    std::array<float, 2> level_{Floor, Floor};
    std::array<Hold, 2> held_{};
    std::array<int, 2> clipped_{}; // frames left to show the clip mark
    std::int64_t silentFrames_ = 0;
    std::array<int, 6> painted_{};
};

} // namespace ruvo
