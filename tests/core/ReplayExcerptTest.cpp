// What a replay plays of the ring: in place once capture has stopped, or copied while capture goes on.
#include "ReplayExcerpt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ruvo::BytesPerSecond;
using ruvo::ReplayExcerpt;
using ruvo::SegmentRing;
using ruvo::WaveHeaderSize;

std::uint32_t littleEndian32(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Appends `bytes` of audio as capture does, each frame holding its number: no two frames alike.
void record(SegmentRing &ring, std::size_t bytes)
{
    static std::uint32_t frame = 0;
    std::vector<std::uint32_t> audio(bytes / sizeof frame);
    for (std::uint32_t &value : audio)
        value = ++frame;
    ring.append(audio.data(), audio.size() * sizeof frame);
}

// The audio of `excerpt`, each image checked as a WAV image whose sizes are its own.
std::vector<std::uint8_t> audioOf(const ReplayExcerpt &excerpt)
{
    std::vector<std::uint8_t> audio;
    for (const auto image : excerpt.images()) {
        EXPECT_GE(image.size(), WaveHeaderSize);
        EXPECT_EQ(littleEndian32(image.data() + 4), image.size() - 8);
        EXPECT_EQ(littleEndian32(image.data() + 40), image.size() - WaveHeaderSize);
        audio.insert(audio.end(), image.begin() + WaveHeaderSize, image.end());
    }
    return audio;
}

// The newest `wanted` bytes of what the ring holds, as a replay would play them; all of it when it holds less.
std::vector<std::uint8_t> newest(const SegmentRing &ring, std::size_t wanted)
{
    const std::vector<std::int16_t> samples = ring.snapshot();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples.data());
    const std::size_t size = samples.size() * sizeof(std::int16_t);
    return {bytes + size - std::min(size, wanted), bytes + size};
}

class ReplayExcerptTest : public testing::TestWithParam<std::optional<int32_t>> {};

TEST_P(ReplayExcerptTest, ACopyPlaysWhatAReplayInPlaceDoesAndOutlivesCaptureGoingOn)
{
    SegmentRing ring;
    ring.setLength(4);
    ring.seed();
    // Three and a half seconds in a ring of four: the current segment part full.
    for (int second = 0; second < 3; ++second)
        record(ring, BytesPerSecond);
    record(ring, BytesPerSecond / 2);
    const auto seconds = GetParam();
    const std::size_t held = BytesPerSecond * 7 / 2;
    const std::vector<std::uint8_t> expected = newest(ring, seconds ? std::size_t(*seconds) * BytesPerSecond : held);
    ASSERT_EQ(expected.size(), seconds ? std::min(*seconds * BytesPerSecond, held) : held);

    const ReplayExcerpt copied(ring, ruvo::newestOf(ring, seconds));
    EXPECT_EQ(audioOf(copied), expected);
    ring.finalize(); // capture stopped
    {
        const ReplayExcerpt inPlace(ring.lend(), ruvo::newestOf(ring, seconds));
        EXPECT_EQ(audioOf(inPlace), expected);
    }

    // Capture goes on: the current segment grows, and the oldest is emptied for new audio.
    ring.continueRecording();
    record(ring, BytesPerSecond / 2);
    record(ring, BytesPerSecond / 4);
    EXPECT_EQ(audioOf(copied), expected) << "the copy changed as capture went on";
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplayExcerptTest,
                         testing::Values(std::nullopt, std::optional<int32_t>(1), std::optional<int32_t>(2),
                                         std::optional<int32_t>(60)),
                         [](const auto &info) {
                             return info.param ? "Newest" + std::to_string(*info.param) : std::string("Whole");
                         });

// A stretch of the stream, in seconds from the oldest audio held, as a phrase gives it.
struct Part {
    double from;
    double to;
};

class ReplayPartTest : public testing::TestWithParam<Part> {};

TEST_P(ReplayPartTest, AStretchInPlaceOrCopiedIsJustThoseBytesOfTheRing)
{
    SegmentRing ring;
    ring.setLength(4);
    ring.seed();
    for (int second = 0; second < 5; ++second) // a lap: the stream no longer starts at 0
        record(ring, BytesPerSecond);
    record(ring, BytesPerSecond / 2);
    const SegmentRing::Stretch held = ring.held();
    const auto offset = [&](double seconds) {
        return held.from + std::uint64_t(seconds * ruvo::SampleRate) * ruvo::FrameBytes;
    };
    const Part part = GetParam();
    const SegmentRing::Stretch stretch{offset(part.from), offset(part.to)};
    // What it must hold: the snapshot's bytes of the stretch, as far as the ring holds it.
    const std::vector<std::int16_t> samples = ring.snapshot();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples.data());
    const std::uint64_t size = samples.size() * sizeof(std::int16_t);
    const std::uint64_t from = std::min(stretch.from - held.from, size);
    const std::vector<std::uint8_t> expected(bytes + from, bytes + std::max(from, std::min(stretch.to - held.from, size)));

    EXPECT_EQ(audioOf(ReplayExcerpt(ring, stretch)), expected);
    ring.finalize();
    EXPECT_EQ(audioOf(ReplayExcerpt(ring.lend(), stretch)), expected);
}

INSTANTIATE_TEST_SUITE_P(Parts, ReplayPartTest,
                         testing::Values(Part{0.25, 0.75},  // inside one segment
                                         Part{0.5, 2.75},   // cut into at both ends, whole ones between
                                         Part{1.0, 2.0},    // one segment exactly
                                         Part{0.0, 3.5},    // all of it
                                         Part{2.5, 9.0},    // beyond the newest audio
                                         Part{3.5, 3.5}));  // nothing

} // namespace

namespace {

// Nothing a replay plays in place is freed under it: a shorter length and a new recording asked while it plays
// wait for it to end, and are carried out as it does.
TEST(ReplayExcerptLease, AShorterLengthAndANewRecordingWaitForTheExcerptInPlace)
{
    SegmentRing ring;
    ring.setLength(10);
    ring.seed();
    for (int second = 0; second < 10; ++second)
        record(ring, BytesPerSecond);
    const std::vector<std::uint8_t> expected = newest(ring, 10 * BytesPerSecond);
    {
        const ReplayExcerpt inPlace(ring.lend(), ring.held());
        EXPECT_TRUE(ring.lent());
        ring.setLength(1);
        ring.continueRecording();
        record(ring, BytesPerSecond / 2); // capture keeps off what is lent
        EXPECT_EQ(ring.length(), 1) << "the length asked for is the one told";
        EXPECT_EQ(ring.segmentCount(), ruvo::segmentsFor(10)) << "segments were freed while lent";
        EXPECT_EQ(audioOf(inPlace), expected) << "the audio lent changed under the replay";
    }
    EXPECT_FALSE(ring.lent());
    EXPECT_EQ(ring.segmentCount(), 2) << "the length waited for was not carried out";
    const SegmentRing::Stretch before = ring.held();
    record(ring, BytesPerSecond / 4);
    EXPECT_EQ(ring.held().to - before.to, BytesPerSecond / 4) << "the recording waited for did not go on";
}

} // namespace
