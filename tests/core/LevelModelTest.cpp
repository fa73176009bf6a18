// The level meter's model against a ring that capture fills between its frames.
#include "LevelModel.h"
#include "SegmentRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ruvo;

namespace {

constexpr int FramesPerSecond = LevelModel::FramesPerSecond;
constexpr std::size_t AudioPerFrame = SampleRate / FramesPerSecond; // audio frames per meter frame

// Full scale is 32768, so 16384 gives about -6.02. The peak must be above zero, as the logarithm
// of zero is minus infinity.
float dbfs(int peak)
{
    return 20.0f * std::log10(float(peak) / 32768.0f);
}

class LevelModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ring.seed();
        model.start();
    }
    // A meter frame's worth of audio with these peaks per channel (each
    // peak reached once, of either sign), then the meter's frame.
    bool frame(int left, int right, std::size_t frames = AudioPerFrame)
    {
        // Samples are interleaved, left at even indexes. The count should be even, or
        // audio[frames] would land on the right channel. The left peak is negative, so the model
        // must measure magnitude, and the right peak is the very last sample, so it must read the
        // whole block.
        std::vector<std::int16_t> audio(frames * 2, 0);
        audio[2] = std::int16_t(-left);
        audio[frames] = std::int16_t(left / 2);
        audio[2 * frames - 1] = std::int16_t(right);
        ring.append(audio.data(), audio.size() * sizeof(std::int16_t));
        return model.frame();
    }
    SegmentRing ring;
    // Must stay declared after the ring, since members are built in order and the model is
    // constructed from it.
    LevelModel model{ring};
};

} // namespace

TEST_F(LevelModelTest, ReadsEachChannelsPeakAndTheFloorForNothing)
{
    EXPECT_EQ(model.level(0), LevelModel::Floor);
    EXPECT_TRUE(frame(16384, 4096));
    EXPECT_NEAR(model.level(0), -6.02, 0.01);
    EXPECT_NEAR(model.level(1), -18.06, 0.01);
    EXPECT_EQ(model.held(0), model.level(0));
    // A peak of 10 is about -70 dBFS, under the floor.
    EXPECT_TRUE(frame(0, 10));
    EXPECT_EQ(model.level(0), LevelModel::Floor) << "no signal reads the floor";
    EXPECT_EQ(model.level(1), LevelModel::Floor) << "below the floor reads the floor";
}

TEST_F(LevelModelTest, NothingNewLeavesTheLevelAsItWas)
{
    frame(16384, 16384);
    const float level = model.level(0);
    // No audio was appended, so this returns false and the level stays put instead of dropping to
    // the floor.
    EXPECT_FALSE(model.frame());
    EXPECT_EQ(model.level(0), level);
}

TEST_F(LevelModelTest, StartsAtTheNewestAudio)
{
    frame(32767, 32767);
    // The loud frame has set both level and clip mark; a new start must clear them.
    model.start();
    EXPECT_EQ(model.level(0), LevelModel::Floor);
    EXPECT_FALSE(model.clipped(0));
    frame(1000, 1000);
    EXPECT_NEAR(model.level(0), dbfs(1000), 0.01) << "audio from before the start was read";
}

TEST_F(LevelModelTest, APeakIsHeldASecondThenFallsTwentyDecibelsASecond)
{
    const float peak = dbfs(16384), quiet = dbfs(328);
    struct Case {
        int quietFrames;
        float held;
    };
    // The peak is about -6 and the quiet level about -40 dBFS. After two seconds the held value
    // has fallen to -26. After four it would have reached -66, but it stops at the quiet level.
    const Case cases[] = {
        {1, peak},
        {FramesPerSecond, peak},                                     // held a second
        {FramesPerSecond + 1, peak - 20.0f / FramesPerSecond},       // then falls
        {2 * FramesPerSecond, peak - 20.0f},                         // a second of falling
        {4 * FramesPerSecond, quiet},                                // down to the level, no lower
    };
    for (const Case &c : cases) {
        // Clears the held peak of the case before.
        model.start();
        frame(16384, 0);
        for (int i = 0; i < c.quietFrames; ++i)
            frame(328, 0);
        EXPECT_NEAR(model.held(0), c.held, 0.01) << c.quietFrames << " quiet frames";
        EXPECT_NEAR(model.level(0), quiet, 0.01);
    }
}

TEST_F(LevelModelTest, FullScaleShowsAClipMarkForTwoSeconds)
{
    frame(32767, 1000);
    EXPECT_TRUE(model.clipped(0));
    EXPECT_FALSE(model.clipped(1));
    // The clipping frame counts as the first of the two seconds, so this loop adds one frame less
    // than the full count and the mark must still show.
    for (int i = 1; i < 2 * FramesPerSecond; ++i)
        frame(1000, 1000);
    EXPECT_TRUE(model.clipped(0)) << "gone before two seconds";
    frame(1000, 1000);
    EXPECT_FALSE(model.clipped(0)) << "stays beyond two seconds";
}

TEST_F(LevelModelTest, ThreeSecondsBelowSixtyDecibelsAreSilenceTillASignalComes)
{
    // Converts the silence length from audio frames to meter frames. The loop below stops one
    // short, so the next frame decides the exact boundary.
    const int frames = int(LevelModel::SilenceFrames / std::int64_t(AudioPerFrame));
    for (int i = 1; i < frames; ++i)
        frame(30, 20); // about -61 and -64 dBFS
    EXPECT_FALSE(model.silent()) << "silent too soon";
    frame(30, 20);
    EXPECT_TRUE(model.silent());
    // One channel above the threshold is enough to end the silence, and the count then starts
    // again from nothing.
    frame(40, 0); // -58 dBFS on one channel
    EXPECT_FALSE(model.silent());
    for (int i = 0; i < frames; ++i)
        frame(0, 0);
    EXPECT_TRUE(model.silent());
    model.stop();
    EXPECT_FALSE(model.silent()) << "recording stopped: no longer silent";
}

TEST_F(LevelModelTest, AfterTheRingStartedOverItFollowsTheNewAudio)
{
    frame(1000, 1000);
    // Seeding again starts the ring over under a model that has already read from it. The model
    // must neither report old audio as new nor wait at its former position.
    ring.seed();
    EXPECT_FALSE(model.frame()) << "the ring holds nothing new";
    frame(8000, 8000);
    EXPECT_NEAR(model.level(0), dbfs(8000), 0.01);
}
