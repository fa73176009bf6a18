// The 44-byte header that makes audio of Ruvo's format a WAV image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ruvo {

inline constexpr std::size_t WaveHeaderSize = 44;

// Writes a PCM header of the audio format over the first WaveHeaderSize bytes
// of `image` (which has at least those), with the sizes of the audio that
// follows them to the image's end: a bare header says 36 and 0.
void writeWaveHeader(std::span<std::uint8_t> image);

} // namespace ruvo
