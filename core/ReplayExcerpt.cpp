// What a replay plays: the whole ring, or only its newest seconds.
#include "ReplayExcerpt.h"

#include <algorithm>
#include <limits>

namespace ruvo {

namespace {
void putLittleEndian32(std::uint8_t *at, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
} // namespace

ReplayExcerpt::ReplayExcerpt(const SegmentRing &ring, std::optional<int32_t> seconds, Held held)
{
    std::vector<std::span<const std::uint8_t>> whole;
    if (held == Held::Copied) {
        whole = ring.publishedImages();
    } else {
        for (const int32_t index : ring.replayOrder())
            whole.push_back(ring.handOut(index));
    }
    copies_.reserve(whole.size()); // the images point into them
    // Newest first, until the excerpt's bytes are found.
    std::size_t wanted = seconds ? std::size_t(std::max(*seconds, 0)) * BytesPerSecond
                                 : std::numeric_limits<std::size_t>::max();
    for (auto image = whole.rbegin(); image != whole.rend() && wanted > 0; ++image) {
        const auto audio = image->subspan(std::min(image->size(), WaveHeaderSize));
        const auto part = audio.last(std::min(audio.size(), wanted));
        wanted -= part.size();
        images_.push_back(held == Held::InPlace && part.size() == audio.size() ? *image : copy(ring, part));
    }
    std::ranges::reverse(images_);
}

std::span<const std::uint8_t> ReplayExcerpt::copy(const SegmentRing &ring, std::span<const std::uint8_t> audio)
{
    std::vector<std::uint8_t> &image = copies_.emplace_back(ring.WaveHeader.begin(), ring.WaveHeader.end());
    image.insert(image.end(), audio.begin(), audio.end());
    putLittleEndian32(image.data() + 4, image.size() - 8);
    putLittleEndian32(image.data() + 40, audio.size());
    return image;
}

} // namespace ruvo
