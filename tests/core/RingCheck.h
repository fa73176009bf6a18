// What the ring tests compare against: the header bytes, segment images, and a stream whose frames are numbered.
#pragma once

#include "SegmentRing.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvo::test {

// RIFF/WAVE, PCM, 2 channels, 44,100 Hz, 16 bits, no data yet.
inline constexpr std::array<std::uint8_t, 44> ExpectedHeader = {
    'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
    'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
    0x44, 0xAC, 0, 0,           // 44100
    0x10, 0xB1, 0x02, 0,        // 176400
    4, 0, 16, 0,
    'd', 'a', 't', 'a', 0, 0, 0, 0};

inline std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> image)
{
    return {image.begin(), image.end()};
}

inline std::uint32_t littleEndian32(std::span<const std::uint8_t> image, std::size_t offset)
{
    const std::uint8_t *p = image.data() + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The header a finalized segment must carry: the template with its two sizes.
inline std::vector<std::uint8_t> finalizedHeader(std::uint32_t segmentSize)
{
    std::vector<std::uint8_t> header(ExpectedHeader.begin(), ExpectedHeader.end());
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>((segmentSize - 8) >> (8 * i));
        header[40 + i] = static_cast<std::uint8_t>((segmentSize - 44) >> (8 * i));
    }
    return header;
}

// Frames `first` to `first + count - 1` of a stream in which every frame
// holds its own number (low half left, high half right): a lost, doubled,
// moved or torn frame shows as a break in the count.
inline std::vector<std::uint32_t> numberedFrames(std::uint32_t first, std::size_t count)
{
    std::vector<std::uint32_t> frames(count);
    for (std::size_t i = 0; i < count; ++i)
        frames[i] = first + std::uint32_t(i);
    return frames;
}

inline std::uint32_t frameNumber(std::span<const std::int16_t> samples, std::size_t frame)
{
    return std::uint16_t(samples[2 * frame]) | std::uint32_t(std::uint16_t(samples[2 * frame + 1])) << 16;
}

// Whether `samples` hold numbered frames that follow each other without a break.
inline bool unbroken(std::span<const std::int16_t> samples)
{
    for (std::size_t frame = 1; frame < samples.size() / 2; ++frame)
        if (frameNumber(samples, frame) != frameNumber(samples, frame - 1) + 1)
            return false;
    return true;
}

} // namespace ruvo::test
