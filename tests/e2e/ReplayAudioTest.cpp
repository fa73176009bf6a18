// The real window recording a known signal from the private sound server and
// replaying it: what comes out must be the input, sample for sample.
#include "AudioWindowTest.h"
#include "Main.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

using namespace ruvo::test;

// Where a recording's audible part lies in a signal, and how much of it
// matches sample for sample.
struct Excerpt {
    std::size_t signalStart;
    std::size_t matched;
};

// Frames of audio the ring holds, headers left out.
std::size_t ringFrames(const TMainForm *form)
{
    std::size_t frames = 0;
    for (const auto &segment : form->Ring.Segments)
        frames += (segment.size() - ruvo::WaveHeaderSize) / 4;
    return frames;
}

class ReplayAudio : public AudioWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
    }

    // The audible part of `heard` from its frame `from` on, found in `signal`.
    static std::optional<Excerpt> excerpt(const Samples &heard, std::size_t from, const Samples &signal)
    {
        const Samples probe(heard.begin() + long(from * 2), heard.begin() + long((from + 64) * 2));
        const auto at = findFrames(signal, probe, 0, 64);
        if (!at)
            return std::nullopt;
        return Excerpt{*at, matchingFrames(heard, from, signal, *at)};
    }
};

TEST_F(ReplayAudio, StopReplaysTheLastTenSecondsSampleExactAndPlayAgainRepeatsThem)
{
    const Samples signal = makeSignal(rate * 16, 11);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    form->StartBtn->click();
    QTest::qWait(13000);

    const Samples heard = recordOutput([&] { form->StopBtn->click(); });
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(span) << "nothing was replayed";
    const auto replay = excerpt(heard, span->begin, signal);
    ASSERT_TRUE(replay) << "the replay is not the input";
    EXPECT_EQ(replay->matched, span->frames()) << "samples were inserted, dropped or changed in the replay";
    EXPECT_EQ(span->frames(), ringFrames(form)) << "the replay is not all that the ring holds";
    EXPECT_GT(span->frames(), rate * 8) << "older segments are missing"; // nine full ones and a partial one
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    const Samples again = recordOutput([&] { form->PlayBtn->click(); });
    const auto againSpan = audibleSpan(again);
    ASSERT_TRUE(againSpan);
    const auto repeat = excerpt(again, againSpan->begin, signal);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->signalStart, replay->signalStart) << "Play again did not start where the replay did";
    EXPECT_EQ(repeat->matched, span->frames());
    EXPECT_EQ(againSpan->frames(), span->frames());
}

TEST_F(ReplayAudio, ShortRecordingAfterStartUpReplaysJustItself)
{
    const Samples signal = makeSignal(rate * 6, 12);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    form->StartBtn->click();
    QTest::qWait(3000);

    const Samples heard = recordOutput([&] { form->StopBtn->click(); });
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(span);
    const auto replay = excerpt(heard, span->begin, signal);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->matched, span->frames());
    // The segments that hold only a header add nothing.
    EXPECT_EQ(span->frames(), ringFrames(form));
    EXPECT_GT(span->frames(), rate * 2);
}

TEST_F(ReplayAudio, RecordingAgainAfterAReplayGoesOnBehindIt)
{
    const Samples first = makeSignal(rate * 5, 13);
    const Samples second = makeSignal(rate * 5, 14);
    TMainForm *form = open();
    {
        const auto player = feed(first, "first.raw");
        form->StartBtn->click();
        QTest::qWait(2000);
        form->StopBtn->click();
    }
    const std::size_t firstFrames = ringFrames(form);
    const auto player = feed(second, "second.raw");
    form->StartBtn->click();
    QTest::qWait(2000);

    const Samples heard = recordOutput([&] { form->StopBtn->click(); });
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(span);
    const auto older = excerpt(heard, span->begin, first);
    ASSERT_TRUE(older) << "the first recording is not replayed first";
    EXPECT_EQ(older->matched, firstFrames);
    const std::size_t secondAt = span->begin + older->matched;
    const auto newer = excerpt(heard, secondAt, second);
    ASSERT_TRUE(newer) << "the second recording does not follow the first";
    EXPECT_EQ(secondAt + newer->matched, span->end) << "the replay of the second recording is damaged";
    EXPECT_EQ(newer->matched, ringFrames(form) - firstFrames);
}

TEST_F(ReplayAudio, ClosingWhileRecordingEndsCaptureAndPlaysNothing)
{
    const auto player = feed(makeSignal(rate * 5, 15), "in.raw");
    open()->StartBtn->click();
    QTest::qWait(1500);

    const Samples heard = recordOutput([&] { close(); });
    EXPECT_FALSE(audibleSpan(heard)) << "closing the window played something";
    EXPECT_FALSE(settingsBytes().isEmpty()) << "the settings were not saved";
}

} // namespace
