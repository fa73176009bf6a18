// The kept seconds as a minimum/maximum envelope per column, followed as the ring fills.
#include "WaveEnvelope.h"

#include <algorithm>

namespace ruvo {

namespace {

constexpr std::int64_t FramesPerSecond = 44100;
constexpr std::size_t FrameBytes = 4;

// Widens `column` by both channels of `frames` frames.
void widen(WaveEnvelope::Column &column, const std::int16_t *samples, std::int64_t frames)
{
    std::int16_t low = column.min;
    std::int16_t high = column.max;
    if (column.empty() && frames > 0)
        low = high = samples[0];
    for (std::int64_t i = 0; i < frames * 2; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    column = {low, high};
}

} // namespace

WaveEnvelope::Change WaveEnvelope::follow(const SegmentRing &ring, int width)
{
    if (width <= 0)
        return Change::None;
    if (width != width_ || ring.length() != length_) {
        startOver(ring, width);
        return Change::All;
    }
    const std::int64_t before = end_;
    const std::int64_t newest = newestColumn();
    const std::int64_t oldest = oldest_;
    if (!cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(cursor_.segment(), samples); })) {
        startOver(ring, width);
        return Change::All;
    }
    trimOldest(ring);
    if (newestColumn() != newest || oldest_ != oldest)
        return Change::All;
    return end_ != before ? Change::Newest : Change::None;
}

void WaveEnvelope::startOver(const SegmentRing &ring, int width)
{
    width_ = width;
    length_ = ring.length();
    framesPerColumn_ = std::max<std::int64_t>(1, (length_ * FramesPerSecond + width - 1) / width);
    columns_.assign(std::size_t(width), Column{});
    end_ = 0;
    oldest_ = 0;
    segment_ = -1;
    cursor_.startAtOldest(ring);
    cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(cursor_.segment(), samples); });
}

void WaveEnvelope::take(int32_t segment, std::span<const std::int16_t> samples)
{
    if (segment != segment_) {
        segment_ = segment;
        segmentStart_[std::size_t(segment)] = end_;
    }
    const auto *at = samples.data();
    for (auto left = std::int64_t(samples.size() / 2); left > 0;) {
        const std::int64_t column = end_ / framesPerColumn_;
        if (end_ % framesPerColumn_ == 0)
            slot(column) = Column{}; // a new column takes the place of the oldest
        const std::int64_t frames = std::min(left, (column + 1) * framesPerColumn_ - end_);
        widen(slot(column), at, frames);
        at += frames * 2;
        end_ += frames;
        left -= frames;
    }
}

void WaveEnvelope::trimOldest(const SegmentRing &ring)
{
    // The segment after the current one is the oldest; while it holds no
    // audio the ring has not filled yet, and nothing has left it.
    const int32_t oldestSegment = ring.nextSegment(ring.CurrentSegment.load(std::memory_order_relaxed));
    if (ring.published[oldestSegment].load(std::memory_order_acquire) <= WaveHeaderSize
        || segmentStart_[std::size_t(oldestSegment)] <= oldest_)
        return;
    oldest_ = segmentStart_[std::size_t(oldestSegment)];
    const std::int64_t column = oldest_ / framesPerColumn_;
    if (column + width_ <= newestColumn())
        return; // out of sight
    const std::int64_t limit = std::min((column + 1) * framesPerColumn_, end_);
    Column recount;
    for (int32_t segment = oldestSegment, steps = 0; steps < ring.segmentCount(); segment = ring.nextSegment(segment), ++steps) {
        const std::int64_t start = segmentStart_[std::size_t(segment)];
        if (start >= limit)
            break;
        const auto frames = std::int64_t((ring.published[segment].load(std::memory_order_acquire) - WaveHeaderSize) / FrameBytes);
        const std::int64_t count = std::min(frames, limit - start);
        const auto *samples = reinterpret_cast<const std::int16_t *>(ring.Segments[segment].data() + WaveHeaderSize);
        widen(recount, samples, count);
        if (segment == segment_)
            break;
    }
    slot(column) = recount;
}

WaveEnvelope::Column WaveEnvelope::column(int x) const
{
    const std::int64_t k = newestColumn() - (width_ - 1) + x;
    if (end_ == 0 || k < 0 || (k + 1) * framesPerColumn_ <= oldest_)
        return {};
    return columns_[std::size_t(k % width_)];
}

int WaveEnvelope::columnBefore(std::int64_t back) const
{
    const std::int64_t frame = end_ - back;
    if (frame < 0 || width_ == 0)
        return -1;
    const std::int64_t x = frame / framesPerColumn_ - (newestColumn() - (width_ - 1));
    return x < 0 ? -1 : int(std::min<std::int64_t>(x, width_ - 1));
}

} // namespace ruvo
