// Reads the PCM format and sample data of a WAV file image held in memory.
#include "WaveImage.h"

#include <algorithm>
#include <cstring>

namespace ruvo::bass {
namespace {

// Checks the RIFF/WAVE signature, then walks the chunk list: a format chunk is validated and
// remembered, other chunks are skipped, and the first data chunk ends the walk with a pointer into
// the caller's memory, which must therefore outlive the result. Multi-byte fields are put together
// byte by byte, so neither alignment nor the host's byte order matters.
std::uint32_t le32(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

constexpr std::size_t chunkHeaderSize = 8;
constexpr std::size_t pcmFormatSize = 16;
constexpr std::uint16_t formatPcm = 1;

} // namespace

std::optional<WaveImage> readWaveImage(const void *image, std::size_t length)
{
    const auto *bytes = static_cast<const std::uint8_t *>(image);
    if (!bytes || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<WaveImage> format;
    std::size_t at = 12;
    // at never passes length, so the subtraction cannot wrap.
    while (length - at >= chunkHeaderSize) {
        const std::uint8_t *chunk = bytes + at;
        const std::size_t size = le32(chunk + 4);
        const std::size_t available = length - at - chunkHeaderSize;
        const std::uint8_t *body = chunk + chunkHeaderSize;

        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < pcmFormatSize || available < pcmFormatSize)
                return std::nullopt;
            const unsigned channels = le16(body + 2);
            const unsigned bits = le16(body + 14);
            if (le16(body) != formatPcm || bits != 16 || channels < 1 || channels > 2
                || le16(body + 12) != channels * 2 || le32(body + 4) == 0)
                return std::nullopt;
            format = WaveImage{nullptr, 0, channels, le32(body + 4)};
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return std::nullopt; // the format must come first
            const std::size_t blockAlign = format->channels * 2;
            format->samples = body;
            // Stereo with 10 bytes present gives 10 / 4 = 2 frames; the incomplete last frame is
            // dropped.
            format->frames = std::min(size, available) / blockAlign;
            return format;
        }
        if (size > available)
            return std::nullopt;
        // A chunk of 5 bytes takes 6, but where the image ends without the pad byte the step is
        // cut to 5, so that at stops at length.
        at += chunkHeaderSize + std::min(available, size + (size & 1)); // chunks are word-aligned
    }
    return std::nullopt;
}

} // namespace ruvo::bass
