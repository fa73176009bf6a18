// The input's level as a meter shows it: peak per channel in dBFS, a short peak hold, a clip mark, and word of silence.
#include "LevelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ruvo {

namespace {

constexpr int HoldFrames = LevelModel::FramesPerSecond;                 // a peak stays a second
constexpr int ClipFrames = 2 * LevelModel::FramesPerSecond;             // a clip shows two
constexpr float FallPerFrame = 20.0f / LevelModel::FramesPerSecond;     // then the hold falls 20 dB a second

// A peak in dBFS; -infinity for none.
float decibels(int peak)
{
    return 20.0f * std::log10(float(peak) / 32768.0f);
}

} // namespace

void LevelModel::start()
{
    cursor_.startAtNewest(ring_);
    level_.fill(Floor);
    held_.fill({});
    clipped_.fill(0);
    silentFrames_ = 0;
}

bool LevelModel::frame()
{
    std::array<int, 2> peak{};
    std::int64_t frames = 0;
    const bool followed = cursor_.read(ring_, [&](std::span<const std::int16_t> samples) {
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            peak[0] = std::max(peak[0], std::abs(int(samples[i])));
            peak[1] = std::max(peak[1], std::abs(int(samples[i + 1])));
        }
        frames += std::int64_t(samples.size() / 2);
    });
    if (!followed)
        cursor_.startAtNewest(ring_);
    if (frames == 0)
        return false;

    bool heard = false;
    for (std::size_t c = 0; c < 2; ++c) {
        heard = heard || decibels(peak[c]) >= SilenceLevel;
        const float level = std::max(Floor, decibels(peak[c]));
        Hold &hold = held_[c];
        if (level >= hold.level)
            hold = {level, HoldFrames};
        else if (hold.frames > 0)
            --hold.frames;
        else
            hold.level = std::max(level, hold.level - FallPerFrame);
        if (peak[c] >= 32767)
            clipped_[c] = ClipFrames;
        else if (clipped_[c] > 0)
            --clipped_[c];
        level_[c] = level;
    }
    silentFrames_ = heard ? 0 : silentFrames_ + frames;
    return true;
}

} // namespace ruvo
