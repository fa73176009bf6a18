// The waveform's phrases from the keyboard: Left and Right go from phrase to phrase, Shift extends the selection,
// and what is selected is told to screen readers.
#include "Main.h"
#include "SessionTestAccess.h"
#include "WaveformView.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace {

using ruvo::BytesPerSecond;

class MomentKeys : public ruvo::test::WindowTest {
protected:
    // Appends, as capture would, `bursts` seconds-long bursts of noise, each after a second of silence.
    static void recordBursts(ruvo::SegmentRing &ring, int bursts)
    {
        // A sample takes two bytes, so half of BytesPerSecond samples make one second; append() is
        // given the length in bytes.
        std::vector<std::int16_t> second(BytesPerSecond / 2);
        // A fixed start value gives the same noise in every run, and so the same phrases.
        std::uint32_t state = 5;
        for (int n = 0; n < bursts; ++n) {
            std::fill(second.begin(), second.end(), 0);
            ring.append(second.data(), BytesPerSecond);
            for (auto &sample : second) {
                state = state * 1664525u + 1013904223u;
                // The shift leaves the upper 14 bits, 0 to 16383, and taking off 8192 centres them
                // on silence: -8192 to 8191.
                sample = std::int16_t(int(state >> 18) - 8192);
            }
            ring.append(second.data(), BytesPerSecond);
        }
        // A last second of silence, so the newest burst has an end too. Three bursts thus take 7
        // seconds, with sound in the 2nd, 4th and 6th.
        std::fill(second.begin(), second.end(), 0);
        ring.append(second.data(), BytesPerSecond);
    }
};

TEST_F(MomentKeys, LeftAndRightGoFromPhraseToPhraseShiftExtendsAndScreenReadersAreTold)
{
    TMainForm *form = open();
    recordBursts(ruvo::SessionTestAccess::ring(*form->Session), 3);
    form->WaveformCheckBox->setChecked(true);
    ruvo::WaveformView *view = form->Waveform;
    view->frame();
    const auto &phrases = form->Session->phrases().phrases();
    // Fatal, since the checks below index all three phrases, oldest first.
    ASSERT_EQ(phrases.size(), 3u);
    const auto selected = [form] { return form->Session->selected(); };
    const auto is = [](ruvo::SegmentRing::Stretch part, const ruvo::PhraseFinder::Phrase &phrase) {
        return part.from == phrase.from && part.to == phrase.to;
    };

    view->setFocus();
    // With nothing selected yet, Left starts from the newest end.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(is(selected(), phrases[2])) << "Left does not select the newest phrase";
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(is(selected(), phrases[1])) << "Left does not go back a phrase";
    // The distance is counted from the end of the audio held, not from the last phrase: the middle
    // burst ends at about 4 of 7 seconds, so about 3 are told.
    const std::uint64_t newest = form->Session->ring().held().to;
    EXPECT_EQ(view->accessibleDescription(),
              QStringLiteral("Selected %1 s, ending %2 s before the newest audio")
                  .arg(double(phrases[1].to - phrases[1].from) / BytesPerSecond, 0, 'f', 1)
                  .arg(double(newest - phrases[1].to) / BytesPerSecond, 0, 'f', 1))
        << "the selection is not told to screen readers";
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(is(selected(), phrases[2])) << "Right does not go on a phrase";
    // A plain key drops the old selection for a single phrase, which the Shift keys then widen.
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selected().from, phrases[1].from) << "Shift+Right moved the selection's start";
    EXPECT_EQ(selected().to, phrases[2].to) << "Shift+Right did not extend it to the next phrase";
    // Shift+Left moves the start back and leaves the end alone; it does not undo the Shift+Right
    // before it, so all three phrases end up selected.
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selected().from, phrases[0].from) << "Shift+Left did not extend it back";
    EXPECT_EQ(selected().to, phrases[2].to);
}

} // namespace
