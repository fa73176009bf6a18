// Marks travel with the ring's audio and go when it leaves the ring.
#include "Marks.h"
#include "SegmentRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ruvo::BytesPerSecond;
using ruvo::FrameBytes;

void record(ruvo::SegmentRing &ring, std::size_t bytes)
{
    const std::vector<std::uint8_t> audio(bytes, 1);
    ring.append(audio.data(), audio.size());
}

TEST(Marks, EachStaysWhileTheRingHoldsItsAudioAndIsFoundWhereItWasMade)
{
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(3);
    ruvo::Marks marks;
    record(*ring, BytesPerSecond / 2);
    marks.markNewest(*ring);
    marks.markNewest(*ring); // the same moment twice is one mark
    record(*ring, BytesPerSecond * 2);
    marks.markNewest(*ring);
    ASSERT_EQ(marks.held(*ring).size(), 2u);

    // A save of what the ring holds finds each at its frame.
    ruvo::SegmentRing::Stretch held = ring->held();
    EXPECT_EQ(marks.framesWithin(held.from, held.to, 100),
              (std::vector<std::size_t>{BytesPerSecond / 2 / FrameBytes, BytesPerSecond * 5 / 2 / FrameBytes}));
    EXPECT_EQ(marks.framesWithin(held.from, held.to, 1).size(), 1u) << "more than asked for";

    // A second and a half later the first mark's audio has left; the second's is still there.
    record(*ring, BytesPerSecond * 3 / 2);
    held = ring->held();
    ASSERT_GT(held.from, BytesPerSecond / 2);
    EXPECT_EQ(marks.held(*ring).size(), 1u);
    EXPECT_EQ(marks.framesWithin(held.from, held.to, 100),
              (std::vector<std::size_t>{std::size_t(BytesPerSecond * 5 / 2 - held.from) / FrameBytes}));
    record(*ring, BytesPerSecond * 3);
    EXPECT_TRUE(marks.held(*ring).empty());
}

} // namespace
