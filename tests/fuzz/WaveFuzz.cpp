// Fuzzes the WAV image reader: it never reads outside the image, and what it accepts lies inside it.
#include "WaveImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::uint32_t le32(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A heap block of exactly the image's size: one byte read past it is caught.
    const auto image = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(image.get(), data, size);
    const auto wave = ruvo::bass::readWaveImage(image.get(), size);
    if (!wave)
        return 0;

    // Offsets by plain arithmetic, so a wild pointer is reported, not compared.
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(wave->samples)
        - reinterpret_cast<std::uintptr_t>(image.get());
    const std::size_t blockAlign = wave->channels * 2;
    // The samples follow the RIFF header, a "fmt " chunk and a "data" chunk
    // header, and the frames claimed fit in both that chunk's stated size and the image.
    if (wave->channels < 1 || wave->channels > 2 || wave->rate == 0 || offset < 44 || offset > size
        || std::memcmp(wave->samples - 8, "data", 4) != 0 || wave->frames * blockAlign > le32(wave->samples - 4)
        || wave->frames > (size - offset) / blockAlign)
        std::abort();
    return 0;
}
