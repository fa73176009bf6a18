// Follows the audio a ring publishes, on the UI thread while capture appends.
#pragma once

#include "SegmentRing.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvo {

class RingCursor {
public:
    // Before the audio published from now on.
    void startAtNewest(const SegmentRing &ring);
    // Before the oldest audio the ring holds.
    void startAtOldest(const SegmentRing &ring);
    // Before the frame at `offset` in the ring's stream, or the nearest one the ring holds.
    void startAt(const SegmentRing &ring, std::uint64_t offset);
    // Hands the audio published since the last call to `take(std::span<const
    // std::int16_t>)` (interleaved stereo, whole frames, oldest first,
    // possibly in several parts), each part copied out of the ring and
    // checked first. False when the ring no longer holds what follows the
    // cursor (capture went on more than a lap, a length change dropped it,
    // or the ring was seeded afresh): start again then. At most `most` bytes
    // a call: a cursor far behind catches up over several calls, none
    // holding its thread long. A template, so that a part costs a direct
    // call and the newest offset is all that is asked of the ring.
    template <class Take>
    bool read(const SegmentRing &ring, Take &&take, std::uint64_t most = UINT64_MAX);
    // Where the cursor stands: the offset in the ring's stream of the next byte it hands out.
    std::uint64_t position() const { return at_; }

private:
    // Copies the next `bytes` into part_; false when the ring no longer holds them.
    bool copyPart(const SegmentRing &ring, std::uint64_t bytes);

    std::uint64_t at_ = 0;
    std::vector<std::int16_t> part_; // what `take` is handed
};

template <class Take>
bool RingCursor::read(const SegmentRing &ring, Take &&take, std::uint64_t most)
{
    const std::uint64_t to = ring.end();
    if (to < at_)
        return false;
    const std::uint64_t end = at_ + std::min(to - at_, most) / FrameBytes * FrameBytes;
    // A second at a time: a cursor that catches up on the whole ring needs no copy of it all.
    while (at_ < end) {
        const std::uint64_t bytes = std::min<std::uint64_t>(end - at_, BytesPerSecond);
        if (!copyPart(ring, bytes))
            return false;
        take(std::span<const std::int16_t>(part_));
        at_ += bytes;
    }
    return true;
}

} // namespace ruvo
