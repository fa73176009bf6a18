// The real window recording a known signal from the private sound server and
// replaying it: the ring must hold the input unbroken, and what comes out must
// be the ring, sample for sample.
#include "AudioWindowTest.h"
#include "Main.h"
#include "MomentMenu.h"
#include "PhraseFinder.h"
#include "SoundFile.h"
#include "WaveformView.h"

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
    EXPECT_EQ(ring.size() / 2, rate * 10) << "not the length set, to the sample";
    expectReplayOf(ring, heard);
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    const Samples again = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });
    expectReplayOf(ring, again);

    // A save holds what a replay plays: the length, sample for sample, as sox reads it.
    std::optional<QString> saved;
    form->Saves->saveTo(QString::fromStdString(path("kept.wav")),
                        [&](const QString &file, const QString &error) { saved = error.isEmpty() ? file : error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 30000));
    EXPECT_EQ(decodeByOthers(path("kept.wav"), "wav", path("kept.raw")), ring) << saved->toStdString();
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
        for (const int32_t index : form->Session->ring().replayOrder())
            EXPECT_LE(form->Session->ring().handOut(index).size() - ruvo::WaveHeaderSize, ruvo::BytesPerSecond)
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

TEST_F(ReplayAudio, ReplayLastPhraseStepsBackAPhraseAtATimeEachSampleExactTheLineMuted)
{
    // Five bursts of noise between silences longer than a phrase's gap, and silence after.
    constexpr std::size_t burst = rate * 9 / 10;
    constexpr std::size_t pause = rate * 7 / 10;
    const Samples noise = makeSignal(burst * 5, 18);
    Samples signal(rate * 3 / 2 * 2, 0);
    std::vector<std::size_t> starts; // each burst's first frame in the signal
    for (std::size_t n = 0; n < 5; ++n) {
        if (n > 0)
            signal.resize(signal.size() + pause * 2, 0);
        starts.push_back(signal.size() / 2);
        signal.insert(signal.end(), noise.begin() + long(n * burst * 2), noise.begin() + long((n + 1) * burst * 2));
    }
    signal.resize(signal.size() + rate * 3 / 2 * 2, 0);
    const auto player = feed(signal, "bursts.raw");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(int(signal.size() / 2 * 1000 / rate));

    for (const std::size_t n : {4, 3, 2}) {
        SCOPED_TRACE("burst " + std::to_string(n + 1));
        bool unmutedWhilePlaying = false;
        bool mutedWhilePlaying = false;
        std::int64_t length = 0; // of the replay, in frames
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // While the replay plays: the line is unmuted off this thread once it has ended.
            if (!form->Session->replayer().running())
                return;
            const bool muted = runCommand("pactl get-source-mute linein").output.find("yes") != std::string::npos;
            (muted ? mutedWhilePlaying : unmutedWhilePlaying) = true;
            length = std::max(length, form->Session->replayer().frames());
        });
        const Samples heard = recordOutput([&] {
            probe.start(50);
            form->Moments->ReplayPhraseMenu->trigger(); // stops the recording first, the first time
            settle(form);
            probe.stop();
        });
        EXPECT_EQ(form->StatusLabel->text(), "waiting");
        EXPECT_TRUE(mutedWhilePlaying) << "the line was not seen muted during the replay";
        EXPECT_FALSE(unmutedWhilePlaying) << "the line was unmuted during the replay";
        // The replay is the burst, sample for sample, and at most the finder's margin of silence around it.
        const auto span = audibleSpan(heard);
        ASSERT_TRUE(span) << "nothing was replayed";
        EXPECT_EQ(span->frames(), burst);
        EXPECT_GE(matchingFrames(heard, span->begin, signal, starts[n]), burst)
            << "the replay is not the burst, sample for sample";
        EXPECT_GE(length, std::int64_t(burst));
        EXPECT_LE(length, std::int64_t(burst) + 2 * ruvo::PhraseFinder::MarginFrames);
    }
}

TEST_F(ReplayAudio, ClickingAShadedPhraseStopsTheRecordingAndReplaysThatPhrase)
{
    constexpr std::size_t burst = rate * 4 / 5;
    const Samples noise = makeSignal(burst * 3, 19);
    Samples signal(rate * 2, 0);
    std::vector<std::size_t> starts;
    for (std::size_t n = 0; n < 3; ++n) {
        starts.push_back(signal.size() / 2);
        signal.insert(signal.end(), noise.begin() + long(n * burst * 2), noise.begin() + long((n + 1) * burst * 2));
        signal.resize(signal.size() + rate * 8 / 10 * 2, 0);
    }
    const auto player = feed(signal, "bursts.raw");
    TMainForm *form = open();
    form->WaveformCheckBox->setChecked(true);
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(int(signal.size() / 2 * 1000 / rate));

    // The middle of the phrase before the newest: the second burst.
    form->Waveform->frame();
    const auto &phrases = form->Session->phrases().phrases();
    ASSERT_GE(phrases.size(), 2u);
    const ruvo::PhraseFinder::Phrase second = phrases[phrases.size() - 2];
    const int column = form->Waveform->envelope().columnAt((second.from + second.to) / 2 / 4 * 4);
    ASSERT_GE(column, 0);
    const QPoint at(int((column + 0.5) / form->Waveform->devicePixelRatioF()), form->Waveform->height() / 2);
    std::vector<int> playhead; // where it stood while the phrase played
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (form->Session->replayer().running() && form->Waveform->playheadColumn() >= 0)
            playhead.push_back(form->Waveform->playheadColumn());
    });
    const Samples heard = recordOutput([&] {
        probe.start(20);
        QTest::mouseClick(form->Waveform, Qt::LeftButton, {}, at);
        settle(form);
        probe.stop();
    });
    ASSERT_FALSE(playhead.empty()) << "no playhead during the replay";
    EXPECT_GE(*std::ranges::min_element(playhead), form->Waveform->envelope().columnAt(second.from) - 1)
        << "the playhead stood before the phrase";
    EXPECT_LE(*std::ranges::max_element(playhead), form->Waveform->envelope().columnAt(second.to) + 1)
        << "the playhead stood after the phrase";
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    const auto span = audibleSpan(heard);
    ASSERT_TRUE(span) << "nothing was replayed";
    EXPECT_EQ(span->frames(), burst);
    EXPECT_GE(matchingFrames(heard, span->begin, signal, starts[1]), burst) << "the replay is not the second burst";
}

TEST_F(ReplayAudio, APartDraggedAcrossIsCopiedOutAndEnterOrPlayAgainReplaysItSampleExact)
{
    const Samples signal = makeSignal(rate * 12, 20);
    const auto player = feed(signal, "in.raw");
    TMainForm *form = open();
    form->WaveformCheckBox->setChecked(true);
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(4000);

    // From three seconds before the newest audio to one second before, dragged while recording.
    ruvo::WaveformView *view = form->Waveform;
    view->frame();
    const ruvo::SegmentRing::Stretch held = form->Session->ring().held();
    const int from = view->envelope().columnAt(held.to - 3 * ruvo::BytesPerSecond);
    const int to = view->envelope().columnAt(held.to - ruvo::BytesPerSecond);
    ASSERT_GE(from, 0);
    const auto point = [view](double column) {
        return QPoint(int((column + 0.5) / view->devicePixelRatioF()), view->height() / 2);
    };
    QTest::mousePress(view, Qt::LeftButton, {}, point(from));
    QTest::mouseMove(view, point((from + to) / 2.0));
    QTest::mouseMove(view, point(to));
    QTest::mouseRelease(view, Qt::LeftButton, {}, point(to));
    const ruvo::SegmentRing::Stretch selected = form->Session->selected();
    const double column = double(view->envelope().framesPerColumn() * 4);
    EXPECT_NEAR(double(selected.from), double(held.to - 3 * ruvo::BytesPerSecond), 1.5 * column);
    EXPECT_NEAR(double(selected.to), double(held.to - ruvo::BytesPerSecond), 1.5 * column);
    // What the ring held there, before recording went on over anything.
    Samples part(std::size_t(selected.to - selected.from) / 2);
    ASSERT_EQ(form->Session->ring().copy(selected.from, selected.to, reinterpret_cast<std::uint8_t *>(part.data())),
              selected.from);

    // Enter stops the recording first, then plays the part.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const Samples heard = recordOutput([&] {
        QTest::keyClick(form, Qt::Key_Return);
        settle(form);
    });
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    expectReplayOf(part, heard);
    // Play again is the part too, while it is selected.
    expectReplayOf(part, recordOutput([&] { clickAndSettle(form, form->PlayBtn); }));
}

// The stretches of `audio` that sound (any sample beyond `floor`), apart where it is quiet for 30 ms or more.
std::vector<Span> soundingSpans(const Samples &audio, int floor = 200)
{
    std::vector<Span> spans;
    constexpr std::size_t apart = rate * 3 / 100;
    for (std::size_t f = 0; f < audio.size() / 2; ++f) {
        if (std::abs(audio[f * 2]) <= floor && std::abs(audio[f * 2 + 1]) <= floor)
            continue;
        if (spans.empty() || f - spans.back().end >= apart)
            spans.push_back({f, f + 1});
        spans.back().end = f + 1;
    }
    return spans;
}

TEST_F(ReplayAudio, LoopSlowerThenFasterPlaysAPhraseAt50Then75Then100PercentThePitchKeptUntilEsc)
{
    constexpr std::size_t tone = rate * 3 / 5;
    Samples signal(rate * 3 / 2 * 2, 0);
    const Samples sine = makeTone(tone, 440);
    signal.insert(signal.end(), sine.begin(), sine.end());
    signal.resize(signal.size() + rate * 3 / 2 * 2, 0);
    const auto player = feed(signal, "tone.raw");
    TMainForm *form = open();
    EXPECT_FALSE(form->Moments->SlowerThenFasterCheckBox->isEnabled()) << "offered without a loop";
    form->Moments->LoopCheckBox->trigger();
    ASSERT_TRUE(form->Moments->SlowerThenFasterCheckBox->isEnabled());
    form->Moments->SlowerThenFasterCheckBox->trigger();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(int(signal.size() / 2 * 1000 / rate));

    bool unmutedWhilePlaying = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (form->Session->replayer().running()
            && runCommand("pactl get-source-mute linein").output.find("yes") == std::string::npos)
            unmutedWhilePlaying = true;
    });
    const Samples heard = recordOutput([&] {
        probe.start(100);
        form->Moments->ReplayPhraseMenu->trigger();
        // Three loops (1.4, 0.9 and 0.7 s, the phrase with its margins), then into the fourth.
        QTest::qWait(3900);
        EXPECT_EQ(form->StatusLabel->text(), "playing") << "the loop ended by itself";
        QTest::keyClick(form, Qt::Key_Escape);
        settle(form);
        probe.stop();
    });
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_FALSE(unmutedWhilePlaying) << "the line was unmuted between loops";
    EXPECT_EQ(runCommand("pactl get-source-mute linein").output.find("yes"), std::string::npos) << "still muted";

    const std::vector<Span> loops = soundingSpans(heard);
    ASSERT_GE(loops.size(), 3u) << "fewer than three loops were heard";
    constexpr double stretcherBlock = 2048; // what the stretcher may add or take at either end
    for (const auto &[n, speed] : std::vector<std::pair<std::size_t, double>>{{0, 0.5}, {1, 0.75}, {2, 1.0}}) {
        SCOPED_TRACE("loop " + std::to_string(n + 1));
        EXPECT_NEAR(double(loops[n].frames()), tone / speed, stretcherBlock);
        EXPECT_NEAR(toneFrequency(heard, loops[n].begin + rate / 20, loops[n].end - rate / 20), 440.0, 2.0)
            << "the pitch changed";
    }
    // At full speed the loop is the recording itself, sample for sample: its first sounding frame is the tone's.
    std::size_t sounding = 0;
    while (std::abs(sine[sounding * 2]) <= 200)
        ++sounding;
    ASSERT_GE(loops[2].begin, sounding);
    EXPECT_GE(matchingFrames(heard, loops[2].begin - sounding, sine, 0), tone) << "the loop at 100 % is not the tone";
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
