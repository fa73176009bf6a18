// Tests of the segment ring's rules on one thread.
#include "RingCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ruvo;
using ruvo::test::bytesOf;
using ruvo::test::ExpectedHeader;
using ruvo::test::finalizedHeader;
using ruvo::test::littleEndian32;

namespace {

std::vector<std::uint8_t> header()
{
    return {ExpectedHeader.begin(), ExpectedHeader.end()};
}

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

// The segments in the cycle, oldest first.
std::vector<std::reference_wrapper<const MemoryStream>> inCycle(const SegmentRing &ring)
{
    std::vector<std::reference_wrapper<const MemoryStream>> segments;
    for (const int32_t index : ring.replayOrder())
        segments.emplace_back(ring.Segments[index]);
    return segments;
}

class SegmentRingTest : public testing::Test {
protected:
    void SetUp() override { ring.seed(); }
    void append(const std::vector<std::uint8_t> &bytes) { ring.append(bytes.data(), bytes.size()); }
    SegmentRing ring;
};

} // namespace

TEST(NextSegment, StepsAndWraps)
{
    const SegmentRing ring;
    const std::array<std::pair<int32_t, int32_t>, 4> cases = {{{0, 1}, {4, 5}, {8, 9}, {9, 0}}};
    for (const auto &[index, next] : cases)
        EXPECT_EQ(ring.nextSegment(index), next) << "index " << index;
}

TEST_F(SegmentRingTest, SeedFillsTheTemplateAndHeadsEverySegment)
{
    EXPECT_EQ(ring.WaveHeader, ExpectedHeader);
    EXPECT_EQ(ring.CurrentSegment.load(), 0);
    EXPECT_EQ(ring.segmentCount(), SegmentCount);
    for (const MemoryStream &segment : inCycle(ring)) {
        EXPECT_EQ(bytesOf(segment), header());
        EXPECT_EQ(segment.position(), 44u);
        EXPECT_GE(segment.capacity(), 44u + 176400 * 3 / 2);
    }
}

TEST_F(SegmentRingTest, SeedAgainStartsOver)
{
    append(audio(500, 1));
    ring.advance();
    append(audio(500, 2));
    ring.seed();
    EXPECT_EQ(ring.CurrentSegment.load(), 0);
    for (const MemoryStream &segment : inCycle(ring))
        EXPECT_EQ(bytesOf(segment), header());
}

TEST_F(SegmentRingTest, AppendWritesOnlyIntoTheCurrentSegment)
{
    const auto first = audio(1764, 1), second = audio(333, 2), third = audio(1000, 3);
    append(first);
    append(second);
    ring.advance();
    append(third);
    EXPECT_EQ(bytesOf(ring.Segments[0]), concat(concat(header(), first), second));
    EXPECT_EQ(bytesOf(ring.Segments[1]), concat(header(), third));
    for (int i = 2; i < SegmentCount; ++i)
        EXPECT_EQ(bytesOf(ring.Segments[i]), header()) << "segment " << i;
}

TEST_F(SegmentRingTest, TenAdvancesEmptyAndReseedEverySegmentOnce)
{
    // Older audio in every segment; each advance must clear exactly the next one.
    for (int i = 0; i < SegmentCount; ++i)
        ring.Segments[i].write(audio(100, static_cast<std::uint8_t>(i)).data(), 100);

    for (int step = 1; step <= SegmentCount; ++step) {
        ring.advance();
        const int32_t now = step % SegmentCount;
        ASSERT_EQ(ring.CurrentSegment.load(), now);
        EXPECT_EQ(bytesOf(ring.Segments[now]), header()) << "step " << step;
        EXPECT_EQ(ring.Segments[now].position(), 44u);
        for (int i = step + 1; i <= SegmentCount; ++i) {
            const int32_t untouched = i % SegmentCount;
            EXPECT_EQ(bytesOf(ring.Segments[untouched]),
                      concat(header(), audio(100, static_cast<std::uint8_t>(untouched))))
                << "step " << step << " segment " << untouched;
        }
        append(audio(50, static_cast<std::uint8_t>(100 + step)));
    }
    // Had any segment been emptied twice, its audio of this lap would be gone.
    for (int step = 1; step <= SegmentCount; ++step)
        EXPECT_EQ(bytesOf(ring.Segments[step % SegmentCount]),
                  concat(header(), audio(50, static_cast<std::uint8_t>(100 + step))))
            << "segment " << step % SegmentCount;
}

TEST_F(SegmentRingTest, FinalizePatchesSizesAndRewinds)
{
    // Audio lengths per segment: bare headers, blocks, one second, odd counts.
    const std::array<std::size_t, SegmentCount> lengths = {0, 1764, 176400, 3, 0, 1, 70000, 0, 176401, 4};
    for (int i = 0; i < SegmentCount; ++i)
        ring.Segments[i].write(audio(lengths[i], static_cast<std::uint8_t>(i)).data(), lengths[i]);

    ring.finalize();

    for (int i = 0; i < SegmentCount; ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const MemoryStream &segment = ring.Segments[i];
        const auto size = static_cast<std::uint32_t>(44 + lengths[i]);
        ASSERT_EQ(segment.size(), size);
        EXPECT_EQ(segment.position(), 0u);
        EXPECT_EQ(littleEndian32(segment, 4), size - 8);
        EXPECT_EQ(littleEndian32(segment, 40), lengths[i]);
        EXPECT_EQ(bytesOf(segment),
                  concat(finalizedHeader(size), audio(lengths[i], static_cast<std::uint8_t>(i))));
    }
    EXPECT_EQ(ring.WaveHeader, ExpectedHeader);
}

TEST_F(SegmentRingTest, FinalizeOfBareHeadersWrites36And0)
{
    ring.finalize();
    for (const MemoryStream &segment : inCycle(ring)) {
        EXPECT_EQ(bytesOf(segment), header());
        EXPECT_EQ(segment.position(), 0u);
    }
}

TEST_F(SegmentRingTest, ReplayOrderStartsAfterTheCurrentSegment)
{
    using Order = std::vector<int32_t>;
    const std::array<std::pair<int, Order>, 3> cases = {{
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {3, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    }};
    for (const auto &[current, order] : cases) {
        ring.seed();
        for (int i = 0; i < current; ++i)
            ring.advance();
        EXPECT_EQ(ring.replayOrder(), order) << "current " << current;
    }
}

TEST_F(SegmentRingTest, HandOutIsTheWholeImageInPlace)
{
    append(audio(1764, 7));
    ring.finalize();
    const std::span<const std::uint8_t> image = ring.handOut(0);
    EXPECT_EQ(image.data(), ring.Segments[0].data());
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()),
              concat(finalizedHeader(44 + 1764), audio(1764, 7)));
    EXPECT_EQ(ring.handOut(5).size(), 44u);
}

TEST_F(SegmentRingTest, RecordingAfterReplayContinuesBehindOldAudio)
{
    const auto older = audio(2000, 1), before = audio(1500, 2), after = audio(900, 3);
    append(older);
    ring.advance();
    append(before);
    ring.finalize(); // the replay after Stop

    ring.continueRecording(); // Start
    append(after);
    EXPECT_EQ(ring.Segments[1].position(), 44u + 1500 + 900);
    ring.finalize();

    EXPECT_EQ(bytesOf(ring.Segments[1]), concat(concat(finalizedHeader(44 + 1500 + 900), before), after));
    EXPECT_EQ(bytesOf(ring.Segments[0]), concat(finalizedHeader(44 + 2000), older));
}

TEST_F(SegmentRingTest, ContinueRecordingWithoutReplayChangesNothing)
{
    const auto first = audio(700, 4), second = audio(300, 5);
    append(first);
    ring.continueRecording();
    append(second);
    EXPECT_EQ(bytesOf(ring.Segments[0]), concat(concat(header(), first), second));
}

// The audio a replay plays: every segment in replay order, header left out.
std::vector<std::uint8_t> replayedAudio(const SegmentRing &ring)
{
    std::vector<std::uint8_t> bytes;
    for (const int32_t index : ring.replayOrder()) {
        const auto image = ring.handOut(index).subspan(WaveHeaderSize);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

std::vector<std::uint8_t> snapshotBytes(const SegmentRing &ring)
{
    const std::vector<std::int16_t> samples = ring.snapshot();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples.data());
    return {bytes, bytes + samples.size() * sizeof(std::int16_t)};
}

TEST_F(SegmentRingTest, SnapshotIsWhatAReplayPlaysInEveryState)
{
    EXPECT_TRUE(ring.snapshot().empty()) << "nothing recorded yet";

    // Twelve seconds: the ring wraps; the current segment and the nine before it stay.
    for (std::uint8_t second = 0; second < 12; ++second) {
        append(audio(1764 * (second + 1), second));
        ring.advance();
        EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording, second " << int(second);
    }
    append(audio(888, 50));
    EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording, partial current segment";

    ring.finalize(); // Stop, then the replay
    const auto stopped = replayedAudio(ring);
    EXPECT_EQ(snapshotBytes(ring), stopped) << "after a Stop";
    EXPECT_EQ(stopped.size(), 888u + 1764 * (4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12));

    ring.continueRecording(); // Start again
    append(audio(400, 51));
    EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording again after a replay";
}

TEST_F(SegmentRingTest, SnapshotKeepsWholeFramesOnly)
{
    append(audio(6, 52)); // a frame and a half
    EXPECT_EQ(ring.snapshot().size(), 2u);
}

namespace {

// The audio the ring holds, oldest first.
std::vector<std::uint8_t> heldAudio(SegmentRing &ring)
{
    ring.finalize();
    std::vector<std::uint8_t> held;
    for (const int32_t index : ring.replayOrder()) {
        const auto image = ring.handOut(index);
        held.insert(held.end(), image.begin() + WaveHeaderSize, image.end());
    }
    ring.continueRecording();
    return held;
}

// `seconds` one-second takes (short ones: the ring counts advances, not
// bytes) of pattern `seed + s`, the ring advancing after each.
std::vector<std::uint8_t> record(SegmentRing &ring, int seconds, int seed = 0)
{
    std::vector<std::uint8_t> all;
    for (int s = 0; s < seconds; ++s) {
        all = concat(all, audio(100, std::uint8_t(seed + s)));
        ring.append(all.data() + all.size() - 100, 100);
        ring.advance();
    }
    return all;
}

std::vector<std::uint8_t> last(const std::vector<std::uint8_t> &all, std::size_t bytes)
{
    return {all.end() - std::ptrdiff_t(bytes), all.end()};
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
    const auto all = record(ring, GetParam().segments * 2 + 3);
    // The current segment has just been emptied: the others hold a second each.
    EXPECT_EQ(heldAudio(ring), last(all, 100 * std::size_t(GetParam().segments - 1)));
    for (const int32_t index : ring.replayOrder())
        EXPECT_GE(ring.Segments[index].capacity(), WaveHeaderSize + BytesPerSecond * 2) << "segment " << index;
}

// A single segment would be emptied under the capture thread: 1 s keeps two.
INSTANTIATE_TEST_SUITE_P(Lengths, RingLengthTest,
                         testing::Values(LengthCase{1, 2}, LengthCase{10, 10}, LengthCase{600, 600}));

TEST_F(SegmentRingTest, ShrinkingKeepsTheNewestAndFreesTheRest)
{
    const auto all = record(ring, 12);
    append(audio(50, 99)); // the current segment, partly filled
    const auto held = concat(all, audio(50, 99));
    ring.setLength(4);
    EXPECT_EQ(ring.segmentCount(), 4);
    EXPECT_EQ(heldAudio(ring), last(held, 3 * 100 + 50));
    std::size_t reserved = 0;
    for (const MemoryStream &segment : ring.Segments)
        reserved += segment.capacity() > 0;
    EXPECT_EQ(reserved, 4u);
}

TEST_F(SegmentRingTest, GrowingKeepsAllAndFillsTheNewSegmentsFirst)
{
    ring.setLength(3);
    const auto all = record(ring, 5);
    ring.setLength(6);
    EXPECT_EQ(heldAudio(ring), last(all, 2 * 100)) << "growing lost or moved audio";
    const auto more = record(ring, 4, 50);
    // Nothing held before the change is emptied until the new segments are full.
    EXPECT_EQ(heldAudio(ring), concat(last(all, 1 * 100), more));
}

} // namespace
