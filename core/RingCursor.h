// Follows the audio a ring publishes, on the UI thread while capture appends.
#pragma once

#include "SegmentRing.h"

#include <cstdint>
#include <functional>
#include <span>

namespace ruvo {

class RingCursor {
public:
    using Take = std::function<void(std::span<const std::int16_t> samples)>;

    // Before the audio published from now on.
    void startAtNewest(const SegmentRing &ring);
    // Before the oldest audio the ring holds.
    void startAtOldest(const SegmentRing &ring);
    // Hands the audio published since the last call to `take` (interleaved
    // stereo, whole frames, oldest first, possibly in several parts). False
    // when the ring has moved on too far to tell what is new (more than a
    // lap, or a length change dropped the segment the cursor stood in):
    // start again then.
    bool read(const SegmentRing &ring, const Take &take);
    // The segment the cursor stands in.
    int32_t segment() const { return segment_; }

private:
    int32_t segment_ = 0;
    std::size_t byte_ = WaveHeaderSize; // within the segment, header included
    std::uint64_t appended_ = 0; // the ring's count at the last read
};

} // namespace ruvo
