// What the ring tests compare against: the header bytes and segment views.
#pragma once

#include "SegmentRing.h"

#include <array>
#include <cstdint>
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

inline std::vector<std::uint8_t> bytesOf(const MemoryStream &segment)
{
    return {segment.data(), segment.data() + segment.size()};
}

inline std::uint32_t littleEndian32(const MemoryStream &segment, std::size_t offset)
{
    const std::uint8_t *p = segment.data() + offset;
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

} // namespace ruvo::test
