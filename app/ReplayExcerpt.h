// What a replay plays: the whole ring, or only its newest seconds.
#pragma once

#include "SegmentRing.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ruvo {

// The lengths "Play the last" offers, in seconds; those shorter than the ring's length show.
inline constexpr int32_t ExcerptLengths[] = {5, 15, 30, 60};

class ReplayExcerpt {
public:
    // The WAV images of a finalized ring, oldest first: every segment, or
    // the newest `seconds` of audio, ending where the whole ring ends. The
    // segment the excerpt starts in is cut into an image of its own; the
    // others are played in place and must stay untouched meanwhile.
    ReplayExcerpt(const SegmentRing &ring, std::optional<int32_t> seconds);
    ReplayExcerpt(const ReplayExcerpt &) = delete;
    ReplayExcerpt &operator=(const ReplayExcerpt &) = delete;

    std::span<const std::span<const std::uint8_t>> images() const { return images_; }

private:
    std::vector<std::uint8_t> cut_;
    std::vector<std::span<const std::uint8_t>> images_;
};

} // namespace ruvo
