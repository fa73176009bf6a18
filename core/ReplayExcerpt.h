// What a replay plays: the whole ring, its newest seconds, or any stretch of it (a phrase).
#pragma once

#include "SegmentRing.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ruvo {

// The lengths "Play the last" offers, in seconds; those shorter than the ring's length show.
inline constexpr int32_t ExcerptLengths[] = {5, 15, 30, 60};

// What the ring holds, or only its newest `seconds` of it: where a full replay ends.
SegmentRing::Stretch newestOf(const SegmentRing &ring, std::optional<int32_t> seconds);

class ReplayExcerpt {
public:
    // The WAV images of `part` of the ring's stream (as much of it as the
    // ring holds), oldest first, played in place from the segments the lease
    // holds: segments wholly inside it play as they are, one it cuts into
    // becomes an image of its own. Nothing of the ring that it plays is freed
    // or overwritten until the excerpt is gone.
    ReplayExcerpt(SegmentRing::Lease lease, SegmentRing::Stretch part);
    // A copy of `part`, taken as far as capture has published, as one image:
    // capture may go on filling the ring meanwhile.
    ReplayExcerpt(const SegmentRing &ring, SegmentRing::Stretch part);
    // Plays `image`, a WAV image of its own (a loop's audio).
    explicit ReplayExcerpt(std::vector<std::uint8_t> image);
    ReplayExcerpt(const ReplayExcerpt &) = delete;
    ReplayExcerpt &operator=(const ReplayExcerpt &) = delete;

    std::span<const std::span<const std::uint8_t>> images() const { return images_; }

private:
    // Makes an image of `audio` and adds it.
    void addPiece(std::span<const std::uint8_t> audio);

    SegmentRing::Lease lease_; // of the segments played in place
    std::vector<std::vector<std::uint8_t>> pieces_; // the images of its own, if any
    std::vector<std::span<const std::uint8_t>> images_;
};

} // namespace ruvo
