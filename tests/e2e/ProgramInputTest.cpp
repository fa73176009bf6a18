// Options → Input… choosing one program's sound, on the test's sound server: the programs listed with what they
// play, the chosen one recorded while another plays too, capture following it across a restart of its stream with
// silence between and the status bar saying so, and to another output, Keep recording going on through a replay
// while it plays nothing, and the choice kept in Ruvo.ini and offered while the program plays nothing.
#include "Bass.h"
#include "InputChoice.h"
#include "InputDialog.h"
#include "OwnServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QInputDialog>

#include <iostream>
#include <numeric>
#include <sstream>

namespace {

using namespace ruvo::test;

// The runs of sound in `audio`, apart where it is silent for at least `gap` frames.
std::vector<Span> soundRuns(const Samples &audio, std::size_t gap)
{
    std::vector<Span> runs;
    std::size_t silentFor = 0;
    for (std::size_t frame = 0; frame < audio.size() / 2; ++frame) {
        if (audio[frame * 2] == 0 && audio[frame * 2 + 1] == 0) {
            ++silentFor;
            continue;
        }
        if (runs.empty() || silentFor >= gap)
            runs.push_back({frame, frame + 1});
        runs.back().end = frame + 1;
        silentFor = 0;
    }
    return runs;
}

Samples framesOf(const Samples &audio, Span span)
{
    return Samples(audio.begin() + long(span.begin * 2), audio.begin() + long(span.end * 2));
}

// The server's index of the playback stream of the program `name`; empty when it has none.
std::string streamOf(const std::string &name)
{
    std::istringstream lines(runCommand("pactl list sink-inputs").output);
    std::string index;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #"))
            index = line.substr(12);
        else if (line.find("application.name = \"" + name + "\"") != std::string::npos)
            return index;
    }
    return {};
}

class ProgramInput : public AudioWindowTest {
protected:
    // A program of the test's own, `name` playing `signal` called `media` into the sink whose monitor is the
    // default input, from now on.
    std::unique_ptr<BackgroundProcess> play(const std::string &name, const std::string &media, const Samples &signal)
    {
        const std::string file = path((name + "-" + std::to_string(++plays_) + ".raw").c_str());
        writeRawFile(file, signal);
        auto player = std::make_unique<BackgroundProcess>(
            "exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 --property=application.name="
            + name + " '--property=media.name=" + media + "' " + file + " 2>/dev/null");
        QTest::qWait(300); // the player's stream is up and feeding
        return player;
    }

    int plays_ = 0;
};

TEST_F(ProgramInput, TheChosenProgramIsRecordedAloneWhileAnotherPlaysAndTheChoiceIsKept)
{
    const Samples alpha = makeSignal(rate * 30, 51);
    const Samples beta = makeSignal(rate * 30, 52);
    TMainForm *form = open();
    const auto alphaPlayer = play("Alpha", "First Song", alpha);
    const auto betaPlayer = play("Beta", "Other Song", beta);
    const QStringList offered = chooseInput(form, QStringLiteral("Alpha — First Song"));
    EXPECT_EQ(offered.mid(offered.indexOf("Monitor of Live") + 1), QStringList({"Alpha — First Song", "Beta — Other Song"}))
        << offered.join(", ").toStdString();
    EXPECT_EQ(form->Input->program(), "Alpha");

    // Both play into the default input: only the chosen one is heard.
    const auto recordAWhile = [&] {
        clickAndSettle(form, form->StartBtn);
        EXPECT_EQ(noticeText(form).toStdString(), "") << "said to wait for a program that plays";
        QTest::qWait(2500);
        EXPECT_EQ(noticeText(form).toStdString(), "");
        clickAndSettle(form, form->StopBtn);
        return ringAudio(form);
    };
    Samples ring = recordAWhile();
    Match recorded = matchSignal(ring, alpha);
    EXPECT_GT(recorded.audible, rate * 2) << "the chosen program was not recorded";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded << " of the chosen program's sound";
    EXPECT_EQ(matchSignal(ring, beta).matched, 0u) << "the other program was recorded";

    // Kept by its name, apart from any input's, and the window that reads it records the program again.
    close();
    EXPECT_TRUE(settingsBytes().contains("\r\nInput=program:Alpha\r\n")) << settingsBytes().toStdString();
    form = open();
    EXPECT_EQ(form->Input->program(), "Alpha");
    EXPECT_EQ(form->Input->source(), "");
    ring = recordAWhile();
    recorded = matchSignal(ring, alpha);
    EXPECT_GT(recorded.audible, rate * 2) << "the kept program was not recorded after a restart of the window";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    chooseInput(form, "Default");
    close();
    EXPECT_FALSE(settingsBytes().contains("Input=")) << settingsBytes().toStdString();
}

TEST_F(ProgramInput, CaptureFollowsTheProgramAcrossARestartOfItsStreamWithSilenceBetween)
{
    const Samples first = makeSignal(rate * 30, 61);
    const Samples second = makeSignal(rate * 30, 62);
    const Samples other = makeSignal(rate * 30, 63);
    writeSettings("[Ruvo]\r\nInput=program:Alpha\r\n");
    TMainForm *form = open();
    auto alphaPlayer = play("Alpha", "First Song", first);
    const auto betaPlayer = play("Beta", "Other Song", other);
    clickAndSettle(form, form->StartBtn);
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(1500);

    // Its stream ends: silence is recorded, and said.
    alphaPlayer->stop();
    QElapsedTimer away;
    away.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !noticeText(form).isEmpty(); }, 2000)) << "nothing said";
    const qint64 saidAfter = away.elapsed();
    EXPECT_EQ(noticeText(form).toStdString(), "Waiting for Alpha: recording silence");
    EXPECT_EQ(form->StatusPanel0->text(), "recording");
    QTest::qWait(1500 - int(away.elapsed()));

    // The next one, as the next track or a reload makes it.
    alphaPlayer = play("Alpha", "Second Song", second);
    const qint64 awayFor = away.elapsed() - 300; // play() waited for the stream to feed
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText(form).isEmpty(); }, 2500)) << "still said once followed";
    const qint64 takenBackAfter = away.elapsed() - awayFor;
    QTest::qWait(1500);
    const double recordedFor = recording.elapsed() / 1000.0;
    clickAndSettle(form, form->StopBtn);

    const Samples ring = ringAudio(form);
    const std::vector<Span> runs = soundRuns(ring, rate / 10);
    ASSERT_EQ(runs.size(), 2u) << "not the program's two streams with silence between";
    const Match before = matchSignal(framesOf(ring, runs[0]), first);
    EXPECT_EQ(before.matched, before.audible) << before << " of the first stream";
    const Match after = matchSignal(framesOf(ring, runs[1]), second);
    EXPECT_EQ(after.matched, after.audible) << after << " of the second stream";
    EXPECT_EQ(matchSignal(ring, other).matched, 0u) << "the other program was recorded";
    // Where in the second stream capture came in: what it had played before capture followed.
    const auto joinedAt = findFrames(second, framesOf(ring, {runs[1].begin, runs[1].begin + 64}), 0, 64);
    ASSERT_TRUE(joinedAt);
    const double silence = double(runs[1].begin - runs[0].end) / rate;
    std::cout << "followed the new stream " << *joinedAt * 1000 / rate << " ms into it; " << silence
              << " s of silence for " << awayFor / 1000.0 << " s without a stream; " << double(ring.size() / 2) / rate
              << " s in the ring for " << recordedFor << " s recorded; said " << saidAfter
              << " ms after the stream ended, taken back " << takenBackAfter << " ms after the next began\n";
    EXPECT_LT(*joinedAt, rate) << "followed later than a second into the new stream";
    // Time stays true: the silence stands for the time without the program, not less.
    EXPECT_GT(silence, awayFor / 1000.0 - 0.2);
    EXPECT_NEAR(double(ring.size() / 2) / rate, recordedFor, 0.5);
}

TEST_F(ProgramInput, CaptureStaysWithTheProgramWhenItsStreamMovesToAnotherOutput)
{
    const Samples alpha = makeSignal(rate * 30, 71);
    writeSettings("[Ruvo]\r\nInput=program:Alpha\r\n");
    TMainForm *form = open();
    const auto alphaPlayer = play("Alpha", "First Song", alpha);
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(1500);
    ASSERT_EQ(runCommand("pactl move-sink-input " + streamOf("Alpha") + " out").exitCode, 0);
    QTest::qWait(2000);
    clickAndSettle(form, form->StopBtn);

    // The same stream on: what it played while capture moved with it is silence in the ring, no more and no less,
    // so that every run of sound stands where the program played it.
    const Samples ring = ringAudio(form);
    const std::vector<Span> runs = soundRuns(ring, rate / 100);
    ASSERT_FALSE(runs.empty());
    std::optional<long> shift;
    for (const Span &run : runs) {
        const Match match = matchSignal(framesOf(ring, run), alpha);
        EXPECT_EQ(match.matched, match.audible) << match;
        const auto at = findFrames(alpha, framesOf(ring, {run.begin, run.begin + 64}), 0, 64);
        ASSERT_TRUE(at);
        if (!shift)
            shift = long(*at) - long(run.begin);
        EXPECT_NEAR(double(long(*at) - long(run.begin) - *shift) / rate, 0.0, 0.1) << "not where the program played it";
    }
    const std::size_t heard = std::accumulate(runs.begin(), runs.end(), std::size_t(0),
                                              [](std::size_t sum, const Span &run) { return sum + run.frames(); });
    const double lost = double(runs.back().end - runs.front().begin - heard) / rate;
    std::cout << runs.size() << " runs of sound; " << lost << " s of silence where the stream moved\n";
    EXPECT_GT(double(runs.back().end - runs.front().begin) / rate, 3.0) << "capture did not go on with the stream";
    EXPECT_LT(lost, 1.0) << "followed the stream later than a second after it moved";
}

TEST_F(ProgramInput, KeepRecordingGoesOnThroughAReplayWhileTheProgramPlaysNothing)
{
    // A program's sound is never the line a replay mutes, whether it plays or not.
    writeSettings("[Ruvo]\r\nKeepRecording=1\r\nInput=program:Alpha\r\n");
    TMainForm *form = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(form) == "Waiting for Alpha: recording silence"; }, 3000))
        << noticeText(form).toStdString();
    std::optional<DWORD> capture;
    const auto looker = onceWhilePlaying(form, [&] { capture = BASS_ChannelIsActive(form->Session->recordChannel()); });
    clickAndSettle(form, form->StopBtn);
    ASSERT_TRUE(capture) << "no replay";
    EXPECT_EQ(*capture, BASS_ACTIVE_PLAYING) << "recording stopped for the replay";
}

TEST_F(ProgramInput, AChosenProgramThatPlaysNothingIsStillOfferedAsTheChoice)
{
    writeSettings("[Ruvo]\r\nInput=program:Alpha\r\n");
    TMainForm *form = open();
    QStringList offered;
    QString highlighted;
    const Poller answerer = answerDialogs([&](QWidget *dialog) {
        if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            offered = input->comboBoxItems();
            highlighted = input->textValue();
            input->reject();
        }
    });
    form->InputMenu->trigger();
    EXPECT_EQ(offered.value(offered.size() - 1).toStdString(), "Alpha (not playing)");
    EXPECT_EQ(highlighted.toStdString(), "Alpha (not playing)");
    EXPECT_EQ(form->Input->program(), "Alpha");
}

} // namespace
