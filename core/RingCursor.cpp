// Follows the audio a ring publishes, on the UI thread while capture appends.
#include "RingCursor.h"

namespace ruvo {

namespace {
constexpr std::size_t FrameBytes = 4;
}

void RingCursor::startAtNewest(const SegmentRing &ring)
{
    appended_ = ring.bytesAppended.load(std::memory_order_acquire);
    segment_ = ring.CurrentSegment.load(std::memory_order_relaxed);
    byte_ = ring.published[segment_].load(std::memory_order_acquire);
}

void RingCursor::startAtOldest(const SegmentRing &ring)
{
    appended_ = ring.bytesAppended.load(std::memory_order_acquire);
    segment_ = ring.nextSegment(ring.CurrentSegment.load(std::memory_order_relaxed));
    byte_ = WaveHeaderSize;
}

bool RingCursor::read(const SegmentRing &ring, const Take &take)
{
    // Only the UI thread advances the ring, and it is the one reading: a
    // segment behind the current one is complete, but for the block capture
    // may still be writing into the one it just left, which is complete once
    // the current segment holds a block.
    const std::uint64_t appended = ring.bytesAppended.load(std::memory_order_acquire);
    const int32_t current = ring.CurrentSegment.load(std::memory_order_relaxed);
    const auto lap = std::uint64_t(ring.segmentCount() - 1) * BytesPerSecond;
    if (appended - appended_ > lap)
        return false;
    appended_ = appended;
    for (int32_t steps = 0; steps <= ring.segmentCount(); ++steps) {
        const int32_t next = ring.nextSegment(segment_);
        const bool complete = segment_ != current
                              && (next != current
                                  || ring.published[current].load(std::memory_order_acquire) > WaveHeaderSize);
        const std::size_t published = ring.published[segment_].load(std::memory_order_acquire);
        if (published < byte_)
            return false;
        const std::size_t end = byte_ + (published - byte_) / FrameBytes * FrameBytes;
        if (end > byte_)
            take({reinterpret_cast<const std::int16_t *>(ring.Segments[segment_].data() + byte_),
                  (end - byte_) / sizeof(std::int16_t)});
        byte_ = end;
        if (!complete)
            return true;
        segment_ = next;
        byte_ = WaveHeaderSize;
    }
    return false;
}

} // namespace ruvo
