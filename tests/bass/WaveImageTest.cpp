// Reading WAV images from memory: accepted formats, clamping, refusal.
#include "Signal.h"
#include "WaveImage.h"

#include <gtest/gtest.h>

using ruvo::bass::readWaveImage;
using namespace ruvo::test;

namespace {

// Builds a stereo 16-bit WAV image whose samples start at byte 44, so image(10) is 44 + 10 * 4 =
// 84 bytes. The tests patch header fields at fixed offsets and rely on this layout.
std::vector<std::uint8_t> image(std::size_t frames)
{
    return makeWaveImage(makeSignal(frames, 7));
}

// Writes lowest byte first, as WAV headers store numbers. It checks no bounds, so at + 4 must not
// exceed the size.
void put32(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(v >> (8 * i));
}

} // namespace

TEST(WaveImage, ReadsSamplesInPlace)
{
    const auto bytes = image(100);
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 100u);
    EXPECT_EQ(wave->channels, 2u);
    EXPECT_EQ(wave->rate, 44100u);
    // The samples point into the caller's buffer instead of a copy, so that buffer must outlive
    // the result.
    EXPECT_EQ(wave->samples, bytes.data() + 44);
}

TEST(WaveImage, BareHeaderIsAnEmptyStream)
{
    const auto bytes = image(0);
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 0u);
}

TEST(WaveImage, DataSizeLargerThanTheImageIsClamped)
{
    // Exactly sized buffer: a read past it is caught by the address sanitizer.
    auto bytes = image(10);
    // Added to the data offset 44 in 32 bits, this size would wrap to 28 and seem to fit.
    put32(bytes, 40, 0xFFFFFFF0u);
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 10u);
}

TEST(WaveImage, PartialLastFrameIsLeftOut)
{
    auto bytes = image(10);
    // 39 data bytes remain: nine whole frames of 4 bytes and 3 left over.
    bytes.pop_back();
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 9u);
}

TEST(WaveImage, SkipsUnknownChunksBeforeData)
{
    auto bytes = image(4);
    // Insert an odd-sized "LIST" chunk (padded to 6 bytes) between fmt and data.
    const std::vector<std::uint8_t> list{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0};
    // The samples move from 44 to 58. The chunk says 5 bytes but takes up 6, so a reader that
    // ignored the padding would look for the data chunk one byte early.
    bytes.insert(bytes.begin() + 36, list.begin(), list.end());
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 4u);
    EXPECT_EQ(wave->samples, bytes.data() + 36 + list.size() + 8);
}

TEST(WaveImage, MonoIsAccepted)
{
    auto bytes = image(10);
    bytes[22] = 1;  // channels
    // Block align must match the channels, 1 * 2 bytes. The same 40 data bytes then make 20
    // frames.
    bytes[32] = 2;  // block align
    const auto wave = readWaveImage(bytes.data(), bytes.size());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->channels, 1u);
    EXPECT_EQ(wave->frames, 20u);
}

TEST(WaveImage, RefusesWhatItCannotPlay)
{
    struct Case {
        const char *what;
        std::size_t offset;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"not RIFF", 0, 'X'},
        {"not WAVE", 8, 'X'},
        {"compressed format tag", 20, 3},
        {"three channels", 22, 3},
        {"no channels", 22, 0},
        {"8-bit samples", 34, 8},
        {"block align that disagrees", 32, 3},
        {"fmt chunk renamed, data comes first", 12, 'x'},
    };
    for (const Case &c : cases) {
        auto bytes = image(10);
        // One byte changes per case, in a fresh image that is otherwise accepted.
        bytes[c.offset] = c.value;
        EXPECT_FALSE(readWaveImage(bytes.data(), bytes.size())) << c.what;
    }
}

TEST(WaveImage, RefusesImagesCutShort)
{
    const auto bytes = image(10);
    // The cuts include one byte short of the RIFF header (11), of the fmt body (35) and of the
    // data chunk's header (43). At 44 the image would be a valid empty stream.
    for (std::size_t length : {0, 4, 11, 12, 20, 35, 43}) {
        // A copy exactly as long as given, so no read can stray into the rest.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
        EXPECT_FALSE(readWaveImage(cut.data(), cut.size())) << length;
    }
    EXPECT_FALSE(readWaveImage(nullptr, 100));
}

TEST(WaveImage, ChunkSizeThatOverrunsIsRefused)
{
    auto bytes = image(10);
    // Unlike an oversized data chunk, an oversized fmt chunk is refused, not clamped.
    put32(bytes, 16, 0x7FFFFFFF); // fmt chunk claims far more than there is
    EXPECT_FALSE(readWaveImage(bytes.data(), bytes.size()));
}
