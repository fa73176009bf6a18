// Tests of the segment ring's rules on one thread.
#include "ReplayExcerpt.h"
#include "RingCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace ruvo;
using ruvo::test::bytesOf;
using ruvo::test::ExpectedHeader;
using ruvo::test::finalizedHeader;
using ruvo::test::littleEndian32;

namespace {

constexpr std::size_t Second = BytesPerSecond;
constexpr int32_t Segments = segmentsFor(SegmentCount); // at the length a ring starts with

std::vector<std::uint8_t> header()
{
    return {ExpectedHeader.begin(), ExpectedHeader.end()};
}

// Bytes that differ from their neighbours and depend on `seed` and their place.
std::vector<std::uint8_t> audio(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 13 + i / 256);
    return bytes;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t> &all, std::size_t from, std::size_t length)
{
    return {all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(from + length)};
}

std::vector<std::uint8_t> last(const std::vector<std::uint8_t> &all, std::size_t bytes)
{
    return slice(all, all.size() - bytes, bytes);
}

// The audio a replay plays: the segments in replay order, header left out, from the byte of the oldest where
// the newest length's seconds begin.
std::vector<std::uint8_t> replayedAudio(const SegmentRing &ring)
{
    std::vector<std::uint8_t> bytes;
    for (const int32_t index : ring.replayOrder()) {
        const auto image = ring.handOut(index).subspan(WaveHeaderSize);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return last(bytes, std::min(bytes.size(), std::size_t(ring.length()) * Second));
}

std::vector<std::uint8_t> snapshotBytes(const SegmentRing &ring)
{
    const std::vector<std::int16_t> samples = ring.snapshot();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples.data());
    return {bytes, bytes + samples.size() * sizeof(std::int16_t)};
}

// The audio the ring holds, oldest first, as a replay after a Stop plays it.
std::vector<std::uint8_t> heldAudio(SegmentRing &ring)
{
    ring.finalize();
    const auto held = replayedAudio(ring);
    ring.continueRecording();
    return held;
}

class SegmentRingTest : public testing::Test {
protected:
    void SetUp() override { ring.seed(); }
    // Appends `bytes` in blocks of `block` bytes, as capture would.
    void append(const std::vector<std::uint8_t> &bytes, std::size_t block = 1764)
    {
        for (std::size_t at = 0; at < bytes.size(); at += block)
            ring.append(bytes.data() + at, std::min(block, bytes.size() - at));
    }
    SegmentRing ring;
};

} // namespace

TEST(NextSegment, StepsAndWraps)
{
    const SegmentRing ring;
    const std::array<std::pair<int32_t, int32_t>, 4> cases = {{{0, 1}, {4, 5}, {9, 10}, {10, 0}}};
    for (const auto &[index, next] : cases)
        EXPECT_EQ(ring.nextSegment(index), next) << "index " << index;
}

TEST_F(SegmentRingTest, SeedGivesEverySegmentAHeaderAndRoomForExactlyASecond)
{
    EXPECT_EQ(ring.currentSegment(), 0);
    EXPECT_EQ(ring.segmentCount(), Segments);
    for (const int32_t index : ring.replayOrder())
        EXPECT_EQ(bytesOf(ring.handOut(index)), header()) << "segment " << index;
    const std::size_t segment = WaveHeaderSize + Second;
    EXPECT_GE(ring.reservedBytes(), Segments * segment);
    EXPECT_LT(ring.reservedBytes(), Segments * (segment + sizeof(std::uint64_t)));
    EXPECT_EQ(ring.held().from, 0u);
    EXPECT_EQ(ring.held().to, 0u);
}

TEST(SegmentRing, HoldsNoMemoryAndDropsWhatComesBeforeItIsSeeded)
{
    SegmentRing ring;
    EXPECT_EQ(ring.reservedBytes(), 0u);
    const auto block = audio(1764, 1);
    ring.append(block.data(), block.size());
    EXPECT_EQ(ring.droppedBytes(), 1764u);
    EXPECT_EQ(ring.held().to, 0u);
}

TEST_F(SegmentRingTest, SeedAgainStartsOver)
{
    append(audio(Second * 3 / 2, 1));
    ring.seed();
    EXPECT_EQ(ring.currentSegment(), 0);
    for (const int32_t index : ring.replayOrder())
        EXPECT_EQ(bytesOf(ring.handOut(index)), header()) << "segment " << index;
    EXPECT_TRUE(ring.snapshot().empty());
    EXPECT_EQ(ring.held().to, 0u);
}

// Blocks of any size, most of them straddling a second's end: a segment
// holds exactly one second, and what did not fit begins the next one.
class StraddlingTest : public testing::TestWithParam<std::size_t> {};

TEST_P(StraddlingTest, EverySegmentHoldsExactlyOneSecondAndTheRestGoesOnInTheNext)
{
    SegmentRing ring;
    ring.seed();
    const std::size_t block = GetParam();
    const auto stream = audio(Second * 5 / 2 + 3 * block + 100, 7);
    for (std::size_t at = 0; at < stream.size(); at += block) {
        ring.append(stream.data() + at, std::min(block, stream.size() - at));
        ring.advanceWhenFull(); // the window's tick, as often as it likes: it changes nothing
    }
    const std::size_t seconds = stream.size() / Second;
    EXPECT_EQ(ring.currentSegment(), int32_t(seconds));
    for (std::size_t s = 0; s < seconds; ++s)
        EXPECT_EQ(bytesOf(ring.handOut(int32_t(s))), concat(header(), slice(stream, s * Second, Second)))
            << "segment " << s;
    EXPECT_EQ(bytesOf(ring.handOut(int32_t(seconds))),
              concat(header(), slice(stream, seconds * Second, stream.size() % Second)));
    for (int32_t s = int32_t(seconds) + 1; s < Segments; ++s)
        EXPECT_EQ(bytesOf(ring.handOut(s)), header()) << "segment " << s;
    EXPECT_EQ(snapshotBytes(ring), slice(stream, 0, stream.size() / FrameBytes * FrameBytes));
    EXPECT_EQ(ring.droppedBytes(), 0u);
}

// 10 and 30 ms of audio, odd byte counts, and blocks longer than a second.
INSTANTIATE_TEST_SUITE_P(Blocks, StraddlingTest, testing::Values(1764, 5292, 4, 7, 176401, 300000));

TEST_F(SegmentRingTest, ASecondFilledExactlyAdvancesOnlyWithTheNextByte)
{
    append(audio(Second, 1));
    EXPECT_EQ(ring.currentSegment(), 0) << "advanced with nothing to put into the next segment";
    EXPECT_FALSE(ring.advanceWhenFull());
    append(audio(4, 2));
    EXPECT_EQ(ring.currentSegment(), 1);
    EXPECT_TRUE(ring.advanceWhenFull()) << "the window does not learn that the ring advanced";
    EXPECT_FALSE(ring.advanceWhenFull()) << "told twice";
}

TEST_F(SegmentRingTest, EachLapEmptiesEverySegmentOnceOldestFirst)
{
    // Twelve seconds and a bit in eleven segments: the first two have left the ring, and what it holds is the
    // newest ten seconds, from 400 bytes into the oldest segment.
    const auto stream = audio(12 * Second + 400, 3);
    append(stream, 3528);
    EXPECT_EQ(ring.currentSegment(), 1);
    EXPECT_EQ(ring.replayOrder(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1}));
    for (int32_t k = 0; k < Segments - 1; ++k) {
        const int32_t index = (2 + k) % Segments;
        EXPECT_EQ(bytesOf(ring.handOut(index)), concat(header(), slice(stream, std::size_t(2 + k) * Second, Second)))
            << "segment " << index;
    }
    EXPECT_EQ(bytesOf(ring.handOut(1)), concat(header(), last(stream, 400)));
    EXPECT_EQ(ring.held().from, 2 * Second + 400);
    EXPECT_EQ(ring.held().to, stream.size());
    EXPECT_EQ(ring.held().to - ring.held().from, std::uint64_t(SegmentCount) * Second) << "not the length, to the byte";
}

TEST_F(SegmentRingTest, FinalizePatchesSizesAndLeavesTheAudio)
{
    // Three seconds and a half: full segments, a part-filled current one, bare headers.
    const auto stream = audio(Second * 7 / 2, 4);
    append(stream);
    ring.finalize();
    for (int32_t index = 0; index < Segments; ++index) {
        SCOPED_TRACE("segment " + std::to_string(index));
        const std::size_t from = std::min(std::size_t(index) * Second, stream.size());
        const std::size_t length = std::min(Second, stream.size() - from);
        const auto image = ring.handOut(index);
        ASSERT_EQ(image.size(), 44 + length);
        EXPECT_EQ(littleEndian32(image, 4), 44 + length - 8);
        EXPECT_EQ(littleEndian32(image, 40), length);
        EXPECT_EQ(bytesOf(image), concat(finalizedHeader(std::uint32_t(44 + length)), slice(stream, from, length)));
    }
}

TEST_F(SegmentRingTest, FinalizeOfBareHeadersWrites36And0)
{
    ring.finalize();
    for (const int32_t index : ring.replayOrder())
        EXPECT_EQ(bytesOf(ring.handOut(index)), header());
}

TEST_F(SegmentRingTest, ReplayOrderStartsAfterTheCurrentSegment)
{
    using Order = std::vector<int32_t>;
    const std::array<std::pair<int, Order>, 3> cases = {{
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
        {3, {4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3}},
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    }};
    for (const auto &[current, order] : cases) {
        ring.seed();
        append(audio(std::size_t(current) * Second + 4, 5)); // the segment after each full one begun
        ASSERT_EQ(ring.currentSegment(), current);
        EXPECT_EQ(ring.replayOrder(), order) << "current " << current;
    }
}

TEST_F(SegmentRingTest, HandOutIsTheWholeImageInPlaceAndNeverMoves)
{
    std::array<const std::uint8_t *, Segments> where{};
    for (int32_t index = 0; index < Segments; ++index)
        where[std::size_t(index)] = ring.handOut(index).data();
    append(audio(1764, 7));
    ring.finalize();
    const std::span<const std::uint8_t> image = ring.handOut(0);
    EXPECT_EQ(image.data(), where[0]);
    EXPECT_EQ(bytesOf(image), concat(finalizedHeader(44 + 1764), audio(1764, 7)));
    EXPECT_EQ(ring.handOut(5).size(), 44u);
    ring.continueRecording();
    append(audio(25 * Second, 8)); // laps, and a long block now and then
    append(audio(3 * Second, 9), 300000);
    for (int32_t index = 0; index < Segments; ++index)
        EXPECT_EQ(ring.handOut(index).data(), where[std::size_t(index)]) << "segment " << index;
}

TEST_F(SegmentRingTest, RecordingAfterReplayContinuesBehindOldAudio)
{
    const auto older = audio(Second, 1), before = audio(1500, 2), after = audio(900, 3);
    append(older);
    append(before);
    ring.finalize(); // the replay after Stop

    ring.continueRecording(); // Start
    append(after);
    ring.finalize();

    EXPECT_EQ(bytesOf(ring.handOut(1)), concat(concat(finalizedHeader(44 + 1500 + 900), before), after));
    EXPECT_EQ(bytesOf(ring.handOut(0)), concat(finalizedHeader(std::uint32_t(44 + Second)), older));
}

TEST_F(SegmentRingTest, ContinueRecordingWithoutReplayChangesNothing)
{
    const auto first = audio(700, 4), second = audio(300, 5);
    append(first);
    ring.continueRecording();
    append(second);
    EXPECT_EQ(bytesOf(ring.handOut(0)), concat(concat(header(), first), second));
}

TEST_F(SegmentRingTest, WhatComesWhileTheSegmentsAreHandedOutIsDroppedAndCounted)
{
    const auto kept = audio(Second + 1000, 6);
    append(kept);
    ring.finalize();
    const auto handedOut = replayedAudio(ring);
    append(audio(2 * Second, 7)); // a late block would otherwise overwrite what a replay plays in place
    EXPECT_EQ(replayedAudio(ring), handedOut);
    EXPECT_EQ(ring.droppedBytes(), 2 * Second);
    ring.continueRecording();
    append(audio(500, 8));
    EXPECT_EQ(snapshotBytes(ring), concat(kept, audio(500, 8)));
    EXPECT_EQ(ring.droppedBytes(), 2 * Second) << "the count goes on until the ring is seeded again";
}

TEST_F(SegmentRingTest, SnapshotIsWhatAReplayPlaysInEveryState)
{
    EXPECT_TRUE(ring.snapshot().empty()) << "nothing recorded yet";

    // Twelve takes of growing length: the ring wraps.
    for (std::uint8_t take = 0; take < 12; ++take) {
        append(audio(Second / 4 * (take + 1), take));
        EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording, take " << int(take);
    }

    ring.finalize(); // Stop, then the replay
    const auto stopped = replayedAudio(ring);
    EXPECT_EQ(snapshotBytes(ring), stopped) << "after a Stop";
    const std::size_t recorded = Second / 4 * (12 * 13 / 2); // 19.5 s
    ASSERT_GT(recorded, SegmentCount * Second);
    EXPECT_EQ(stopped.size(), SegmentCount * Second) << "a replay holds the length, to the byte";

    ring.continueRecording(); // Start again
    append(audio(400, 51));
    EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording again after a replay";
}

TEST_F(SegmentRingTest, SnapshotKeepsWholeFramesOnly)
{
    append(audio(6, 52)); // a frame and a half
    EXPECT_EQ(ring.snapshot().size(), 2u);
}

TEST_F(SegmentRingTest, CopyHandsOutOnlyWhatTheRingStillHolds)
{
    ring.setLength(2);
    const auto stream = audio(3 * Second + Second / 2, 9);
    append(stream);
    // Three segments: the second and third seconds and the half after them, of which the newest two seconds
    // are what the ring holds.
    const SegmentRing::Stretch held = ring.held();
    EXPECT_EQ(held.from, Second + Second / 2);
    EXPECT_EQ(held.to, stream.size());

    std::vector<std::uint8_t> into(stream.size());
    EXPECT_EQ(ring.copy(Second / 2, stream.size(), into.data()), Second) << "gone audio passed off as held";
    EXPECT_EQ(slice(into, Second / 2, Second * 5 / 2), last(stream, Second * 5 / 2));
    EXPECT_EQ(ring.copy(2 * Second + 10, 3 * Second + 20, into.data()), 2 * Second + 10);
    EXPECT_EQ(slice(into, 0, Second + 10), slice(stream, 2 * Second + 10, Second + 10));
    EXPECT_EQ(ring.copy(0, Second, into.data()), Second) << "nothing of it is held";
}

namespace {

// A ring that the window's tick looks at after every block of 30 ms, as a
// sound server delivers them: a save and a replay hold its length exactly
// (in a segment more than its seconds), however the blocks fall against a second's end.
TEST(RingLength, HoldsExactlyItsSecondsHoweverTheBlocksFall)
{
    constexpr std::size_t Block = 5292; // 30 ms: a second's end falls inside one now and then
    for (const int32_t length : {1, 10, 600}) {
        SCOPED_TRACE("length " + std::to_string(length));
        SegmentRing ring;
        ring.setLength(length);
        ring.seed();
        const std::vector<std::uint8_t> block = audio(Block, 1);
        // A few seconds more than the ring holds, ending on a second's end.
        const std::size_t total = std::size_t(std::max(length, 2) + 3) * Second;
        for (std::size_t at = 0; at < total; at += Block) {
            ring.append(block.data(), std::min(Block, total - at));
            ring.advanceWhenFull();
        }
        const std::size_t expected = std::size_t(length) * std::size_t(SampleRate);
        EXPECT_EQ(ring.snapshot().size() / 2, expected) << "frames a save keeps";
        const ReplayExcerpt copied(ring, newestOf(ring, std::nullopt));
        ring.finalize();
        const ReplayExcerpt inPlace(ring.lend(), newestOf(ring, std::nullopt));
        for (const ReplayExcerpt *excerpt : {&copied, &inPlace}) {
            std::size_t frames = 0;
            for (const auto image : excerpt->images())
                frames += (image.size() - WaveHeaderSize) / FrameBytes;
            EXPECT_EQ(frames, expected) << "frames a replay plays";
        }
        for (const int32_t index : ring.replayOrder())
            ASSERT_EQ(ring.handOut(index).size(), WaveHeaderSize + Second) << "segment " << index;
    }
}

struct LengthCase {
    int32_t length, segments;
};

class RingLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(RingLengthTest, HoldsTheNewestSecondsInOrder)
{
    SegmentRing ring;
    ring.setLength(GetParam().length);
    ring.seed();
    EXPECT_EQ(ring.length(), GetParam().length);
    ASSERT_EQ(ring.segmentCount(), GetParam().segments);
    const auto stream = audio(std::size_t(GetParam().segments + 3) * Second + 8, 10); // more than a lap
    for (std::size_t at = 0; at < stream.size(); at += 35280)
        ring.append(stream.data() + at, std::min<std::size_t>(35280, stream.size() - at));
    // The current segment holds the last 8 bytes, the others a second each: what is held is the length, to the byte.
    EXPECT_EQ(heldAudio(ring), last(stream, std::size_t(GetParam().length) * Second));
    // Storage for a second each, and no more.
    const std::size_t perSegment = ring.reservedBytes() / std::size_t(GetParam().segments);
    EXPECT_EQ(perSegment * std::size_t(GetParam().segments), ring.reservedBytes());
    EXPECT_GE(perSegment, WaveHeaderSize + Second);
    EXPECT_LT(perSegment, WaveHeaderSize + Second + sizeof(std::uint64_t));
}

// A segment more than the seconds: the newest fills while the others hold the whole length.
INSTANTIATE_TEST_SUITE_P(Lengths, RingLengthTest,
                         testing::Values(LengthCase{1, 2}, LengthCase{10, 11}, LengthCase{600, 601}));

TEST_F(SegmentRingTest, ShrinkingKeepsTheNewestAndFreesTheRest)
{
    const auto stream = audio(12 * Second + 50, 11);
    append(stream);
    const std::size_t perSegment = ring.reservedBytes() / Segments;
    ring.setLength(4);
    EXPECT_EQ(ring.segmentCount(), 5);
    EXPECT_EQ(heldAudio(ring), last(stream, 4 * Second));
    EXPECT_EQ(ring.reservedBytes(), 5 * perSegment);
    append(audio(2 * Second, 12)); // capture goes on in the segments that are left
    EXPECT_EQ(heldAudio(ring), concat(last(stream, 2 * Second), audio(2 * Second, 12)));
}

TEST_F(SegmentRingTest, GrowingKeepsAllAndFillsTheNewSegmentsFirst)
{
    ring.setLength(3);
    const auto stream = audio(5 * Second, 12);
    append(stream);
    ring.setLength(6);
    // The four segments of a length of three hold four seconds, all of which a length of six holds.
    EXPECT_EQ(heldAudio(ring), last(stream, 4 * Second)) << "growing lost or moved audio";
    const auto more = audio(3 * Second + 100, 13);
    append(more);
    // Nothing held before the change is emptied until the new segments are full: only the oldest second went.
    EXPECT_EQ(heldAudio(ring), concat(last(stream, 3 * Second - 100), more));
}

} // namespace
