// Follows the audio a ring publishes, on the UI thread while capture appends.
#include "RingCursor.h"

#include <algorithm>

namespace ruvo {

void RingCursor::startAtNewest(const SegmentRing &ring)
{
    at_ = ring.held().to;
}

void RingCursor::startAtOldest(const SegmentRing &ring)
{
    at_ = ring.held().from;
}

void RingCursor::startAt(const SegmentRing &ring, std::uint64_t offset)
{
    const SegmentRing::Stretch held = ring.held();
    at_ = held.from + (std::clamp(offset, held.from, held.to) - held.from) / FrameBytes * FrameBytes;
}

bool RingCursor::read(const SegmentRing &ring, const Take &take, std::uint64_t most)
{
    const std::uint64_t to = ring.held().to;
    if (to < at_)
        return false;
    const std::uint64_t end = at_ + std::min(to - at_, most) / FrameBytes * FrameBytes;
    // A second at a time: a cursor that catches up on the whole ring needs no copy of it all.
    while (at_ < end) {
        const std::uint64_t bytes = std::min<std::uint64_t>(end - at_, BytesPerSecond);
        part_.resize(bytes / sizeof(std::int16_t));
        if (ring.copy(at_, at_ + bytes, reinterpret_cast<std::uint8_t *>(part_.data())) != at_)
            return false;
        take(part_);
        at_ += bytes;
    }
    return true;
}

} // namespace ruvo
