// Recording and replay driven through the real window against the private sound server.
#include "Main.h"
#include "SessionTestAccess.h"
#include "MuteNote.h"
#include "Process.h"
#include "WindowTest.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <QMessageBox>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using ruvo::test::clickAndSettle;
using ruvo::test::userClick;
using ruvo::test::Poller;
using ruvo::test::runCommand;

// What the window shows, taken at one moment.
struct WindowState {
    QString status;
    bool start, stop, play, timer, cpuTimer;
    bool operator==(const WindowState &) const = default;
};

WindowState stateOf(const TMainForm *form)
{
    return {form->StatusLabel->text(), form->StartBtn->isEnabled(), form->StopBtn->isEnabled(),
            form->PlayBtn->isEnabled(), form->Timer->isActive(), form->CpuTimer->isActive()};
}

void PrintTo(const WindowState &s, std::ostream *os)
{
    *os << s.status.toStdString() << " start=" << s.start << " stop=" << s.stop << " play=" << s.play
        << " timer=" << s.timer << " cpuTimer=" << s.cpuTimer;
}

bool sourceMuted(const char *source)
{
    return runCommand(std::string("pactl get-source-mute ") + source).output.find("yes") != std::string::npos;
}

class ReplayTest : public ruvo::test::WindowTest {
public:
    // A recording started and stopped at once, so that the session has
    // recorded and Play is enabled; its replay is over.
    static void recordAndStop(TMainForm *form)
    {
        clickAndSettle(form, form->StartBtn);
        clickAndSettle(form, form->StopBtn);
    }

protected:
    void SetUp() override
    {
        if (!ruvo::test::soundServerConfigured())
            GTEST_SKIP() << "needs the private sound server (scripts/sound-server.sh)";
        for (const char *source : {"linein", "mic"})
            runCommand(std::string("pactl set-source-mute ") + source + " 0");
    }

    // As after a short recording and its Stop: a second of silence in the
    // current segment, so that a replay lasts about a second, and Play enabled.
    static void recordOneSecond(TMainForm *form)
    {
        recordAndStop(form);
        const std::vector<char> silence(ruvo::BytesPerSecond);
        ruvo::SessionTestAccess::ring(*form->Session).continueRecording(); // as a Start after the last replay does: else nothing is kept
        ruvo::SessionTestAccess::ring(*form->Session).append(silence.data(), silence.size());
    }

    // Runs `step` once, at the first poll that finds the window playing.
    static Poller onceWhilePlaying(TMainForm *form, std::function<void()> step)
    {
        return Poller([form, step = std::move(step), done = false]() mutable {
            if (!done && form->StatusLabel->text() == "playing") {
                done = true;
                step();
            }
        });
    }
};

TEST_F(ReplayTest, ButtonsAndStatusFollowTheStates)
{
    TMainForm *form = open();
    EXPECT_EQ(stateOf(form), (WindowState{"waiting", true, false, false, false, true}));

    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(stateOf(form), (WindowState{"recording", false, true, false, true, true}));
    EXPECT_EQ(form->focusWidget(), form->StopBtn);
    EXPECT_EQ(form->StatusPanel0->text(), "recording");

    // The ring advances once the segment holds a second of audio, and no more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Session->ring().currentSegment() == 1; }, 3000));
    EXPECT_EQ(form->Session->ring().handOut(0).size(), ruvo::WaveHeaderSize + ruvo::BytesPerSecond);

    std::optional<WindowState> playing;
    const auto probe = onceWhilePlaying(form, [&] { playing = stateOf(form); });
    clickAndSettle(form, form->StopBtn);
    EXPECT_EQ(playing, (WindowState{"playing", false, false, false, false, false})) << "buttons usable during a replay";
    EXPECT_EQ(stateOf(form), (WindowState{"waiting", true, false, true, false, true}));
    EXPECT_EQ(form->StatusPanel0->text(), "waiting");
    EXPECT_EQ(form->focusWidget(), form->StartBtn);
    EXPECT_EQ(form->Session->replayer().PlayStreams, decltype(form->Session->replayer().PlayStreams){});
    EXPECT_EQ(form->Session->ring().currentSegment(), 1) << "a replay does not move the ring";

    // A new recording goes on behind what the current segment holds, its header intact.
    const size_t before = form->Session->ring().handOut(1).size();
    const auto appendedBefore = form->Session->ring().held().to;
    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(stateOf(form), (WindowState{"recording", false, true, false, true, true}));
    // Some servers open a capture a whole graph cycle (about 0.1 s) late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Session->ring().held().to != appendedBefore; }));
    clickAndSettle(form, form->StopBtn);
    const auto segment = form->Session->ring().handOut(1);
    EXPECT_EQ(form->Session->ring().currentSegment(), 1);
    EXPECT_GT(segment.size(), before);
    std::array<std::uint8_t, ruvo::WaveHeaderSize> header{};
    ruvo::writeWaveHeader(header);
    EXPECT_EQ(std::memcmp(segment.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(segment.data() + 8, header.data() + 8, 32), 0) << "format fields";
}

TEST_F(ReplayTest, ClosingWhileRecordingSavesWithoutAReplay)
{
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    bool played = false;
    const auto probe = onceWhilePlaying(form, [&] { played = true; });
    close();
    EXPECT_FALSE(played);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(settingsBytes().startsWith("[Ruvo]\r\n"));
}

struct MuteCase {
    int32_t regler;
    const char *chosenSource; // none: no such line
    const char *mutedBefore;  // muted by the user; none: neither
};

class ReplayMuteTest : public ReplayTest, public testing::WithParamInterface<MuteCase> {};

TEST_P(ReplayMuteTest, TheChosenLineIsMutedOnlyWhilePlayingAndOneMutedBeforeStaysMuted)
{
    const std::string chosen = GetParam().chosenSource ? GetParam().chosenSource : "";
    const std::string before = GetParam().mutedBefore ? GetParam().mutedBefore : "";
    if (!before.empty())
        runCommand("pactl set-source-mute " + before + " 1");
    TMainForm *form = open();
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetMixerLine{GetParam().regler}).ok());
    recordOneSecond(form);
    std::optional<bool> lineinMuted, micMuted;
    const auto probe = onceWhilePlaying(form, [&] {
        lineinMuted = sourceMuted("linein");
        micMuted = sourceMuted("mic");
    });
    int messages = 0;
    const auto answerer = ruvo::test::answerDialogs([&](QWidget *dialog) {
        ++messages;
        dialog->close();
    });
    clickAndSettle(form, form->PlayBtn);

    EXPECT_EQ(lineinMuted, chosen == "linein" || before == "linein");
    EXPECT_EQ(micMuted, chosen == "mic" || before == "mic");
    EXPECT_EQ(sourceMuted("linein"), before == "linein");
    EXPECT_EQ(sourceMuted("mic"), before == "mic");
    EXPECT_EQ(messages, 0);
    EXPECT_FALSE(QFile::exists(ruvo::muteNotePath())) << "restored, yet noted";
}

INSTANTIATE_TEST_SUITE_P(Lines, ReplayMuteTest,
                         testing::Values(MuteCase{2, "linein", nullptr}, MuteCase{3, "mic", nullptr},
                                         MuteCase{99, nullptr, nullptr}, MuteCase{-5, nullptr, nullptr},
                                         MuteCase{2, "linein", "linein"}, MuteCase{3, "mic", "mic"},
                                         MuteCase{2, "linein", "mic"}));

// Counts the close requests that reach the window while it shows "playing".
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(TMainForm *form) : form_(form) { form->installEventFilter(this); }
    int duringReplay = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close && form_->StatusLabel->text() == "playing")
            ++duringReplay;
        return false;
    }

private:
    TMainForm *form_;
};

TEST_F(ReplayTest, CloseDuringAReplayIsCarriedOutAfterIt)
{
    TMainForm *form = open();
    recordOneSecond(form);
    CloseWatcher watcher(form);
    // As the title bar's close button does: through the platform window.
    const auto closer = onceWhilePlaying(form, [&] { QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent); });
    bool stayedOpen = true;
    bool savedDuringReplay = false;
    const auto probe = Poller([&] {
        if (form_ && form->StatusLabel->text() == "playing") {
            stayedOpen = stayedOpen && form->isVisible();
            savedDuringReplay = savedDuringReplay || QFile::exists(settingsPath());
        }
    });
    // Waiting lets the window be deleted once it has closed: whether it is shown is taken as the replay ends.
    std::optional<bool> visibleAfterReplay;
    QObject::connect(form->Session, &ruvo::Session::idle, form, [&] { visibleAfterReplay = form->isVisible(); });
    clickAndSettle(form, form->PlayBtn);

    EXPECT_EQ(watcher.duringReplay, 1) << "the replay ended before the close could arrive";
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(savedDuringReplay);
    EXPECT_EQ(visibleAfterReplay, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_.isNull());
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

TEST_F(ReplayTest, AClickDuringAReplayStartsNothing)
{
    TMainForm *form = open();
    recordOneSecond(form);
    int presses = 0;
    QObject::connect(form->PlayBtn, &QPushButton::pressed, [&] { ++presses; });
    const auto probe = onceWhilePlaying(form, [&] {
        userClick(form->PlayBtn);
        userClick(form->StartBtn);
    });

    clickAndSettle(form, form->PlayBtn);
    // Time for a click held back to come through and start something.
    QTest::qWait(500);
    EXPECT_EQ(presses, 1) << "the click made during the replay pressed Play";
    EXPECT_EQ(stateOf(form), (WindowState{"waiting", true, false, true, false, true}));
}

// A ring of ten seconds of silence, after a recording so that Play is enabled: a replay that lasts about ten seconds.
void fillTheRing(TMainForm *form)
{
    if (!form->PlayBtn->isEnabled())
        ReplayTest::recordAndStop(form);
    const std::vector<char> seconds(ruvo::BytesPerSecond * ruvo::SegmentCount);
    ruvo::SessionTestAccess::ring(*form->Session).continueRecording(); // as a Start after the last replay does
    ruvo::SessionTestAccess::ring(*form->Session).append(seconds.data(), seconds.size());
}

TEST_F(ReplayTest, EscEndsAReplayAndUnmutesAtEverySpeed)
{
    TMainForm *form = open();
    for (QAction *speed : form->ReplaySpeedMenu->actions()) {
        SCOPED_TRACE(speed->text().toStdString());
        speed->trigger();
        fillTheRing(form);
        std::optional<bool> mutedWhilePlaying;
        const auto escape = onceWhilePlaying(form, [&] {
            mutedWhilePlaying = sourceMuted("linein");
            ruvo::test::userEsc(form);
        });
        QElapsedTimer replay;
        replay.start();
        clickAndSettle(form, form->PlayBtn);

        EXPECT_TRUE(form->Session->replayer().stopped());
        EXPECT_LT(replay.elapsed(), 5000) << "the replay ran on to its end";
        EXPECT_EQ(mutedWhilePlaying, true);
        EXPECT_FALSE(sourceMuted("linein"));
        EXPECT_EQ(stateOf(form), (WindowState{"waiting", true, false, true, false, true}));
        EXPECT_EQ(form->Session->replayer().PlayStreams, decltype(form->Session->replayer().PlayStreams){});
    }
}

// Once the last segment has been handed to the output, the replay waits for
// the output to play it out (up to a second). Esc then ends it at once: the
// line is unmuted and "waiting" shown before the replay would have ended by
// itself, not once that wait is over.
TEST_F(ReplayTest, EscDuringTheLastSegmentEndsTheReplayAtOnce)
{
    TMainForm *form = open();
    recordAndStop(form);
    const std::vector<char> seconds(2 * ruvo::BytesPerSecond); // two segments, the last one a second long
    ruvo::SessionTestAccess::ring(*form->Session).continueRecording();
    ruvo::SessionTestAccess::ring(*form->Session).append(seconds.data(), seconds.size());

    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> escAt, waitingAt, ownEndAt;
    std::optional<bool> mutedAtEsc;
    // The last stream has ended, its sound still with the output: the wait for it to be heard runs.
    const Poller escape([&] {
        const auto streams = form->Session->replayer().PlayStreams;
        if (escAt || streams[0] == 0 || streams[1] != 0 || BASS_ChannelIsActive(streams[0]) == BASS_ACTIVE_PLAYING)
            return;
        mutedAtEsc = sourceMuted("linein");
        escAt = clock.elapsed();
        // By the clock from its start, the replay has this much left; what the output holds only comes later still.
        const auto &replayer = form->Session->replayer();
        ownEndAt = *escAt + (replayer.frames() - replayer.heardFrames()) * 1000 / (ruvo::BytesPerSecond / 4);
        ruvo::test::userEsc(form);
    });
    QObject::connect(form->Session, &ruvo::Session::stateChanged, form, [&](ruvo::State state) {
        if (state == ruvo::State::Waiting && !waitingAt)
            waitingAt = clock.elapsed();
    });
    clickAndSettle(form, form->PlayBtn);

    ASSERT_TRUE(escAt) << "the replay ended before its last segment had been handed over";
    ASSERT_TRUE(waitingAt);
    EXPECT_TRUE(form->Session->replayer().stopped()) << "the replay ran on to its end";
    EXPECT_EQ(mutedAtEsc, true);
    EXPECT_FALSE(sourceMuted("linein"));
    // Coarse, for a loaded machine; waiting for the output would take until its own end, or the second allowed for it.
    EXPECT_LT(*waitingAt - *escAt, 500) << "Esc waited for the output to play out";
    EXPECT_LT(*waitingAt, *ownEndAt) << "Esc waited for the output to play out";
    EXPECT_EQ(stateOf(form), (WindowState{"waiting", true, false, true, false, true}));
}

TEST_F(ReplayTest, KeepRecordingRecordsAtStartAndAgainAfterEachReplay)
{
    writeSettings("[Ruvo]\r\nKeepRecording=1\r\n");
    TMainForm *form = open();
    EXPECT_EQ(stateOf(form), (WindowState{"recording", false, true, false, true, true}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Session->ring().held().to > 0; }));

    clickAndSettle(form, form->StopBtn);
    EXPECT_EQ(stateOf(form), (WindowState{"recording", false, true, false, true, true}));
    // The buffer fills again: a second replay holds what came after the first.
    const auto afterFirst = form->Session->ring().held().to;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Session->ring().held().to >= afterFirst + 3 * ruvo::BytesPerSecond; }, 8000));
    std::size_t held = 0;
    std::uint64_t appended = 0;
    const auto probe = onceWhilePlaying(form, [&] {
        appended = form->Session->ring().held().to;
        held = form->Session->ring().snapshot().size() * sizeof(std::int16_t); // recording goes on behind the replay
    });
    // Recording goes on through a replay of three seconds and more: the segments go on advancing.
    std::optional<int32_t> playingFrom;
    bool advancedWhilePlaying = false;
    const Poller watch([&] {
        if (form->StatusLabel->text() != "playing")
            return;
        const int32_t current = form->Session->ring().currentSegment();
        advancedWhilePlaying = advancedWhilePlaying || current != playingFrom.value_or(current);
        playingFrom = playingFrom.value_or(current);
    });
    clickAndSettle(form, form->StopBtn);
    EXPECT_GE(held, appended - afterFirst);
    EXPECT_TRUE(advancedWhilePlaying) << "the ring stood still during the replay";
    EXPECT_EQ(stateOf(form), (WindowState{"recording", false, true, false, true, true}));
}

} // namespace

namespace {

struct KeepCase {
    const char *name;
    const char *settings; // Ruvo.ini as the window starts
    bool turnedOn;        // what Options → Keep recording is set to before Stop
    const char *after;    // the status once the replay is over
};

void PrintTo(const KeepCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeepRecordingChanged : public ReplayTest, public testing::WithParamInterface<KeepCase> {};

// Options → Keep recording acts from the moment it changes, not from the next start.
TEST_P(KeepRecordingChanged, ActsAtTheNextReplay)
{
    writeSettings(GetParam().settings);
    TMainForm *form = open();
    if (!ruvo::isRecording(form->Session->state()))
        clickAndSettle(form, form->StartBtn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Session->ring().held().to > 0; }));
    form->KeepRecordingCheckBox->setChecked(GetParam().turnedOn);
    clickAndSettle(form, form->StopBtn);
    EXPECT_EQ(form->StatusLabel->text(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Options, KeepRecordingChanged,
                         testing::Values(KeepCase{"TurnedOn", "[Ruvo]\r\n", true, "recording"},
                                         KeepCase{"TurnedOff", "[Ruvo]\r\nKeepRecording=1\r\n", false, "waiting"}),
                         [](const auto &info) { return std::string(info.param.name); });

// While a replay runs, the session holds what it is asked to do afterwards, in order, up to its bound; past
// it, a request is refused with its reason rather than held without end.
TEST_F(ReplayTest, RequestsHeldDuringAReplayAreBounded)
{
    TMainForm *form = open();
    fillTheRing(form);
    std::vector<ruvo::Result> answers;
    const auto asker = onceWhilePlaying(form, [&] {
        for (std::size_t request = 0; request < ruvo::Session::MostHeld + 3; ++request)
            answers.push_back(form->Session->request(ruvo::ask::Record{}));
        (void)form->Session->request(ruvo::ask::StopReplay{});
    });
    clickAndSettle(form, form->PlayBtn);
    ASSERT_EQ(answers.size(), ruvo::Session::MostHeld + 3) << "the replay ended before the requests were made";
    for (std::size_t request = 0; request < answers.size(); ++request) {
        SCOPED_TRACE(request);
        const bool past = request >= ruvo::Session::MostHeld;
        EXPECT_EQ(answers[request].ok(), !past);
        if (past)
            EXPECT_EQ(answers[request].code(), int(ruvo::Refusal::TooManyWaiting)) << answers[request].text().toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == "recording"; }, 5000))
        << "the requests held were not carried out after the replay";
}

} // namespace
