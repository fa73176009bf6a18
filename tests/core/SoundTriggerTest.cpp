// Where sounds begin and end: a table of signals, judged whole and in the pieces capture publishes.
#include "AudioFormat.h"
#include "SoundTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ruvo;

namespace {

using Kind = SoundTrigger::Event::Kind;

// A stretch of the signal: `frames` frames whose every sample has the magnitude `left` and `right` (alternating signs).
struct Stretch {
    std::size_t frames;
    int left;
    int right;
};

struct TriggerCase {
    const char *name;
    double thresholdDb;
    std::size_t hangFrames;
    std::vector<Stretch> signal;
    std::vector<std::pair<Kind, std::size_t>> events; // at frames
    bool soundingAtEnd;
};

std::vector<std::int16_t> render(const std::vector<Stretch> &signal)
{
    std::vector<std::int16_t> samples;
    for (const Stretch &stretch : signal)
        for (std::size_t i = 0; i < stretch.frames; ++i) {
            const int sign = i % 2 == 0 ? 1 : -1;
            samples.push_back(std::int16_t(std::clamp(sign * stretch.left, -32768, 32767)));
            samples.push_back(std::int16_t(std::clamp(sign * stretch.right, -32768, 32767)));
        }
    return samples;
}

// −40 dBFS is a magnitude of 327.68: 327 is below it, 328 above.
const std::vector<TriggerCase> Cases = {
    {"Silence", -40, 500, {{5000, 0, 0}}, {}, false},
    {"NoiseJustBelowTheThreshold", -40, 500, {{5000, 327, 327}}, {}, false},
    {"OneBurst", -40, 500, {{1000, 0, 0}, {1000, 328, 0}, {2000, 10, 10}}, {{Kind::Began, 1000}, {Kind::Ended, 2500}}, false},
    {"LoudOnTheRightOnly", -40, 500, {{1000, 0, 0}, {10, 0, -328}, {2000, 0, 0}}, {{Kind::Began, 1000}, {Kind::Ended, 1510}}, false},
    {"AShorterPauseIsPartOfTheSound", -40, 500,
     {{1000, 0, 0}, {1000, 9000, 9000}, {499, 0, 0}, {1000, 9000, 9000}, {2000, 0, 0}},
     {{Kind::Began, 1000}, {Kind::Ended, 3999}}, false},
    {"APauseAsLongAsTheHangSeparates", -40, 500,
     {{1000, 0, 0}, {1000, 9000, 9000}, {500, 0, 0}, {1000, 9000, 9000}, {2000, 0, 0}},
     {{Kind::Began, 1000}, {Kind::Ended, 2500}, {Kind::Began, 2500}, {Kind::Ended, 4000}}, false},
    {"ThreeBursts", -30, 300,
     {{100, 0, 0}, {200, 2000, 2000}, {1000, 0, 0}, {200, 2000, 0}, {1000, 50, 50}, {200, 0, 2000}, {1000, 0, 0}},
     {{Kind::Began, 100}, {Kind::Ended, 600}, {Kind::Began, 1300}, {Kind::Ended, 1800}, {Kind::Began, 2500},
      {Kind::Ended, 3000}},
     false},
    {"StillSoundingAtTheEnd", -40, 500, {{1000, 0, 0}, {3000, 9000, 9000}}, {{Kind::Began, 1000}}, true},
    {"HangNotYetOver", -40, 500, {{1000, 9000, 9000}, {499, 0, 0}}, {{Kind::Began, 0}}, true},
    {"AtZeroDbfsNothingIsLouder", 0, 500, {{1000, 32768, 32767}}, {}, false},
};

class TriggerTable : public testing::TestWithParam<TriggerCase> {};

// The same events whether the signal comes whole or in pieces as small as a
// frame or as odd as capture's blocks.
TEST_P(TriggerTable, FindsWhereEachSoundBeginsAndEnds)
{
    const TriggerCase &c = GetParam();
    const std::vector<std::int16_t> samples = render(c.signal);
    std::vector<SoundTrigger::Event> expected;
    for (const auto &[kind, frame] : c.events)
        expected.push_back({kind, frame * FrameBytes});
    for (const std::size_t piece : {samples.size() / 2, std::size_t(1), std::size_t(441), std::size_t(1323)}) {
        SoundTrigger trigger(c.thresholdDb, c.hangFrames * FrameBytes);
        std::vector<SoundTrigger::Event> events;
        for (std::size_t frame = 0; frame < samples.size() / 2; frame += piece) {
            const std::size_t frames = std::min(piece, samples.size() / 2 - frame);
            trigger.judge(frame * FrameBytes, std::span(samples).subspan(frame * 2, frames * 2), events);
        }
        EXPECT_EQ(events, expected) << "in pieces of " << piece << " frames";
        EXPECT_EQ(trigger.sounding(), c.soundingAtEnd) << "in pieces of " << piece << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TriggerTable, testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where a sound under way ends unless it rises again moves on with each loud frame.
TEST(SoundTrigger, ASoundUnderWayEndsTheHangAfterItsLastLoudFrame)
{
    SoundTrigger trigger(-40, 100 * FrameBytes);
    std::vector<SoundTrigger::Event> events;
    const std::vector<std::int16_t> loud(200, 5000);
    const std::vector<std::int16_t> quiet(100, 0);
    trigger.judge(0, loud, events);
    EXPECT_EQ(trigger.endsBy(), 200 * FrameBytes);
    trigger.judge(100 * FrameBytes, quiet, events);
    EXPECT_EQ(trigger.endsBy(), 200 * FrameBytes);
    trigger.judge(150 * FrameBytes, loud, events);
    EXPECT_EQ(trigger.endsBy(), 350 * FrameBytes);
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
