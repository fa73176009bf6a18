// Follows the audio a ring publishes, on the UI thread while capture appends.
#pragma once

#include "SegmentRing.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ruvo {

class RingCursor {
public:
    using Take = std::function<void(std::span<const std::int16_t> samples)>;

    // Before the audio published from now on.
    void startAtNewest(const SegmentRing &ring);
    // Before the oldest audio the ring holds.
    void startAtOldest(const SegmentRing &ring);
    // Before the frame at `offset` in the ring's stream, or the nearest one the ring holds.
    void startAt(const SegmentRing &ring, std::uint64_t offset);
    // Hands the audio published since the last call to `take` (interleaved
    // stereo, whole frames, oldest first, possibly in several parts), each
    // part copied out of the ring and checked first. False when the ring no
    // longer holds what follows the cursor (capture went on more than a lap,
    // a length change dropped it, or the ring was seeded afresh): start
    // again then. At most `most` bytes a call: a cursor far behind catches up
    // over several calls, none holding its thread long.
    bool read(const SegmentRing &ring, const Take &take, std::uint64_t most = UINT64_MAX);
    // Where the cursor stands: the offset in the ring's stream of the next byte it hands out.
    std::uint64_t position() const { return at_; }

private:
    std::uint64_t at_ = 0;
    std::vector<std::int16_t> part_; // what `take` is handed
};

} // namespace ruvo
