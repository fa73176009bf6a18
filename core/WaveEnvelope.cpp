// The kept seconds as a minimum/maximum envelope per column, followed as the ring fills.
#include "WaveEnvelope.h"

#include <algorithm>
#include <cstring>

namespace ruvo {

namespace {

// Widens `column` by both channels of `frames` frames.
void widen(WaveEnvelope::Column &column, const std::int16_t *samples, std::int64_t frames)
{
    const std::int64_t count = frames * 2;
    if (count <= 0)
        return;
    std::int16_t low = column.empty() ? samples[0] : column.min;
    std::int16_t high = column.empty() ? samples[0] : column.max;
    // Eight samples at a time in a vector register: showing a long ring reads all of it.
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    constexpr std::int64_t Width = sizeof(Lanes) / sizeof(std::int16_t);
    std::int64_t i = 0;
    if (count >= Width) {
        Lanes lows, highs;
        std::memcpy(&lows, samples, sizeof lows);
        highs = lows;
        for (i = Width; i + Width <= count; i += Width) {
            Lanes next;
            std::memcpy(&next, samples + i, sizeof next);
            lows = next < lows ? next : lows;
            highs = next > highs ? next : highs;
        }
        for (std::int64_t lane = 0; lane < Width; ++lane) {
            low = std::min(low, lows[lane]);
            high = std::max(high, highs[lane]);
        }
    }
    for (; i < count; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    column = {low, high};
}

// Widens `column` by `by`.
void join(WaveEnvelope::Column &column, WaveEnvelope::Column by)
{
    if (by.empty())
        return;
    column = column.empty() ? by : WaveEnvelope::Column{std::min(column.min, by.min), std::max(column.max, by.max)};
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
    const std::int64_t newest = newestColumn();
    const Column was = slot(newest);
    const std::int64_t oldest = oldest_;
    if (!cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(samples); })) {
        startOver(ring, width);
        return Change::All;
    }
    trimOldest(ring);
    if (newestColumn() != newest || oldest_ != oldest)
        return Change::Moved;
    // Most audio of a long column stays within the swing it has already.
    const Column &now = slot(newest);
    return now.min != was.min || now.max != was.max ? Change::Newest : Change::None;
}

void WaveEnvelope::startOver(const SegmentRing &ring, int width)
{
    width_ = width;
    length_ = ring.length();
    framesPerColumn_ = std::max<std::int64_t>(1, (length_ * std::int64_t(SampleRate) + width - 1) / width);
    columns_.assign(std::size_t(width), Column{});
    // All the ring holds, a whole segment more and the one being filled.
    blocks_.assign(std::size_t((length_ + 2) * std::int64_t(SampleRate) / BlockFrames + 1), Column{});
    end_ = 0;
    oldest_ = 0;
    cursor_.startAtOldest(ring);
    origin_ = cursor_.position();
    if (!cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(samples); }))
        restart(); // capture came round over the oldest audio meanwhile: again at the next follow
}

void WaveEnvelope::take(std::span<const std::int16_t> samples)
{
    const auto *at = samples.data();
    for (auto left = std::int64_t(samples.size() / 2); left > 0;) {
        const std::int64_t column = end_ / framesPerColumn_;
        const std::int64_t block = end_ / BlockFrames;
        if (end_ % framesPerColumn_ == 0)
            slot(column) = Column{}; // a new column takes the place of the oldest
        if (end_ % BlockFrames == 0)
            blockSlot(block) = Column{};
        const std::int64_t frames =
            std::min({left, (column + 1) * framesPerColumn_ - end_, (block + 1) * BlockFrames - end_});
        Column piece;
        widen(piece, at, frames);
        join(slot(column), piece);
        join(blockSlot(block), piece);
        at += frames * 2;
        end_ += frames;
        left -= frames;
    }
}

WaveEnvelope::Column WaveEnvelope::readBack(const SegmentRing &ring, std::int64_t &from, std::int64_t to)
{
    Column swing;
    if (from >= to)
        return swing;
    const std::uint64_t start = origin_ + std::uint64_t(from) * FrameBytes;
    recount_.resize(std::size_t(to - from) * 2);
    const std::uint64_t good = ring.copy(start, origin_ + std::uint64_t(to) * FrameBytes,
                                         reinterpret_cast<std::uint8_t *>(recount_.data()));
    // Audio that capture overwrote while it was copied has left the ring too.
    const auto gone = std::int64_t((good - start) / FrameBytes);
    from += gone;
    widen(swing, recount_.data() + gone * 2, to - from);
    return swing;
}

void WaveEnvelope::trimOldest(const SegmentRing &ring)
{
    const std::uint64_t held = ring.held().from;
    const auto oldest = std::int64_t((held - std::min(held, origin_)) / FrameBytes);
    if (oldest <= oldest_)
        return;
    oldest_ = std::min(oldest, end_);
    const std::int64_t column = oldest_ / framesPerColumn_;
    if (column + width_ <= newestColumn())
        return; // out of sight
    // The blocks wholly inside what is left of the column, and the audio beside them read back from the ring:
    // a long column is not read again whole each time a second leaves.
    const std::int64_t limit = std::min((column + 1) * framesPerColumn_, end_);
    const std::int64_t head = std::min(limit, (oldest_ + BlockFrames - 1) / BlockFrames * BlockFrames);
    std::int64_t tail = std::max(head, limit / BlockFrames * BlockFrames);
    Column recount = readBack(ring, oldest_, head);
    for (std::int64_t block = head / BlockFrames; block < tail / BlockFrames; ++block)
        join(recount, blockSlot(block));
    join(recount, readBack(ring, tail, limit));
    slot(column) = recount;
}

WaveEnvelope::Column WaveEnvelope::column(int x) const
{
    // The newest column sits at the right edge: with 800 columns and newest column 1000, x = 0 is
    // column 201.
    const std::int64_t k = newestColumn() - (width_ - 1) + x;
    if (end_ == 0 || k < 0 || (k + 1) * framesPerColumn_ <= oldest_)
        return {};
    return columns_[std::size_t(k % width_)];
}

int WaveEnvelope::columnBefore(std::int64_t back) const
{
    const std::int64_t frame = end_ - back;
    // Caught before dividing, which rounds towards zero and would put frame -1 in column 0.
    if (frame < 0 || width_ == 0)
        return -1;
    const std::int64_t x = frame / framesPerColumn_ - (newestColumn() - (width_ - 1));
    return x < 0 ? -1 : int(std::min<std::int64_t>(x, width_ - 1));
}

int WaveEnvelope::columnAt(std::uint64_t offset) const
{
    if (offset < origin_)
        return -1;
    // An offset past the newest audio makes `back` negative, which columnBefore() clamps to the
    // last column.
    return columnBefore(end_ - std::int64_t((offset - origin_) / FrameBytes));
}

std::uint64_t WaveEnvelope::offsetOfColumn(int x) const
{
    const std::int64_t frame = (newestColumn() - (width_ - 1) + x) * framesPerColumn_;
    // A column that starts before the oldest audio gives that audio's offset. The clamp needs
    // oldest_ <= end_, which trimOldest() keeps.
    return origin_ + std::uint64_t(std::clamp(frame, oldest_, end_)) * FrameBytes;
}

} // namespace ruvo
