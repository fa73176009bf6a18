// What a replay plays: the whole ring, or only its newest seconds.
#include "ReplayExcerpt.h"

#include <algorithm>
#include <limits>

namespace ruvo {

ReplayExcerpt::ReplayExcerpt(const SegmentRing &ring, std::optional<int32_t> seconds, Held held)
{
    std::uint64_t wanted = seconds ? std::uint64_t(std::max(*seconds, 0)) * BytesPerSecond
                                   : std::numeric_limits<std::uint64_t>::max();
    if (held == Held::Copied) {
        const SegmentRing::Stretch stretch = ring.held();
        const std::uint64_t from = stretch.to - std::min(stretch.to - stretch.from, wanted);
        copy_.resize(WaveHeaderSize + (stretch.to - from));
        const std::uint64_t good = ring.copy(from, stretch.to, copy_.data() + WaveHeaderSize);
        // Capture came round over the oldest audio while it was copied: the excerpt starts after it.
        copy_.erase(copy_.begin() + WaveHeaderSize, copy_.begin() + std::ptrdiff_t(WaveHeaderSize + (good - from)));
        writeWaveHeader(copy_);
        images_.push_back(copy_);
        return;
    }
    // Newest first, until the excerpt's bytes are found.
    const auto order = ring.replayOrder();
    for (auto index = order.rbegin(); index != order.rend() && wanted > 0; ++index) {
        const std::span<const std::uint8_t> image = ring.handOut(*index);
        const auto audio = image.subspan(std::min(image.size(), WaveHeaderSize));
        if (audio.size() <= wanted) {
            images_.push_back(image);
            wanted -= audio.size();
            continue;
        }
        copy_.resize(WaveHeaderSize);
        copy_.insert(copy_.end(), audio.end() - std::ptrdiff_t(wanted), audio.end());
        writeWaveHeader(copy_);
        images_.push_back(copy_);
        wanted = 0;
    }
    std::ranges::reverse(images_);
}

} // namespace ruvo
