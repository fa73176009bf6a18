// Where sounds begin and end in recorded audio.
#include "SoundTrigger.h"

#include "AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ruvo {

// At -20 dB the limit is floor(3276.8) = 3276, so 3277 is the lowest loud magnitude; from 0 dB up
// nothing is loud.
SoundTrigger::SoundTrigger(double thresholdDb, std::uint64_t hangBytes)
    : limit_(int(std::clamp(std::floor(32768.0 * std::pow(10.0, thresholdDb / 20.0)), 0.0, 32768.0))),
      hang_(hangBytes / FrameBytes * FrameBytes)
{
}

void SoundTrigger::judge(std::uint64_t at, std::span<const std::int16_t> samples, std::vector<Event> &events)
{
    const auto hangOver = [&](std::uint64_t position) {
        if (sounding_ && position >= endsBy()) {
            events.push_back({Event::Kind::Ended, endsBy()});
            sounding_ = false;
        }
    };
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2, at += FrameBytes) {
        // Tested before the frame is judged: a loud frame exactly at endsBy() gives Ended, then
        // Began at the same offset.
        hangOver(at);
        if (std::max(std::abs(int(samples[i])), std::abs(int(samples[i + 1]))) <= limit_)
            continue;
        if (!sounding_)
            events.push_back({Event::Kind::Began, at});
        sounding_ = true;
        loudEnd_ = at + FrameBytes;
    }
    // A hang that runs out exactly at the block's end is reported now.
    hangOver(at);
}

} // namespace ruvo
