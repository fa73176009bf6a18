// Tests of the segment ring's rules on one thread.
#include "RingCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace ruvo;
using ruvo::test::bytesOf;
using ruvo::test::ExpectedHeader;
using ruvo::test::finalizedHeader;
using ruvo::test::littleEndian32;

namespace {

// Returned as a vector so that it can be compared with whole segments and joined to audio by
// concat.
std::vector<std::uint8_t> header()
{
    return {ExpectedHeader.begin(), ExpectedHeader.end()};
}

// The bytes are a fixed function of length and seed, so a test can build its expected audio again
// instead of keeping it. Without the i / 256 term the pattern would repeat every 256 bytes and
// hide a shift by that much: for seed 1, byte 0 is 37 and byte 256 is 38.
std::vector<std::uint8_t> audio(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 13 + i / 256);
    return bytes;
}

// Takes `a` by value: it is the buffer that grows and is returned, so calls can be nested without
// changing a caller's vector.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test gets a fixture of its own, so it starts from a freshly seeded ring with segment 0
// current.
class SegmentRingTest : public testing::Test {
protected:
    void SetUp() override { ring.seed(); }
    void append(const std::vector<std::uint8_t> &bytes) { ring.append(bytes.data(), bytes.size()); }
    SegmentRing ring;
};

} // namespace

TEST(NextSegment, StepsAndWraps)
{
    const std::array<std::pair<int32_t, int32_t>, 4> cases = {{{0, 1}, {4, 5}, {8, 9}, {9, 0}}};
    for (const auto &[index, next] : cases)
        EXPECT_EQ(NextSegment(index), next) << "index " << index;
}

TEST_F(SegmentRingTest, SeedFillsTheTemplateAndHeadsEverySegment)
{
    EXPECT_EQ(ring.WaveHeader, ExpectedHeader);
    EXPECT_EQ(ring.CurrentSegment.load(), 0);
    for (const MemoryStream &segment : ring.Segments) {
        EXPECT_EQ(bytesOf(segment), header());
        // The position just behind the header is what makes the first append land after it instead
        // of over it.
        EXPECT_EQ(segment.position(), 44u);
        // Room for the header and one and a half times 176400 bytes, 264644 in all.
        EXPECT_GE(segment.capacity(), 44u + 176400 * 3 / 2);
    }
}

TEST_F(SegmentRingTest, SeedAgainStartsOver)
{
    // Dirties two segments and moves the current one, so that a second seed that kept old audio or
    // the old index would show.
    append(audio(500, 1));
    ring.advance();
    append(audio(500, 2));
    ring.seed();
    EXPECT_EQ(ring.CurrentSegment.load(), 0);
    for (const MemoryStream &segment : ring.Segments)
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
        // Steps 1 to 9 reach segments 1 to 9; step 10 gives 0, so the segment current at the start
        // is emptied last.
        const int32_t now = step % SegmentCount;
        ASSERT_EQ(ring.CurrentSegment.load(), now);
        EXPECT_EQ(bytesOf(ring.Segments[now]), header()) << "step " << step;
        EXPECT_EQ(ring.Segments[now].position(), 44u);
        // Segments not reached yet must still hold their older audio: after step 3 these are 4 to
        // 9 and then 0. After step 10 none is left.
        for (int i = step + 1; i <= SegmentCount; ++i) {
            const int32_t untouched = i % SegmentCount;
            EXPECT_EQ(bytesOf(ring.Segments[untouched]),
                      concat(header(), audio(100, static_cast<std::uint8_t>(untouched))))
                << "step " << step << " segment " << untouched;
        }
        // Seeds 101 to 110 stay apart from the older audio's 0 to 9, so leftovers can't pass for
        // this lap's audio.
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
        // The field at byte 4 counts what follows the first eight bytes, the one at byte 40 the
        // audio alone. With 1764 bytes of audio the size is 1808 and the fields are 1800 and 1764.
        // An odd length gets no padding: 3 bytes give 47, 39 and 3.
        EXPECT_EQ(littleEndian32(segment, 4), size - 8);
        EXPECT_EQ(littleEndian32(segment, 40), lengths[i]);
        EXPECT_EQ(bytesOf(segment),
                  concat(finalizedHeader(size), audio(lengths[i], static_cast<std::uint8_t>(i))));
    }
    // The sizes are patched into the segments' own headers; the shared template must stay as it
    // was.
    EXPECT_EQ(ring.WaveHeader, ExpectedHeader);
}

TEST_F(SegmentRingTest, FinalizeOfBareHeadersWrites36And0)
{
    ring.finalize();
    for (const MemoryStream &segment : ring.Segments) {
        // The unpatched header already carries the sizes of an empty segment, 44 - 8 = 36 and 0,
        // so only the position changes.
        EXPECT_EQ(bytesOf(segment), header());
        EXPECT_EQ(segment.position(), 0u);
    }
}

TEST_F(SegmentRingTest, ReplayOrderStartsAfterTheCurrentSegment)
{
    using Order = std::array<int32_t, SegmentCount>;
    const std::array<std::pair<int, Order>, 3> cases = {{
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {3, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    }};
    for (const auto &[current, order] : cases) {
        // Puts the current segment back to 0, so that `current` advances end exactly on that
        // index.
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
    // The same address proves that the span views the segment's own buffer and not a copy.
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

    // Finalizing left the position at 0; without this call the next append would overwrite the
    // header and the old audio.
    ring.continueRecording(); // Start
    append(after);
    EXPECT_EQ(ring.Segments[1].position(), 44u + 1500 + 900);
    ring.finalize();

    // The second finalize must count both recordings, 2400 bytes of audio, and replace the 1500
    // written by the first.
    EXPECT_EQ(bytesOf(ring.Segments[1]), concat(concat(finalizedHeader(44 + 1500 + 900), before), after));
    EXPECT_EQ(bytesOf(ring.Segments[0]), concat(finalizedHeader(44 + 2000), older));
}

TEST_F(SegmentRingTest, ContinueRecordingWithoutReplayChangesNothing)
{
    const auto first = audio(700, 4), second = audio(300, 5);
    append(first);
    // The position is already at the end here, so the call must neither move it nor drop audio.
    ring.continueRecording();
    append(second);
    EXPECT_EQ(bytesOf(ring.Segments[0]), concat(concat(header(), first), second));
}

// The audio a replay plays: every segment in replay order, header left out.
std::vector<std::uint8_t> replayedAudio(const SegmentRing &ring)
{
    std::vector<std::uint8_t> bytes;
    for (const int32_t index : ring.replayOrder()) {
        // Needs an image at least as long as the header, which seeding ensures; a segment without
        // audio adds nothing.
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

// Every length appended here is a multiple of four bytes, a whole number of frames. Otherwise the
// snapshot, which drops a partial frame, would differ from the replay.
TEST_F(SegmentRingTest, SnapshotIsWhatAReplayPlaysInEveryState)
{
    EXPECT_TRUE(ring.snapshot().empty()) << "nothing recorded yet";

    // Twelve seconds: the ring wraps; the current segment and the nine before it stay.
    for (std::uint8_t second = 0; second < 12; ++second) {
        // Each second has a length of its own, so a lost or misplaced segment changes the result.
        append(audio(1764 * (second + 1), second));
        ring.advance();
        EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording, second " << int(second);
    }
    append(audio(888, 50));
    EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording, partial current segment";

    ring.finalize(); // Stop, then the replay
    const auto stopped = replayedAudio(ring);
    EXPECT_EQ(snapshotBytes(ring), stopped) << "after a Stop";
    // Twelve advances leave segment 2 current and have emptied seconds 0 to 2. Seconds 3 to 11
    // remain, with factors 4 to 12, plus the partial 888: 127896 bytes.
    EXPECT_EQ(stopped.size(), 888u + 1764 * (4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12));

    ring.continueRecording(); // Start again
    append(audio(400, 51));
    EXPECT_EQ(snapshotBytes(ring), replayedAudio(ring)) << "recording again after a replay";
}

TEST_F(SegmentRingTest, SnapshotKeepsWholeFramesOnly)
{
    append(audio(6, 52)); // a frame and a half
    // A frame is two 16-bit samples, four bytes; of the six appended, the last two are left out.
    EXPECT_EQ(ring.snapshot().size(), 2u);
}
