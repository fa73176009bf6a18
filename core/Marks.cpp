// The moments marked while recording: places in the ring's stream, kept while the ring holds their audio.
#include "Marks.h"

#include <algorithm>

namespace ruvo {

void Marks::markNewest(const SegmentRing &ring)
{
    const std::uint64_t now = ring.held().to;
    if (offsets_.empty() || offsets_.back() != now)
        offsets_.push_back(now);
}

const std::deque<std::uint64_t> &Marks::held(const SegmentRing &ring)
{
    const SegmentRing::Stretch stretch = ring.held();
    while (!offsets_.empty() && offsets_.front() < stretch.from)
        offsets_.pop_front();
    // A ring seeded afresh starts its stream over: what was marked is gone.
    if (!offsets_.empty() && offsets_.back() > stretch.to)
        offsets_.clear();
    return offsets_;
}

std::vector<std::size_t> Marks::framesWithin(std::uint64_t from, std::uint64_t to, std::size_t most) const
{
    std::vector<std::size_t> frames;
    for (const std::uint64_t offset : offsets_)
        if (offset >= from && offset <= to && frames.size() < most)
            frames.push_back(std::size_t((offset - from) / FrameBytes));
    return frames;
}

} // namespace ruvo
