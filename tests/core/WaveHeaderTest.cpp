// The one WAV header writer: the format's fields and the sizes of the audio behind the header.
#include "RingCheck.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ruvo;

TEST(WaveHeader, WritesTheFormatAndTheSizesOfTheAudioBehindIt)
{
    for (const std::size_t audio : {std::size_t(0), std::size_t(4), std::size_t(1764), BytesPerSecond,
                                    BytesPerSecond + 1}) {
        SCOPED_TRACE("audio bytes " + std::to_string(audio));
        std::vector<std::uint8_t> image(WaveHeaderSize + audio, 0xEE);
        writeWaveHeader(image);
        EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + WaveHeaderSize),
                  test::finalizedHeader(std::uint32_t(image.size())));
        EXPECT_TRUE(std::all_of(image.begin() + WaveHeaderSize, image.end(), [](std::uint8_t b) { return b == 0xEE; }))
            << "the audio was touched";
    }
}
