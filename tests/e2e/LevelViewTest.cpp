// The level meter and the waveform on a real recording from the private sound
// server: the meter reads each channel's level and notices silence, the
// waveform follows the ring, and a playhead crosses it during the replay.
// Capture runs while the view is redrawn (also run under ThreadSanitizer).
#include "AudioWindowTest.h"
#include "LevelMeter.h"
#include "Main.h"
#include "WaveformView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace ruvo::test;

// A sine of `hz` per channel at `dbfs` per channel.
Samples makeSines(std::size_t frames, double leftHz, double leftDbfs, double rightHz, double rightDbfs)
{
    // Samples are interleaved, two per frame: left on the even index, right on the odd one.
    Samples samples(frames * 2);
    // Decibels to peak amplitude: -6 gives 32768 * 10^(-0.3), about 16423, and -12 about 8231.
    // Levels have to stay below 0, as a peak of 32768 is one more than an int16_t holds.
    const double left = 32768 * std::pow(10.0, leftDbfs / 20);
    const double right = 32768 * std::pow(10.0, rightDbfs / 20);
    for (std::size_t i = 0; i < frames; ++i) {
        // The angle of a 1 Hz wave at frame i, in radians; multiplying it by a frequency gives
        // that channel's angle.
        const double t = 2 * std::numbers::pi * double(i) / double(rate);
        samples[2 * i] = std::int16_t(std::lround(left * std::sin(leftHz * t)));
        samples[2 * i + 1] = std::int16_t(std::lround(right * std::sin(rightHz * t)));
    }
    return samples;
}

class LevelView : public AudioWindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so nothing runs without the
        // server.
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
    }
};

TEST_F(LevelView, MeterReadsEachChannelTheWaveformFollowsAndThePlayheadCrossesIt)
{
    // Twelve seconds of sound outlast the 3.8 seconds recorded below, so the meter is read while
    // the signal still plays.
    const auto player = feed(makeSines(rate * 12, 1000, -6, 440, -12));
    TMainForm *form = open();
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetLength{3}).ok());
    form->WaveformCheckBox->trigger();
    clickAndSettle(form, form->StartBtn);
    {
        // Redrawn as a screen would, while capture appends.
        Poller redraw([form] { form->grab(); });
        QTest::qWait(3800);
    }
    ASSERT_TRUE(form->Meter->isVisible());
    EXPECT_NEAR(form->Meter->level(0), -6.0, 0.5);
    EXPECT_NEAR(form->Meter->level(1), -12.0, 0.5);
    EXPECT_GE(form->Meter->held(0), form->Meter->level(0));
    EXPECT_FALSE(form->Meter->silent());
    EXPECT_EQ(form->StatusPanel0->text(), "recording");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(form->Meter);
    ASSERT_TRUE(accessible && accessible->valueInterface());
    // The accessible value is a single number and agrees here with the left, louder channel; the
    // right one is looked for in the description.
    EXPECT_NEAR(accessible->valueInterface()->currentValue().toDouble(), -6.0, 0.5);
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains("right -12")) << accessible->text(QAccessible::Description).toStdString();

    // The newest columns hold the louder channel's whole swing.
    const ruvo::WaveEnvelope &envelope = form->Waveform->envelope();
    // Playhead positions are later compared with envelope columns, which makes sense only if both
    // count the same width.
    ASSERT_EQ(envelope.width(), form->Waveform->columns());
    for (int x = envelope.width() - 20; x < envelope.width() - 1; ++x) {
        // The left peak of about 16423 lies within 300 of 16384, half of full scale. The right
        // channel reaches only about 8231, so a column drawn from it alone would fail.
        EXPECT_NEAR(envelope.column(x).max, 16384, 300) << "column " << x;
        EXPECT_NEAR(envelope.column(x).min, -16384, 300) << "column " << x;
    }

    // Declared outside the block because the poller appends to it by reference and the checks read
    // it afterwards.
    std::vector<int> playhead;
    {
        Poller watch([&] {
            if (form->Session->replayer().running() && form->Waveform->playheadColumn() >= 0)
                playhead.push_back(form->Waveform->playheadColumn());
        });
        clickAndSettle(form, form->StopBtn); // returns once the replay is over
    }
    EXPECT_FALSE(form->Meter->isVisible());
    // Enough positions to make the order check mean something; equal neighbours pass it, as two
    // polls may find the playhead on one column.
    ASSERT_GT(playhead.size(), 10u);
    EXPECT_TRUE(std::ranges::is_sorted(playhead)) << "the playhead went back";
    // Columns without audio on the left are skipped; the width bound ends the search if all are
    // empty.
    int oldest = 0;
    while (oldest < envelope.width() && envelope.column(oldest).empty())
        ++oldest;
    EXPECT_NEAR(playhead.front(), oldest, 2) << "the replay starts at the oldest audio";
    // Polling can miss the last steps, hence the few columns of tolerance.
    EXPECT_GE(playhead.back(), envelope.width() - 3) << "and ends at the newest, on the right";
    EXPECT_EQ(form->Waveform->playheadColumn(), -1) << "no playhead once the replay is over";
}

TEST_F(LevelView, TheMeterComesWithTheViewAndThreeSilentSecondsUnderItSayNoInputTillASignalComes)
{
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    // The view off, the window stays as designed, silent input or not.
    QTest::qWait(3500);
    EXPECT_TRUE(form->Meter->isHidden());
    EXPECT_EQ(form->StatusPanel0->text(), "recording");

    form->WaveformCheckBox->trigger();
    EXPECT_FALSE(form->Meter->isHidden()) << "turned on while recording, the meter shows at once";
    // Two seconds is short of the three that count as silence. Had the 3.5 seconds with the view
    // off counted too, the meter would already be silent here.
    QTest::qWait(2000);
    EXPECT_FALSE(form->Meter->silent()) << "silent too soon";
    EXPECT_EQ(form->StatusPanel0->text(), "recording");
    EXPECT_LE(form->Meter->level(0), -60.0);
    // With the two seconds already waited, this allows up to five for a notice due after three.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "no input"; }, 3000))
        << form->Session->ring().snapshot().size() / 2 << " frames recorded; level " << form->Meter->level(0);
    EXPECT_TRUE(form->Meter->silent());
    // The snapshot holds two samples per frame, so half its size is the number of frames.
    EXPECT_GE(form->Session->ring().snapshot().size() / 2, std::size_t(ruvo::LevelModel::SilenceFrames))
        << "less than 3 s were silent";

    const auto player = feed(makeSignal(rate * 5, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "recording"; }, 1000));
    EXPECT_FALSE(form->Meter->silent());

    form->WaveformCheckBox->trigger();
    EXPECT_TRUE(form->Meter->isHidden()) << "turned off while recording, the meter goes";
    close();
}

} // namespace
