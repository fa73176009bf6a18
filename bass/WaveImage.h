// Reads the PCM format and sample data of a WAV file image held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ruvo::bass {

struct WaveImage {
    const std::uint8_t *samples; // interleaved 16-bit little-endian, inside the image
    std::size_t frames;
    unsigned channels; // 1 or 2
    unsigned rate;
};

// Accepts 16-bit PCM with one or two channels. A data chunk that claims more
// bytes than the image holds is clamped to the image; a header that is cut
// short, malformed or of another format gives no value. Nothing outside
// [image, image + length) is ever read.
std::optional<WaveImage> readWaveImage(const void *image, std::size_t length);

} // namespace ruvo::bass
