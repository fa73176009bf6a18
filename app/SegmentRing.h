// The ring of ten in-memory WAV segments that holds the last ten seconds of input.
#pragma once

#include "MemoryStream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ruvo {

inline constexpr int32_t SegmentCount = 10;
inline constexpr std::size_t WaveHeaderSize = 44;
// 44,100 frames per second, 2 channels of 16 bits.
inline constexpr std::size_t BytesPerSecond = 176400;

// The index after `index` (0..9), wrapping 9 to 0.
int32_t NextSegment(int32_t index);

// Threads: append() runs on the capture thread; everything else on the UI
// thread, and finalize()/handOut()/continueRecording() only while capture is
// stopped. No lock: append writes only to the segment CurrentSegment names,
// and advance publishes a new index only after its segment holds its header.
struct SegmentRing {
    std::atomic<int32_t> CurrentSegment{0};
    std::array<MemoryStream, SegmentCount> Segments;
    std::array<std::uint8_t, WaveHeaderSize> WaveHeader{};
    // Every byte appended so far, published by append: orders the capture
    // thread's writes to a segment before the UI thread empties it a lap
    // later, and tells the UI thread how full the current segment is.
    std::atomic<std::uint64_t> bytesAppended{0};

    // Fills the header template, gives every segment room for about 2.5 s
    // and a header, and makes segment 0 current.
    void seed();
    // Writes a captured block behind the current segment's write position.
    void append(const void *block, std::size_t length);
    // Empties the next segment, gives it a header, then makes it current.
    void advance();
    // The audio the current segment holds, in bytes (give or take a block
    // being appended right now).
    std::size_t currentAudioBytes() const;
    // Advances once the current segment holds a second of audio, so that no
    // segment holds much more, however recordings start and stop, and none
    // is emptied while nothing is captured. True when it advanced.
    bool advanceWhenFull();
    // How long until the current segment holds a second at the capture rate.
    std::chrono::milliseconds untilFull() const;
    // Patches every segment's RIFF and data sizes and rewinds it.
    void finalize();
    // Lets a new recording go on behind what the current segment holds
    // (finalize left its write position on the header).
    void continueRecording();
    // The ten indices oldest first: from the one after the current to the current.
    std::array<int32_t, SegmentCount> replayOrder() const;
    // A segment's whole image in place, header included.
    std::span<const std::uint8_t> handOut(int32_t index) const;

private:
    // The current segment's audio size at a moment the UI thread knew it,
    // and bytesAppended then: their sum with what came since is its size now.
    std::size_t audioAtMark_ = 0;
    std::uint64_t appendedAtMark_ = 0;
    void mark(std::size_t audioBytes);
};

} // namespace ruvo
