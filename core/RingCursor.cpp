// Follows the audio a ring publishes, on the UI thread while capture appends.
#include "RingCursor.h"

namespace ruvo {

void RingCursor::startAtNewest(const SegmentRing &ring)
{
    at_ = ring.end();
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

bool RingCursor::copyPart(const SegmentRing &ring, std::uint64_t bytes)
{
    part_.resize(bytes / sizeof(std::int16_t));
    return ring.copy(at_, at_ + bytes, reinterpret_cast<std::uint8_t *>(part_.data())) == at_;
}

} // namespace ruvo
