// The input's level as a meter shows it: peak per channel in dBFS, a short peak hold, a clip mark, and word of silence.
#pragma once

#include "AudioFormat.h"
#include "RingCursor.h"

#include <array>
#include <cstdint>

namespace ruvo {

class LevelModel {
public:
    // Below this the input counts as silent; this long silent, it is said.
    static constexpr float SilenceLevel = -60.0f;
    static constexpr std::int64_t SilenceFrames = 3 * std::int64_t(SampleRate);
    // The floor of the scale, and what no signal at all reads.
    static constexpr float Floor = -60.0f;
    // Frames come this often, while recording: the hold and the clip mark count them.
    static constexpr int FramesPerSecond = 30;

    // Reads the audio `ring` publishes.
    explicit LevelModel(const SegmentRing &ring) : ring_(ring) {}

    // The level of what is recorded from now on, starting at the floor.
    void start();
    // Takes what was recorded since the last frame. False when nothing came:
    // the level stands as it was.
    bool frame();
    // Recording has stopped: the input no longer counts as silent.
    void stop() { silentFrames_ = 0; }

    // The peak of the latest frame, and the held peak, per channel, in dBFS.
    float level(int channel) const { return level_[std::size_t(channel)]; }
    float held(int channel) const { return held_[std::size_t(channel)].level; }
    // Whether a channel reached full scale in the last two seconds' frames.
    bool clipped(int channel) const { return clipped_[std::size_t(channel)] > 0; }
    // Whether the input has been silent for SilenceFrames.
    bool silent() const { return silentFrames_ >= SilenceFrames; }

private:
    struct Hold {
        float level = Floor;
        int frames = 0; // frames left before it falls
    };

    const SegmentRing &ring_;
    RingCursor cursor_;
    std::array<float, 2> level_{Floor, Floor};
    std::array<Hold, 2> held_{};
    std::array<int, 2> clipped_{}; // frames left to show the clip mark
    std::int64_t silentFrames_ = 0;
};

} // namespace ruvo
