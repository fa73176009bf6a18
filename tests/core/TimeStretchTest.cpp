// The slower replay's audio: as long as the input ÷ speed, at the input's pitch, in pieces that join up.
#include "Signal.h"
#include "TimeStretch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ruvo::test;

constexpr std::size_t rate = 44100;
constexpr std::size_t block = 1024; // the stretcher's processing block

class TimeStretchTest : public testing::TestWithParam<int32_t> {};

TEST_P(TimeStretchTest, LastsTheInputDividedBySpeedAtTheSamePitch)
{
    const int32_t speed = GetParam();
    // As a ring hands it out: whole seconds and a part of one.
    const Samples tone = makeTone(rate * 5 / 2, 440);
    std::vector<std::vector<std::uint8_t>> images;
    for (std::size_t from = 0; from < tone.size(); from += rate * 2)
        images.push_back(makeWaveImage(Samples(tone.begin() + long(from), tone.begin() + long(std::min(tone.size(), from + rate * 2)))));
    const std::vector<std::span<const std::uint8_t>> spans(images.begin(), images.end());

    ruvo::TimeStretch stretch(spans, speed);
    Samples heard;
    std::size_t pieces = 0;
    for (auto piece = stretch.next(); !piece.empty(); piece = stretch.next(), ++pieces) {
        ASSERT_GE(piece.size(), 44u);
        EXPECT_EQ(std::memcmp(piece.data() + 8, images.front().data() + 8, 32), 0) << "not the input's format";
        std::uint32_t dataBytes = 0;
        std::memcpy(&dataBytes, piece.data() + 40, 4);
        ASSERT_EQ(dataBytes, piece.size() - 44) << "piece " << pieces;
        const auto *samples = reinterpret_cast<const std::int16_t *>(piece.data() + 44);
        heard.insert(heard.end(), samples, samples + dataBytes / 2);
    }
    EXPECT_GT(pieces, 1u) << "the first sound would wait for all of it";

    const std::size_t expected = tone.size() / 2 * 100 / std::size_t(speed);
    EXPECT_LE(heard.size() / 2, expected);
    EXPECT_GE(heard.size() / 2 + block, expected);
    // Measured away from the ends, where the stretcher settles in and out.
    EXPECT_NEAR(toneFrequency(heard, rate / 2, heard.size() / 2 - rate / 2), 440.0, 2.0);
    // Pieces join without a gap: the tone is never silent in the middle.
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(span);
    EXPECT_LT(span->begin, block) << "the stretcher's start delay was not dropped";
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimeStretchTest, testing::Values(90, 75, 50));

TEST(TimeStretch, NothingInNothingOut)
{
    const std::vector<std::uint8_t> bare = makeWaveImage({});
    const std::span<const std::uint8_t> images[] = {bare, bare};
    ruvo::TimeStretch stretch(images, 75);
    EXPECT_TRUE(stretch.next().empty());
    EXPECT_TRUE(ruvo::TimeStretch({}, 50).next().empty());
}

} // namespace
