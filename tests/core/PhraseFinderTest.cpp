// The phrase finder against signals whose phrases are known: each span found
// lies within the finder's margin around the sound it stands for.
#include "PhraseFinder.h"
#include "SegmentRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace {

using ruvo::FrameBytes;
using ruvo::PhraseFinder;
using ruvo::SampleRate;

// A stretch of the signal: speech-like sound (syllables with short pauses inside) or silence.
struct Part {
    double seconds;
    bool sound;
};

struct PhraseCase {
    const char *name;
    std::int32_t length;      // seconds the ring keeps
    std::vector<Part> parts;
    double noiseDb;           // steady noise under everything, in dBFS RMS; below -100: none
    double firstLook;         // seconds appended before the finder first follows
};

void PrintTo(const PhraseCase &c, std::ostream *os)
{
    *os << c.name;
}

struct Sound {
    std::int64_t from; // frames of the stream
    std::int64_t to;
};

// The signal, and where its sounds lie.
struct Signal {
    std::vector<std::int16_t> samples;
    std::vector<Sound> sounds;
};

Signal makeSignal(const PhraseCase &c)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    const double noiseAmplitude = c.noiseDb < -100 ? 0 : 32768 * std::pow(10, c.noiseDb / 20) * std::sqrt(3.0);
    Signal signal;
    std::int64_t at = 0;
    for (const Part &part : c.parts) {
        const auto frames = std::int64_t(part.seconds * SampleRate);
        if (part.sound)
            signal.sounds.push_back({at, at + frames});
        for (std::int64_t f = 0; f < frames; ++f) {
            // Syllables of 0.22 s, each rising and falling, 0.06 s apart: pauses far shorter than a phrase's gap.
            const double t = std::fmod(double(f) / SampleRate, 0.28);
            const double envelope = part.sound && t < 0.22 ? std::sin(M_PI * t / 0.22) : 0;
            for (int channel = 0; channel < 2; ++channel) {
                double value = envelope * 12000 * noise(random) + noiseAmplitude * noise(random);
                // The sound's first and last frames are never silent, so that they are where its bounds say.
                if (part.sound && (f == 0 || f == frames - 1))
                    value = 3000;
                signal.samples.push_back(std::int16_t(std::lround(value)));
            }
        }
        at += frames;
    }
    return signal;
}

class PhraseFinderTest : public testing::TestWithParam<PhraseCase> {};

TEST_P(PhraseFinderTest, FindsEachPhraseWithinItsMargin)
{
    const PhraseCase c = GetParam();
    const Signal signal = makeSignal(c);
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(c.length);
    PhraseFinder finder;
    // As capture appends, 30 ms at a time, and the window follows about every 100 ms.
    constexpr std::size_t block = 1323 * 2;
    const auto firstLook = std::size_t(c.firstLook * SampleRate * 2);
    for (std::size_t at = 0, n = 0; at < signal.samples.size(); at += block, ++n) {
        ring->append(signal.samples.data() + at, std::min(block, signal.samples.size() - at) * 2);
        if (at + block >= firstLook && n % 3 == 0)
            finder.follow(*ring);
    }
    finder.follow(*ring);

    // What the ring holds of each sound that a gap has ended.
    const ruvo::SegmentRing::Stretch held = ring->held();
    const auto oldest = std::int64_t(held.from / FrameBytes);
    const auto end = std::int64_t(held.to / FrameBytes);
    const auto gap = std::int64_t(PhraseFinder::Gap * SampleRate);
    // Sounds closer than a gap are one phrase; a click, none.
    std::vector<Sound> phrases;
    for (const Sound &sound : signal.sounds) {
        if (!phrases.empty() && sound.from - phrases.back().to < gap)
            phrases.back().to = sound.to;
        else
            phrases.push_back(sound);
    }
    std::vector<Sound> expected;
    for (const Sound &phrase : phrases)
        if (phrase.to > oldest && phrase.to + gap <= end
            && phrase.to - phrase.from >= std::int64_t(PhraseFinder::ShortestSound * SampleRate))
            expected.push_back(phrase);

    const auto &found = finder.phrases();
    ASSERT_EQ(found.size(), expected.size()) << "floor " << finder.floor() << " dBFS";
    constexpr std::int64_t margin = PhraseFinder::MarginFrames;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto from = std::int64_t(found[i].from / FrameBytes);
        const auto to = std::int64_t(found[i].to / FrameBytes);
        const bool cut = expected[i].from < oldest;
        EXPECT_EQ(found[i].cut, cut) << "phrase " << i;
        if (cut) {
            EXPECT_EQ(from, oldest) << "phrase " << i << " does not start where the ring does";
        } else {
            EXPECT_LE(from, expected[i].from) << "phrase " << i << " starts after its sound";
            EXPECT_GE(from, expected[i].from - margin) << "phrase " << i << " starts too early";
        }
        EXPECT_GE(to, expected[i].to) << "phrase " << i << " ends before its sound";
        EXPECT_LE(to, expected[i].to + margin) << "phrase " << i << " ends too late";
    }
    // A sound still going on at the end is the phrase under way.
    const bool sounding = !signal.sounds.empty() && signal.sounds.back().to + gap > end;
    ASSERT_EQ(finder.underWay().has_value(), sounding);
    if (sounding) {
        const Sound last = signal.sounds.back();
        EXPECT_EQ(std::int64_t(finder.underWay()->to / FrameBytes), end);
        EXPECT_LE(std::int64_t(finder.underWay()->from / FrameBytes), std::max(last.from, oldest));
        EXPECT_EQ(finder.underWay()->cut, last.from < oldest);
    }
}

const std::vector<Part> FiveBursts = {{1.0, false}, {1.0, true}, {0.6, false}, {0.8, true}, {0.5, false},
                                      {1.2, true},  {0.7, false}, {0.9, true}, {0.45, false}, {1.0, true},
                                      {0.8, false}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PhraseFinderTest,
    testing::Values(
        PhraseCase{"clean bursts", 20, FiveBursts, -200, 0},
        PhraseCase{"bursts under steady noise at -40 dBFS", 20, FiveBursts, -40, 0},
        PhraseCase{"bursts under noise, first looked at once all is recorded", 20, FiveBursts, -40, 20},
        PhraseCase{"pauses shorter than a gap stay inside the phrase", 20,
                   {{0.5, false}, {1.0, true}, {0.3, false}, {1.0, true}, {0.6, false}}, -200, 0},
        PhraseCase{"a burst cut by the ring's start, followed all along", 4,
                   {{0.5, false}, {2.5, true}, {0.8, false}, {1.0, true}, {0.6, false}}, -40, 0},
        PhraseCase{"a burst cut by the ring's start, first looked at then", 4,
                   {{0.5, false}, {2.5, true}, {0.8, false}, {1.0, true}, {0.6, false}}, -200, 5.4},
        PhraseCase{"no silence at all", 10, {{8.0, true}}, -200, 0},
        PhraseCase{"no silence at all, under noise, the ring lapped", 4, {{8.0, true}}, -40, 0},
        PhraseCase{"a click is no phrase", 10, {{1.0, false}, {0.02, true}, {1.0, false}}, -200, 0},
        PhraseCase{"nothing but noise", 10, {{6.0, false}}, -40, 0}),
    [](const testing::TestParamInfo<PhraseCase> &info) { return "case" + std::to_string(info.index); });

TEST(PhraseFinder, ARingLengthChangeStartsOverOnWhatIsHeld)
{
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(10);
    PhraseFinder finder;
    const Signal signal = makeSignal({"", 10, FiveBursts, -200, 0});
    ring->append(signal.samples.data(), signal.samples.size() * 2);
    finder.follow(*ring);
    ASSERT_FALSE(finder.phrases().empty());
    ring->setLength(3);
    EXPECT_TRUE(finder.follow(*ring));
    for (const auto &phrase : finder.phrases())
        EXPECT_GE(phrase.from, ring->held().from) << "a phrase outside what the ring holds";
    // The newest burst is found again, whole, in what the shorter ring keeps.
    const Sound last = signal.sounds.back();
    const auto from = std::int64_t(finder.phrases().back().from / FrameBytes);
    const auto to = std::int64_t(finder.phrases().back().to / FrameBytes);
    EXPECT_LE(from, last.from);
    EXPECT_GE(from, last.from - PhraseFinder::MarginFrames);
    EXPECT_GE(to, last.to);
    EXPECT_LE(to, last.to + PhraseFinder::MarginFrames);
}

} // namespace
