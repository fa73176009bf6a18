// The ring of one-second in-memory WAV segments that holds the last seconds of input.
#pragma once

#include "MemoryStream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvo {

// The seconds the ring keeps unless the listener sets otherwise, and the range they may set.
inline constexpr int32_t SegmentCount = 10;
inline constexpr int32_t MinLength = 1;
inline constexpr int32_t MaxLength = 600;
inline constexpr std::size_t WaveHeaderSize = 44;
// 44,100 frames per second, 2 channels of 16 bits.
inline constexpr std::size_t BytesPerSecond = 176400;

// Threads: append() runs on the capture thread; everything else on the UI
// thread, and finalize()/handOut()/continueRecording() only while capture is
// stopped. No lock: append writes only to the segment CurrentSegment names,
// and advance publishes a new index only after its segment holds its header.
// A length change touches only segments outside the capture thread's reach:
// those it adds are not yet current, those it drops are the oldest.
//
// Every segment has room reserved for 2.5 s (seed) and holds about one
// second, so append never reallocates in steady state: a segment's bytes stay
// where they are while capture writes behind them. That is what lets
// snapshot() read the published part of a segment that capture is filling.
struct SegmentRing {
    std::atomic<int32_t> CurrentSegment{0};
    // Room for the longest ring, so that no segment ever moves; only the
    // segments in the cycle hold memory.
    std::array<MemoryStream, MaxLength> Segments;
    std::array<std::uint8_t, WaveHeaderSize> WaveHeader{};
    // Every byte appended so far, published by append and read by advance:
    // orders the capture thread's writes to a segment before the UI thread
    // empties it a lap later.
    std::atomic<std::uint64_t> bytesAppended{0};
    // How many bytes of each segment, header included, hold finished writes:
    // stored with release by whoever changes a segment's size (append on the
    // capture thread; seed and advance), loaded with acquire by snapshot().
    std::array<std::atomic<std::size_t>, MaxLength> published{};

    // A cycle of SegmentCount segments, holding no memory until seeded.
    SegmentRing();

    // Fills the header template, gives every segment of the cycle room for
    // about 2.5 s and a header, and makes segment 0 current.
    void seed();
    // Keeps `seconds` (MinLength..MaxLength) from now on, recording or not:
    // segments added come right after the current one, to be filled next;
    // a shorter ring drops the oldest. Memory is reserved or freed here.
    void setLength(int32_t seconds);
    int32_t length() const { return length_; }
    // The segments in the cycle: the length, but at least two, so that the
    // advance never empties the segment being appended to.
    int32_t segmentCount() const { return int32_t(order_.size()); }
    // The segment after `index` in the cycle.
    int32_t nextSegment(int32_t index) const;
    // Writes a captured block behind the current segment's write position.
    void append(const void *block, std::size_t length);
    // Empties the next segment, gives it a header, then makes it current.
    void advance();
    // The audio the current segment holds, in bytes, as far as published.
    std::size_t currentAudioBytes() const;
    // Advances once the current segment holds a second of audio, so that no
    // segment holds much more, however recordings start and stop, and none
    // is emptied while nothing is captured. True when it advanced.
    bool advanceWhenFull();
    // How long until the current segment holds a second at the capture rate,
    // and at least until capture's next block.
    std::chrono::milliseconds untilFull() const;
    // Patches every segment's RIFF and data sizes and rewinds it.
    void finalize();
    // Lets a new recording go on behind what the current segment holds
    // (finalize left its write position on the header).
    void continueRecording();
    // The cycle's indices oldest first: from the one after the current to the current.
    std::vector<int32_t> replayOrder() const;
    // A segment's whole image in place, header included.
    std::span<const std::uint8_t> handOut(int32_t index) const;
    // Every segment's image in place, in replay order, as far as capture has
    // published it; the sizes in the headers are not patched (finalize does
    // that, with capture stopped). UI thread; capture may be running.
    std::vector<std::span<const std::uint8_t>> publishedImages() const;
    // A copy of the ring's audio as a replay would play it (replay order,
    // headers left out), up to the newest block capture has published;
    // interleaved 16-bit stereo. UI thread; capture may be running.
    std::vector<std::int16_t> snapshot() const;

private:
    int32_t length_ = SegmentCount;
    // The cycle, in the order the segments are filled; room for the longest
    // is reserved once. The current segment stands at currentPosition_.
    std::vector<int32_t> order_;
    std::size_t currentPosition_ = 0;
    void headSegment(int32_t index);
};

} // namespace ruvo
