// The real window recording a known signal from the private sound server and
// replaying it: the ring must hold the input unbroken, and what comes out must
// be the ring, sample for sample.
#include "AudioWindowTest.h"
#include "Main.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

using namespace ruvo::test;

class ReplayAudio : public AudioWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
    }

    // Whether the audible part of `audio` is an unbroken stretch of `signal`.
    static bool isExcerptOf(const Samples &audio, const Samples &signal)
    {
        const auto span = audibleSpan(audio);
        if (!span || span->frames() < 64)
            return false;
        const Samples probe(audio.begin() + long(span->begin * 2), audio.begin() + long((span->begin + 64) * 2));
        const auto at = findFrames(signal, probe, 0, 64);
        return at && matchingFrames(audio, span->begin, signal, *at) == span->frames();
    }

    // `heard` holds the ring's audio sample for sample, and nothing else.
    static void expectReplayOf(const Samples &ring, const Samples &heard)
    {
        const auto ringSpan = audibleSpan(ring);
        const auto heardSpan = audibleSpan(heard);
        ASSERT_TRUE(ringSpan) << "nothing was recorded";
        ASSERT_TRUE(heardSpan) << "nothing was replayed";
        EXPECT_EQ(heardSpan->frames(), ringSpan->frames()) << "the replay is not all that the ring holds";
        EXPECT_EQ(matchingFrames(heard, heardSpan->begin, ring, ringSpan->begin), ringSpan->frames())
            << "samples were inserted, dropped or changed in the replay";
    }
};

TEST_F(ReplayAudio, StopReplaysTheLastTenSecondsSampleExactAndPlayAgainRepeatsThem)
{
    const Samples signal = makeSignal(rate * 16, 11);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(13000);

    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });
    const Samples ring = ringAudio(form);
    EXPECT_TRUE(isExcerptOf(ring, signal)) << "the ring does not hold the input unbroken";
    EXPECT_GT(ring.size() / 2, rate * 8) << "older segments are missing"; // nine full ones and a partial one
    expectReplayOf(ring, heard);
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    const Samples again = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });
    expectReplayOf(ring, again);
}

TEST_F(ReplayAudio, PlayTheLastSecondsIsTheNewestOfTheRingSampleExact)
{
    const Samples signal = makeSignal(rate * 12, 17);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(9000);

    // While recording, as Stop does: the capture ends, then the excerpt plays.
    const Samples heard = recordOutput([&] { form->PlayLastClick(5); settle(form); });
    const Samples ring = ringAudio(form);
    ASSERT_GT(ring.size() / 2, rate * 7);
    const Samples newest(ring.end() - rate * 5 * 2, ring.end());
    expectReplayOf(newest, heard);
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    // Play again afterwards is the whole ring once more.
    const Samples again = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });
    expectReplayOf(ring, again);
}

TEST_F(ReplayAudio, ShortRecordingAfterStartUpReplaysJustItself)
{
    const Samples signal = makeSignal(rate * 6, 12);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(3000);

    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });
    // The segments that hold only a header add nothing.
    const Samples ring = ringAudio(form);
    EXPECT_TRUE(isExcerptOf(ring, signal));
    EXPECT_GT(ring.size() / 2, rate * 2);
    EXPECT_LT(ring.size() / 2, rate * 4);
    expectReplayOf(ring, heard);
}

TEST_F(ReplayAudio, RecordingAgainAfterAReplayGoesOnBehindIt)
{
    const Samples first = makeSignal(rate * 5, 13);
    const Samples second = makeSignal(rate * 5, 14);
    TMainForm *form = open();
    {
        const auto player = feed(first, "first.raw");
        clickAndSettle(form, form->StartBtn);
        QTest::qWait(2000);
        clickAndSettle(form, form->StopBtn);
    }
    const Samples firstRing = ringAudio(form);
    EXPECT_TRUE(isExcerptOf(firstRing, first));
    const auto player = feed(second, "second.raw");
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(2000);

    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });
    const Samples ring = ringAudio(form);
    ASSERT_GT(ring.size(), firstRing.size());
    EXPECT_TRUE(std::equal(firstRing.begin(), firstRing.end(), ring.begin()))
        << "the first recording is not kept in front of the second";
    EXPECT_TRUE(isExcerptOf(Samples(ring.begin() + long(firstRing.size()), ring.end()), second))
        << "the second recording is not the input unbroken";
    expectReplayOf(ring, heard);
}

TEST_F(ReplayAudio, TakesShorterThanASecondStillAdvanceTheRing)
{
    const Samples signal = makeSignal(rate * 30, 16); // on till the last replay
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    for (int take = 1; take <= 5; ++take) {
        clickAndSettle(form, form->StartBtn);
        QTest::qWait(600);
        const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });
        // A second a segment at most, however the blocks fall against a
        // second's end: the ring keeps the seconds asked for, not more.
        for (int32_t index = 0; index < ruvo::SegmentCount; ++index)
            EXPECT_LE(form->Session->Ring.handOut(index).size() - ruvo::WaveHeaderSize, ruvo::BytesPerSecond)
                << "take " << take << ": segment " << index << " holds more than a second";
        const Samples ring = ringAudio(form);
        expectReplayOf(ring, heard);
    }
}

TEST_F(ReplayAudio, SlowerReplayKeepsThePitchLastsLongerAndKeepsTheLineMuted)
{
    const auto player = feed(makeTone(rate * 8, 440), "tone.raw");
    TMainForm *form = open();
    for (QAction *action : form->ReplaySpeedMenu->actions())
        if (action->text() == "75 %")
            action->trigger();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(3000);

    // How long into the replay the line was last seen muted while it played.
    QElapsedTimer sinceStop;
    double lastMutedSeconds = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (form->StatusLabel->text() == "playing"
            && runCommand("pactl get-source-mute linein").output.find("yes") != std::string::npos)
            lastMutedSeconds = double(sinceStop.elapsed()) / 1000;
    });
    const Samples heard = recordOutput([&] {
        probe.start(100);
        sinceStop.start();
        clickAndSettle(form, form->StopBtn);
        probe.stop();
    });
    EXPECT_EQ(runCommand("pactl get-source-mute linein").output.find("yes"), std::string::npos) << "still muted";

    const Samples ringSamples = ringAudio(form);
    const auto ring = audibleSpan(ringSamples);
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(ring && span);
    ASSERT_GT(ring->frames(), rate * 2);
    // 4/3 of the ring, give or take the stretcher's block. A server that opens
    // a capture with silence (PipeWire) leaves the tone's start inside the
    // ring, and the stretcher lets it sound a little into that silence.
    constexpr double block = 1024;
    EXPECT_GE(double(span->frames()), double(ring->frames()) * 4 / 3 - block);
    EXPECT_LE(double(span->frames()), double(ringSamples.size() / 2) * 4 / 3 + block);
    EXPECT_NEAR(toneFrequency(heard, span->begin + rate / 2, span->end - rate / 2), 440.0, 2.0);
    // Muted on well past the audio's length at its own speed (the last moments,
    // while the output plays out, hold the window's loop: nothing is probed then).
    EXPECT_GT(lastMutedSeconds, double(ring->frames()) / rate + 0.25);
}

TEST_F(ReplayAudio, ClosingWhileRecordingEndsCaptureAndPlaysNothing)
{
    const auto player = feed(makeSignal(rate * 5, 15), "in.raw");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(1500);

    const Samples heard = recordOutput([&] { close(); });
    EXPECT_FALSE(audibleSpan(heard)) << "closing the window played something";
    EXPECT_FALSE(settingsBytes().isEmpty()) << "the settings were not saved";
}

} // namespace
