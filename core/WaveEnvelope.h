// The kept seconds as a minimum/maximum envelope per column, followed as the ring fills.
#pragma once

#include "RingCursor.h"
#include "SegmentRing.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ruvo {

// Columns are counted from the oldest audio the ring held when following
// began, each `framesPerColumn()` frames wide, so that new audio only ever
// changes the newest column or adds one: a frame costs the audio published
// since the last one plus the columns, however long the ring. The columns
// shown are the `width` ending with the one that holds the newest frame; a
// column counts only the audio the ring still holds (both channels).
class WaveEnvelope {
public:
    struct Column {
        std::int16_t min = 1;
        std::int16_t max = 0;
        bool empty() const { return min > max; }
    };

    // What a follow changed: nothing to be seen (audio within the newest
    // column's swing), only the newest column's swing, the columns' places
    // (new audio began a column, old audio left the oldest), or all of them
    // (a start over: every column counted afresh).
    enum class Change { None, Newest, Moved, All };
    // Takes what the ring published since the last call; starts over from
    // the ring's whole audio when the width or the ring's length changed.
    Change follow(const SegmentRing &ring, int width);
    // Starts over at the next follow (the ring was out of sight meanwhile).
    void restart() { width_ = 0; }

    int width() const { return width_; }
    std::int64_t framesPerColumn() const { return framesPerColumn_; }
    // The newest column's number, counted from where following began: how
    // far the columns have moved between two follows without a start over.
    std::int64_t newest() const { return newestColumn(); }
    // The first frame the ring still holds, counted as newest() is: when it
    // moves, the oldest column shown was counted afresh.
    std::int64_t oldest() const { return oldest_; }
    // Column `x`, 0 (oldest, left) to width() - 1 (newest, right).
    Column column(int x) const;
    // The column of the frame `back` frames before the end of the newest
    // audio; -1 when it is left of the columns shown.
    int columnBefore(std::int64_t back) const;
    // The column of the byte at `offset` in the ring's stream (the newest
    // for one past the audio taken); -1 when it is left of the columns shown.
    int columnAt(std::uint64_t offset) const;
    // Where column `x` begins in the ring's stream, as far as the ring holds it.
    std::uint64_t offsetOfColumn(int x) const;

private:
    void startOver(const SegmentRing &ring, int width);
    // Adds the samples at the end.
    void take(std::span<const std::int16_t> samples);
    // Recounts the column the oldest audio starts in, once audio before it
    // has left the ring.
    void trimOldest(const SegmentRing &ring);
    // The swing of frames [from, to) read back from the ring; `from` moves
    // on past audio that left the ring meanwhile.
    Column readBack(const SegmentRing &ring, std::int64_t &from, std::int64_t to);
    Column &slot(std::int64_t column) { return columns_[std::size_t(column % width_)]; }
    Column &blockSlot(std::int64_t block) { return blocks_[std::size_t(block) % blocks_.size()]; }
    std::int64_t newestColumn() const { return end_ == 0 ? 0 : (end_ - 1) / framesPerColumn_; }

    RingCursor cursor_;
    int width_ = 0;
    int32_t length_ = 0;
    std::int64_t framesPerColumn_ = 1;
    static constexpr std::int64_t BlockFrames = SampleRate / 100;
    std::vector<Column> columns_; // a circle of width_, by column number
    std::vector<Column> blocks_;  // the swing of every 10 ms the ring holds, a circle by block number
    std::uint64_t origin_ = 0;    // where frame 0 stands in the ring's stream: where following began
    std::int64_t end_ = 0;        // frames taken: the end of the newest audio
    std::int64_t oldest_ = 0;     // the first frame the ring still holds
    std::vector<std::int16_t> recount_; // the oldest column's edges, read back from the ring
};

} // namespace ruvo
