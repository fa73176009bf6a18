// The one audio format Ruvo records, keeps and plays, and the lengths the ring may keep of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvo {

// 44,100 frames a second, each a 16-bit sample per channel, two channels interleaved (left first).
inline constexpr std::int32_t SampleRate = 44100;
inline constexpr std::int32_t Channels = 2;
inline constexpr std::int32_t BitsPerSample = 16;
inline constexpr std::size_t FrameBytes = Channels * BitsPerSample / 8;
inline constexpr std::size_t BytesPerSecond = SampleRate * FrameBytes;

// The seconds the ring keeps unless the listener sets otherwise, and the range they may set.
inline constexpr std::int32_t SegmentCount = 10;
inline constexpr std::int32_t MinLength = 1;
inline constexpr std::int32_t MaxLength = 600;
// The ring's segments for a length: one more than its seconds, so that while
// the newest fills, the ones behind it still hold the whole length.
inline constexpr std::int32_t segmentsFor(std::int32_t length)
{
    return length + 1;
}
inline constexpr std::int32_t MaxSegments = segmentsFor(MaxLength);

} // namespace ruvo
