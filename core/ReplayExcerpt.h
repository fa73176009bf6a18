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
    // Where the excerpt's audio stays while it plays.
    enum class Held {
        InPlace, // in the segments of a finalized ring, which must stay untouched meanwhile
        Copied,  // in a copy of its own, taken as far as capture has published, which may go on filling the ring
    };

    // The WAV images of `part` of the ring's stream (as much of it as the
    // ring holds), oldest first. In place, segments wholly inside it play as
    // they are and one it cuts into becomes an image of its own; copied, the
    // excerpt is one image.
    ReplayExcerpt(const SegmentRing &ring, SegmentRing::Stretch part, Held held = Held::InPlace);
    // Plays `image`, a WAV image kept elsewhere for as long as the excerpt plays (a loop's audio).
    explicit ReplayExcerpt(std::span<const std::uint8_t> image) : images_{image} {}
    ReplayExcerpt(const ReplayExcerpt &) = delete;
    ReplayExcerpt &operator=(const ReplayExcerpt &) = delete;

    std::span<const std::span<const std::uint8_t>> images() const { return images_; }

private:
    // Makes an image of `audio` and adds it.
    void addPiece(std::span<const std::uint8_t> audio);

    std::vector<std::vector<std::uint8_t>> pieces_; // the images of its own, if any
    std::vector<std::span<const std::uint8_t>> images_;
};

} // namespace ruvo
