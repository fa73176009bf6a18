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
    // Where the excerpt's audio stays while it plays.
    enum class Held {
        InPlace, // in the segments of a finalized ring, which must stay untouched meanwhile
        Copied,  // in a copy of its own, taken as far as capture has published, which may go on filling the ring
    };

    // The WAV images of the ring, oldest first: every segment, or the newest
    // `seconds` of audio, ending where the whole ring ends. In place, the
    // segment the excerpt starts in is cut into an image of its own; copied,
    // the excerpt is one image.
    ReplayExcerpt(const SegmentRing &ring, std::optional<int32_t> seconds, Held held = Held::InPlace);
    ReplayExcerpt(const ReplayExcerpt &) = delete;
    ReplayExcerpt &operator=(const ReplayExcerpt &) = delete;

    std::span<const std::span<const std::uint8_t>> images() const { return images_; }

private:
    std::vector<std::uint8_t> copy_; // the image of its own, if any
    std::vector<std::span<const std::uint8_t>> images_;
};

} // namespace ruvo
