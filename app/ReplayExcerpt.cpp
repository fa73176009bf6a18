// What a replay plays: the whole ring, or only its newest seconds.
#include "ReplayExcerpt.h"

#include <algorithm>

namespace ruvo {

namespace {
// Picks the ring's images to play: all of them in place, or whole segments from the newest back
// plus a copied tail of the one where the excerpt begins.
void putLittleEndian32(std::uint8_t *at, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
} // namespace

ReplayExcerpt::ReplayExcerpt(const SegmentRing &ring, std::optional<int32_t> seconds)
{
    const std::vector<int32_t> order = ring.replayOrder();
    if (!seconds) {
        for (const int32_t index : order)
            images_.push_back(ring.handOut(index));
        return;
    }
    // Newest first, until the excerpt's bytes are found.
    std::size_t wanted = std::size_t(std::max(*seconds, 0)) * BytesPerSecond;
    // With 5 seconds, 882000 bytes are wanted: a newest segment of 88200 and four of 176400 leave
    // 88200 to cut from the sixth. Zero or negative seconds give no images.
    for (auto index = order.rbegin(); index != order.rend() && wanted > 0; ++index) {
        const auto image = ring.handOut(*index);
        const auto audio = image.subspan(WaveHeaderSize);
        if (audio.size() <= wanted) {
            images_.push_back(image);
            wanted -= audio.size();
            continue;
        }
        cut_.assign(ring.WaveHeader.begin(), ring.WaveHeader.end());
        cut_.insert(cut_.end(), audio.end() - std::ptrdiff_t(wanted), audio.end());
        putLittleEndian32(cut_.data() + 4, cut_.size() - 8);
        putLittleEndian32(cut_.data() + 40, wanted);
        // This view stays valid because cut_ is filled at most once: wanted drops to 0 and ends
        // the loop.
        images_.emplace_back(cut_);
        wanted = 0;
    }
    std::ranges::reverse(images_);
}

} // namespace ruvo
