// What a replay plays: the whole ring, its newest seconds, or any stretch of it (a phrase).
#include "ReplayExcerpt.h"

#include <algorithm>
#include <utility>

namespace ruvo {

SegmentRing::Stretch newestOf(const SegmentRing &ring, std::optional<int32_t> seconds)
{
    SegmentRing::Stretch held = ring.held();
    if (seconds)
        held.from = held.to - std::min(held.to - held.from, std::uint64_t(std::max(*seconds, 0)) * BytesPerSecond);
    return held;
}

ReplayExcerpt::ReplayExcerpt(const SegmentRing &ring, SegmentRing::Stretch part)
{
    const SegmentRing::Stretch stretch = ring.held();
    const std::uint64_t from = std::clamp(part.from, stretch.from, stretch.to);
    const std::uint64_t to = std::clamp(part.to, from, stretch.to);
    std::vector<std::uint8_t> &copy = pieces_.emplace_back(WaveHeaderSize + (to - from));
    const std::uint64_t good = ring.copy(from, to, copy.data() + WaveHeaderSize);
    // Capture came round over the oldest audio while it was copied: the excerpt starts after it.
    copy.erase(copy.begin() + WaveHeaderSize, copy.begin() + std::ptrdiff_t(WaveHeaderSize + (good - from)));
    writeWaveHeader(copy);
    images_.push_back(copy);
}

ReplayExcerpt::ReplayExcerpt(std::vector<std::uint8_t> image)
{
    images_.push_back(pieces_.emplace_back(std::move(image)));
}

ReplayExcerpt::ReplayExcerpt(SegmentRing::Lease lease, SegmentRing::Stretch part) : lease_(std::move(lease))
{
    const SegmentRing &ring = *lease_.ring();
    const SegmentRing::Stretch stretch = ring.held();
    const std::uint64_t from = std::clamp(part.from, stretch.from, stretch.to);
    const std::uint64_t to = std::clamp(part.to, from, stretch.to);
    // Newest first, each segment's place in the stream counted back from its end.
    const auto order = ring.replayOrder();
    std::uint64_t end = stretch.to;
    for (auto index = order.rbegin(); index != order.rend() && end > from; ++index) {
        const std::span<const std::uint8_t> image = ring.handOut(*index);
        const auto audio = image.subspan(std::min(image.size(), WaveHeaderSize));
        const std::uint64_t begins = end - std::min<std::uint64_t>(end, audio.size());
        if (begins >= from && end <= to)
            images_.push_back(image);
        else if (begins < to)
            addPiece(audio.subspan(std::max(from, begins) - begins, std::min(to, end) - std::max(from, begins)));
        end = begins;
    }
    std::ranges::reverse(images_);
}

void ReplayExcerpt::addPiece(std::span<const std::uint8_t> audio)
{
    // A moved vector keeps its storage: the images taken of earlier pieces stay valid.
    std::vector<std::uint8_t> &piece = pieces_.emplace_back(WaveHeaderSize);
    piece.insert(piece.end(), audio.begin(), audio.end());
    writeWaveHeader(piece);
    images_.push_back(piece);
}

} // namespace ruvo
