// The 44-byte header that makes audio of Ruvo's format a WAV image in memory.
#include "WaveHeader.h"

#include "AudioFormat.h"

#include <algorithm>

namespace ruvo {

namespace {

void putLittleEndian(std::uint8_t *at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

void writeWaveHeader(std::span<std::uint8_t> image)
{
    std::uint8_t *h = image.data();
    const auto audioBytes = static_cast<std::uint32_t>(image.size() - WaveHeaderSize);
    std::copy_n("RIFF", 4, h);
    putLittleEndian(h + 4, audioBytes + WaveHeaderSize - 8, 4);
    std::copy_n("WAVEfmt ", 8, h + 8);
    putLittleEndian(h + 16, 16, 4); // the format chunk's size
    putLittleEndian(h + 20, 1, 2);  // PCM
    putLittleEndian(h + 22, Channels, 2);
    putLittleEndian(h + 24, SampleRate, 4);
    putLittleEndian(h + 28, BytesPerSecond, 4);
    putLittleEndian(h + 32, FrameBytes, 2);
    putLittleEndian(h + 34, BitsPerSample, 2);
    std::copy_n("data", 4, h + 36);
    putLittleEndian(h + 40, audioBytes, 4);
}

} // namespace ruvo
