// The waveform's envelope against the ring it follows: every column the
// minimum and maximum of the ring's samples that fall into it.
#include "SegmentRing.h"
#include "WaveEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using ruvo::WaveEnvelope;

struct EnvelopeCase {
    int32_t length;         // seconds kept
    int width;              // columns
    double seconds;         // audio appended in all
    double followFrom;      // seconds appended before the envelope first looks
    std::size_t blockBytes; // capture's block size
    int blocksPerFrame;     // blocks between two looks
};

void PrintTo(const EnvelopeCase &c, std::ostream *os)
{
    *os << c.length << " s kept, " << c.width << " columns, " << c.seconds << " s appended";
}

class EnvelopeTest : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, EveryColumnIsTheMinimumAndMaximumOfTheRingsSamplesInIt)
{
    const EnvelopeCase c = GetParam();
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(c.length);
    WaveEnvelope envelope;

    std::mt19937 random(c.length * 1000 + c.width);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> block(c.blockBytes / 2);
    const auto total = std::size_t(c.seconds * ruvo::BytesPerSecond) / c.blockBytes;
    const auto followFrom = std::size_t(c.followFrom * ruvo::BytesPerSecond) / c.blockBytes;
    std::int64_t origin = -1; // the frame the envelope counts from: the oldest held when it first looks
    for (std::size_t n = 0; n < total; ++n) {
        // A quiet stretch now and then, so that columns differ in range.
        const int scale = (n / 7) % 3 + 1;
        for (auto &s : block)
            s = std::int16_t(sample(random) / scale);
        ring->append(block.data(), block.size() * 2);
        if (n + 1 >= followFrom && n % std::size_t(c.blocksPerFrame) == 0) {
            if (origin < 0)
                origin = std::int64_t(ring->held().from / 4);
            envelope.follow(*ring, c.width);
        }
    }
    envelope.follow(*ring, c.width);
    ASSERT_GE(origin, 0);

    const std::vector<std::int16_t> held = ring->snapshot();
    const auto end = std::int64_t(ring->held().to / 4) - origin; // in the envelope's count
    const std::int64_t heldFrom = end - std::int64_t(held.size() / 2);
    const std::int64_t perColumn = (std::int64_t(c.length) * 44100 + c.width - 1) / c.width;
    ASSERT_EQ(envelope.framesPerColumn(), perColumn);
    const std::int64_t first = (end - 1) / perColumn - (c.width - 1);
    int filled = 0;
    for (int x = 0; x < c.width; ++x) {
        const std::int64_t from = std::max((first + x) * perColumn, heldFrom);
        const std::int64_t to = std::min((first + x + 1) * perColumn, end);
        const WaveEnvelope::Column column = envelope.column(x);
        if (from >= to) {
            EXPECT_TRUE(column.empty()) << "column " << x << " shows audio the ring does not hold";
            continue;
        }
        const auto begin = held.begin() + (from - heldFrom) * 2;
        const auto [low, high] = std::minmax_element(begin, begin + (to - from) * 2);
        ASSERT_FALSE(column.empty()) << "column " << x;
        EXPECT_EQ(column.min, *low) << "column " << x;
        EXPECT_EQ(column.max, *high) << "column " << x;
        ++filled;
    }
    EXPECT_GT(filled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, EnvelopeTest,
    testing::Values(EnvelopeCase{10, 151, 3.5, 0, 3528, 2},    // partly filled
                    EnvelopeCase{10, 151, 23.7, 0, 3528, 2},   // wrapped twice
                    EnvelopeCase{10, 302, 14.2, 0, 3528, 1},   // two device pixels a point
                    EnvelopeCase{10, 7, 12.1, 0, 1764, 3},     // columns longer than a segment
                    EnvelopeCase{1, 151, 5.3, 0, 3528, 1},     // the shortest ring
                    EnvelopeCase{3, 100, 9.9, 6.0, 3528, 2},   // looked at only once full
                    EnvelopeCase{60, 151, 75.0, 0, 35280, 5},  // long ring, long blocks
                    EnvelopeCase{600, 151, 20.0, 0, 35280, 3}, // the longest, mostly empty
                    EnvelopeCase{10, 151, 30.0, 0, 3528, 80}));  // more than a second between looks

} // namespace
