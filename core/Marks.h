// The moments marked while recording: places in the ring's stream, kept while the ring holds their audio.
#pragma once

#include "SegmentRing.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace ruvo {

class Marks {
public:
    // Marks the newest audio `ring` has published: the present moment, as
    // late as capture's last block.
    void markNewest(const SegmentRing &ring);
    // The marks `ring` still holds the audio of, oldest first; those it no
    // longer does are let go.
    const std::deque<std::uint64_t> &held(const SegmentRing &ring);
    // The marks as held() last left them.
    const std::deque<std::uint64_t> &offsets() const { return offsets_; }
    // The marks within [from, to] of the stream, as frames from `from`; at most `most`, the oldest.
    std::vector<std::size_t> framesWithin(std::uint64_t from, std::uint64_t to, std::size_t most) const;

private:
    std::deque<std::uint64_t> offsets_;
};

} // namespace ruvo
