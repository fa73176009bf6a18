// The phrase finder against signals whose phrases are known: each span found
// lies within the finder's margin around the sound it stands for.
#include "PhraseFinder.h"
#include "SegmentRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using ruvo::FrameBytes;
using ruvo::PhraseFinder;
using ruvo::SampleRate;

// A stretch of the signal: speech-like sound (syllables with short pauses inside) or silence, under the case's
// noise or a noise of its own (below -100 dBFS: none).
struct Part {
    double seconds;
    bool sound;
    std::optional<double> noiseDb = {};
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

// The peak of uniform noise whose RMS is `db` dBFS.
double noisePeak(double db)
{
    return db < -100 ? 0 : 32768 * std::pow(10, db / 20) * std::sqrt(3.0);
}

Signal makeSignal(const PhraseCase &c)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    Signal signal;
    std::int64_t at = 0;
    for (const Part &part : c.parts) {
        const double noiseAmplitude = noisePeak(part.noiseDb.value_or(c.noiseDb));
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
        // It ends with its last sound: a pause after it, shorter than a gap so far, is no part of it.
        const Sound last = signal.sounds.back();
        EXPECT_GE(std::int64_t(finder.underWay()->to / FrameBytes), last.to);
        EXPECT_LE(std::int64_t(finder.underWay()->to / FrameBytes), std::min(last.to + margin, end));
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
        PhraseCase{"nothing but noise", 10, {{6.0, false}}, -40, 0},
        PhraseCase{"the newest audio a pause shorter than a gap", 10, {{1.0, false}, {1.5, true}, {0.3, false}}, -41, 0},
        // A radio's squelch: a long quiet, then a transmission's hiss with speech in it, and the hiss after it.
        PhraseCase{"a transmission after digital silence", 20,
                   {{10.0, false, -200}, {0.5, false}, {1.2, true}, {0.6, false}, {2.0, true}, {3.0, false}}, -41, 0},
        PhraseCase{"a transmission after a quiet hiss", 20,
                   {{10.0, false, -70}, {0.5, false}, {1.2, true}, {0.6, false}, {2.0, true}, {3.0, false}}, -41, 0},
        PhraseCase{"a transmission, first looked at once it is over", 20,
                   {{10.0, false, -200}, {0.5, false}, {1.2, true}, {0.6, false}, {2.0, true}, {3.0, false}}, -41,
                   17.3},
        PhraseCase{"speech under hiss, then the hiss alone", 20,
                   {{0.5, false}, {1.2, true}, {0.3, false}, {1.5, true}, {0.6, false}, {2.0, true}, {3.0, false}},
                   -41, 0}),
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

// Words as speech has them: syllables, the last one fading into the hiss. `pause` is the hiss alone between the
// fade's end (where the word's level meets the hiss) and the next word.
struct Words {
    std::vector<std::int16_t> samples;
    std::vector<Sound> words; // from each word's first frame to its fade's end
};

Words makeWords(double pause)
{
    constexpr double noiseDb = -41;
    constexpr double wordPeak = 12000; // uniform noise: -13.5 dBFS RMS at its loudest
    constexpr double fadeSeconds = 0.06;  // the fade's time constant
    const double noiseAmplitude = noisePeak(noiseDb);
    const double fade = fadeSeconds * std::log(wordPeak / noiseAmplitude);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1, 1);
    Words words;
    const auto add = [&](double seconds, auto envelope) {
        const auto frames = std::int64_t(seconds * SampleRate);
        for (std::int64_t f = 0; f < frames; ++f)
            for (int channel = 0; channel < 2; ++channel)
                words.samples.push_back(std::int16_t(
                    std::lround(envelope(double(f) / SampleRate) * wordPeak * noise(random) + noiseAmplitude * noise(random))));
    };
    const auto hiss = [&](double seconds) { add(seconds, [](double) { return 0.0; }); };
    const auto word = [&](int syllables) {
        const auto from = std::int64_t(words.samples.size() / 2);
        // Syllables of 0.22 s, 0.06 s apart; the last rises to its peak and fades from there.
        const double rise = (syllables - 1) * 0.28 + 0.11;
        add(rise, [](double t) {
            const double in = std::fmod(t, 0.28);
            return in < 0.22 ? std::sin(M_PI * in / 0.22) : 0.0;
        });
        add(fade, [](double t) { return std::exp(-t / fadeSeconds); });
        words.words.push_back({from, std::int64_t(words.samples.size() / 2)});
    };
    hiss(1.0);
    word(6);
    hiss(pause);
    word(4);
    hiss(1.0);
    return words;
}

TEST(PhraseFinder, APauseShorterThanAGapAfterAFadingWordStaysInsideThePhrase)
{
    struct PauseCase {
        double pause;
        bool onePhrase;
    };
    for (const PauseCase c : {PauseCase{0.34, true}, PauseCase{0.30, true}, PauseCase{0.6, false}, PauseCase{0.8, false}}) {
        SCOPED_TRACE("a pause of " + std::to_string(c.pause) + " s");
        const Words words = makeWords(c.pause);
        auto ring = std::make_unique<ruvo::SegmentRing>();
        ring->seed();
        ring->setLength(20);
        PhraseFinder finder;
        for (std::size_t at = 0; at < words.samples.size(); at += 2646) {
            ring->append(words.samples.data() + at, std::min<std::size_t>(2646, words.samples.size() - at) * 2);
            finder.follow(*ring);
        }
        const auto &found = finder.phrases();
        ASSERT_EQ(found.size(), c.onePhrase ? 1u : 2u) << "floor " << finder.floor() << " dBFS";
        // Each reaches from its first word's start to its last word's fade, within the margin.
        const Sound first = words.words.front();
        const Sound last = c.onePhrase ? words.words.back() : first;
        const auto frameOf = [](std::uint64_t offset) { return std::int64_t(offset / FrameBytes); };
        EXPECT_LE(frameOf(found.front().from), first.from);
        EXPECT_GE(frameOf(found.front().from), first.from - PhraseFinder::MarginFrames);
        EXPECT_LE(frameOf(found.front().to), last.to + PhraseFinder::MarginFrames);
        EXPECT_GE(frameOf(found.back().to), words.words.back().to - std::int64_t(0.1 * SampleRate))
            << "the last word's fade is cut short";
    }
}

// Hours of music without a pause, faster than real time: what the finder keeps stays within the ring's length.
TEST(PhraseFinder, HoursWithoutAPauseKeepNoMoreThanTheRingHolds)
{
    constexpr int32_t length = 10;
    constexpr int hours = 3;
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(length);
    // A second of it, over and over: its loudness swells and falls, never nearly to silence.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-1, 1);
    std::vector<std::int16_t> second;
    for (std::int64_t f = 0; f < SampleRate; ++f) {
        const double swell = 0.4 + 0.6 * std::abs(std::sin(M_PI * 3 * double(f) / SampleRate));
        for (int channel = 0; channel < 2; ++channel)
            second.push_back(std::int16_t(std::lround(swell * 9000 * noise(random))));
    }
    PhraseFinder finder;
    const auto bound = std::size_t((ring->segmentCount() + 1) * SampleRate / PhraseFinder::BlockFrames);
    std::size_t mostKept = 0;
    for (int s = 0; s < hours * 3600; ++s) {
        ring->append(second.data(), second.size() * 2);
        finder.follow(*ring); // each second, as the window's segment timer does
        mostKept = std::max(mostKept, finder.keptLevels());
        ASSERT_LE(finder.phrases().size(), std::size_t(length)) << "at " << s << " s";
    }
    EXPECT_LE(mostKept, bound) << "levels kept beyond what the ring holds";
    ASSERT_TRUE(finder.underWay());
    EXPECT_TRUE(finder.underWay()->cut);
    EXPECT_EQ(finder.underWay()->from, ring->held().from);
    EXPECT_TRUE(finder.phrases().empty());

    // And it still finds what follows: the music ends, a phrase is said, a pause.
    const std::vector<std::int16_t> silence(second.size(), 0);
    ring->append(silence.data(), silence.size() * 2);
    ring->append(second.data(), second.size() * 2);
    ring->append(silence.data(), silence.size() * 2);
    finder.follow(*ring);
    ASSERT_EQ(finder.phrases().size(), 2u);
    EXPECT_TRUE(finder.phrases().front().cut);
    const std::uint64_t said = ring->held().to - 2 * ruvo::BytesPerSecond;
    EXPECT_LE(finder.phrases().back().from, said);
    EXPECT_GE(finder.phrases().back().from + PhraseFinder::MarginFrames * FrameBytes, said);
    EXPECT_FALSE(finder.underWay());
}

} // namespace
