// The real window when its sound server is missing, dies, hangs, comes back or loses a device: no hang, no crash,
// no noise, nothing recorded lost; and a server whose device may sleep while nothing plays.
#include "OwnServer.h"
#include "RemoteControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QEventLoop>
#include <QMessageBox>

#include <algorithm>
#include <sstream>

namespace {

using namespace ruvo::test;

// Puts a real recorder window through the loss and return of its sound server, which the tests
// start, kill, freeze and thaw through server_. Known audio goes in through feed or fillRing, is
// read back with ringAudio from the ring or with recordOutput from the output, and is compared
// with the signal it came from by matchSignal. Message boxes and error output gathered along the
// way must stay empty where a test checks them. The tests click, then wait on timers, labels or
// fixed times, so the order of fault, click and wait is what each one is about.
bool sourceMuted(const char *source)
{
    return runCommand(std::string("pactl get-source-mute ") + source).output.find("yes") != std::string::npos;
}

// Goes by the exit code, since sourceMuted cannot tell a missing source from an unmuted one: both
// lack a "yes". The error text is dropped because a failure is an answer here.
bool sourceExists(const char *source)
{
    return runCommand(std::string("pactl get-source-mute ") + source + " 2>/dev/null").exitCode == 0;
}

// Unloads the server module that made the source `name`.
bool unloadSourceModule(const char *name)
{
    // Each line of the short list is one module with tabs between its index, its name and its
    // arguments; the text before the first tab is the index that unload-module takes.
    std::istringstream modules(runCommand("pactl list short modules").output);
    // The blank after the name keeps "linein" from matching a source called "linein2". It also
    // means that source_name must not be the last argument on the module's line.
    for (std::string line; std::getline(modules, line);)
        if (line.find(std::string("source_name=") + name + " ") != std::string::npos)
            return runCommand("pactl unload-module " + line.substr(0, line.find('\t'))).exitCode == 0;
    return false;
}

// Returns after the next tick of `timer`.
void awaitTick(const QTimer *timer)
{
    QEventLoop tick;
    QObject::connect(timer, &QTimer::timeout, &tick, &QEventLoop::quit, Qt::QueuedConnection);
    tick.exec();
}

// The texts of the message boxes shown meanwhile, each answered with OK.
class MessageLog {
public:
    QStringList texts;

private:
    // Declared after texts, so it is destroyed first and its callback cannot append to a list that
    // is gone. The callback holds this, so the log must stay where it was made.
    Poller answerer_ = answerDialogs([this](QWidget *dialog) {
        const auto *box = qobject_cast<QMessageBox *>(dialog);
        // A dialog of another kind is logged by its class name, so it still breaks a test that
        // expects an empty list.
        texts.append(box ? box->text() : dialog->metaObject()->className());
        dialog->close();
    });
};

class Faults : public OwnServerTest {};

TEST_F(Faults, WithoutAServerTheWindowWorksSilentlyAndQuietly)
{
    // The server is never started: its socket names nothing.
    MessageLog messages;
    StderrCapture creating; // the audio library comes up, or fails to, as the window is made
    form_ = new TMainForm(settingsPath());
    // The off-screen platform notes that it cannot fix a window's size: its word, not Ruvo's.
    std::string createErrors = creating.text();
    if (const std::string note = "This plugin does not support propagateSizeHints()\n";
        createErrors.starts_with(note))
        createErrors.erase(0, note.size());
    TMainForm *form = form_;
    form->show(); // outside: the off-screen platform has a word of its own on showing
    StderrCapture errors;
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(form->StatusLabel->text(), "unavailable") << "the window does not tell that nothing is recorded";
    EXPECT_EQ(form->StatusPanel0->text(), "unavailable");
    awaitTick(form->Timer);
    awaitTick(form->Timer);
    EXPECT_EQ(form->Session->ring().currentSegment(), 0) << "the ring empties segments while nothing is captured";

    clickAndSettle(form, form->StopBtn);
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    clickAndSettle(form, form->PlayBtn);
    awaitTick(form->CpuTimer);
    EXPECT_EQ(form->StatusPanel1->text(), TMainForm::CpuText(0.0f));
    EXPECT_TRUE(ringAudio(form).empty());
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    close();

    EXPECT_EQ(createErrors, "");
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
    EXPECT_TRUE(settingsBytes().startsWith("[Ruvo]\r\n"));
}

TEST_F(Faults, KilledWhileRecordingKeepsWhatWasCaptured)
{
    ASSERT_TRUE(server_.start());
    const Samples signal = makeSignal(rate * 6, 21);
    const auto player = feed(signal);
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    // The kill comes 400 ms after a tick, so audio captured since that tick is at stake as well as
    // what came before it.
    awaitTick(form->Timer);
    QTest::qWait(400);

    // Made after the recording is under way, so that these two hold what the kill causes and not
    // what opening the window may say.
    MessageLog messages;
    StderrCapture errors;
    server_.kill();
    QTest::qWait(300); // the window still records, into nothing
    clickAndSettle(form, form->StopBtn);

    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_TRUE(form->StartBtn->isEnabled());
    EXPECT_TRUE(form->PlayBtn->isEnabled());
    EXPECT_FALSE(form->Timer->isActive());
    // Two checks belong together here. The audible length shows that enough was kept; matched
    // equal to audible shows that the kept stretch is the signal from end to end, without a gap or
    // noise.
    const Match kept = matchSignal(ringAudio(form), signal);
    EXPECT_GT(kept.audible, rate) << "the first second, captured before the kill, is gone";
    EXPECT_EQ(kept.matched, kept.audible) << kept;
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
}

// The audio that follows the part of `ring` that matches `before`, as far as it is an unbroken stretch of `after`.
std::size_t framesOfAfter(const Samples &ring, const Match &before, const Samples &after)
{
    // The first frame behind the matched part: a span that begins at frame 1000 with 5000 matched
    // frames gives 6000. The ring must hold something audible, as the span is used unchecked.
    std::size_t at = audibleSpan(ring)->begin + before.matched;
    // Samples lie left and right in turn, so frame n is at 2n and 2n + 1.
    const std::size_t frames = ring.size() / 2;
    while (at < frames && ring[2 * at] == 0 && ring[2 * at + 1] == 0)
        ++at; // the server back before the signal
    // The search below needs 64 frames to recognise a place. The loop above stops at frames, so
    // this unsigned difference does not wrap.
    if (frames - at < 64)
        return 0;
    // Capture may resume anywhere in the new signal, because the player does not wait for it. So
    // the 64 frames at this place are first looked up in `after`, and the comparison then runs on
    // from where they were found.
    const auto from = findFrames(after, ring, at, 64);
    return from ? matchingFrames(ring, at, after, *from) : 0;
}

TEST_F(Faults, AServerRestartWhileRecordingLosesNothingAndCaptureGoesOn)
{
    ASSERT_TRUE(server_.start());
    const Samples before = makeSignal(rate * 6, 31);
    const Samples after = makeSignal(rate * 6, 32);
    TMainForm *form = open();
    auto player = feed(before, "before.raw");
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(3000);

    MessageLog messages;
    StderrCapture errors;
    server_.kill();
    // The first player belonged to the killed server. It is ended here, and the variable takes a
    // new one once the server is back.
    player.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "interrupted"; }, 3000))
        << "the window does not tell that recording is interrupted";
    // Taken once the window says that capture is interrupted. The same call after the long wait
    // must give identical samples; a ring that kept stepping through the outage would have cleared
    // old segments by then.
    const Samples held = ringAudio(form);
    QTest::qWait(11000); // longer than the ring
    EXPECT_EQ(form->StatusLabel->text(), "interrupted");
    EXPECT_EQ(form->StatusPanel0->text(), "interrupted");
    EXPECT_TRUE(ringAudio(form) == held) << "the outage emptied segments of recorded audio";

    ASSERT_TRUE(server_.start());
    player = feed(after, "after.raw");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "recording"; }, 5000))
        << "capture did not come back with the server";
    EXPECT_EQ(form->StatusLabel->text(), "recording");
    QTest::qWait(3000);
    // Stop Recording also starts the replay, so the click runs inside recordOutput to have its
    // sound caught.
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });

    const Samples ring = ringAudio(form);
    const Match kept = matchSignal(ring, before);
    // About 3 s were recorded on each side of the outage and 2.5 s are asked for, which leaves
    // half a second for capture to get going.
    EXPECT_GT(kept.matched, rate * 5 / 2) << "the audio from before the outage is gone: " << kept;
    EXPECT_GT(framesOfAfter(ring, kept, after), rate * 5 / 2) << "the audio from after the outage is missing";
    // Matched against the ring and not against a signal, because the ring now holds parts of two
    // signals with the outage's seam between them.
    const Match replayed = matchSignal(heard, ring);
    EXPECT_EQ(replayed.audible, audibleSpan(ring)->frames()) << "the replay is not all that the ring holds";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
}

// A click while the server is frozen: how long the window went without
// handling an event, and how long the click took.
struct Frozen {
    const char *name;
    // A function and not a button, because the parameters are made before any window exists. The
    // lambdas below capture nothing, so they convert to this plain pointer.
    QPushButton *(*button)(TMainForm *);
};

// GoogleTest finds this by the argument's type and shows the name in its messages instead of the
// bytes of the struct.
void PrintTo(const Frozen &f, std::ostream *os)
{
    *os << f.name;
}

class ClickOnAFrozenServer : public Faults, public testing::WithParamInterface<Frozen> {};

TEST_P(ClickOnAFrozenServer, GivesTheWindowBackSoonAndItPaintsMeanwhile)
{
    ASSERT_TRUE(server_.start());
    TMainForm *form = open();
    // Done while the server still answers, so that Play Again has something to replay when the
    // freeze comes.
    fillRing(form, makeSignal(rate * 3, 26));
    MessageLog messages;
    server_.freeze();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    // The poller gets its turn when the window handles events, so the time between two calls is
    // how long the window was deaf.
    const Poller watch([&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    // Time now counts from the click, as does last, which is still zero.
    clock.restart();
    // Until what the click started is over, the server still frozen.
    clickAndSettle(form, GetParam().button(form));
    const qint64 took = clock.elapsed();
    // The stretch after the last poll is one the poller cannot see. With the last poll at 2100 ms
    // and the click over at 2900 ms, this adds a gap of 800 ms, which breaks the limit of 700.
    longestGap = std::max(longestGap, took - last);
    // Thawed before the checks, so that whatever they find, the window is taken down beside a
    // server that answers.
    server_.thaw();

    // Before: ten connections and a mute and unmute, each waiting for the server on its own.
    EXPECT_LT(took, 4000) << "the click kept the window busy for " << took << " ms";
    EXPECT_LT(longestGap, 700) << "the window handled nothing for " << longestGap << " ms";
    EXPECT_EQ(messages.texts, QStringList{});
}

// The last argument turns the name into the end of the test's name, as in
// GivesTheWindowBackSoonAndItPaintsMeanwhile/PlayAgain. GoogleTest wants such names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clicks, ClickOnAFrozenServer,
                         testing::Values(Frozen{"PlayAgain", [](TMainForm *f) { return f->PlayBtn; }},
                                         Frozen{"StartRecording", [](TMainForm *f) { return f->StartBtn; }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Faults, ACommandWhileStartWaitsForAFrozenServerRunsAfterIt)
{
    ASSERT_TRUE(server_.start());
    TMainForm *form = open();
    ruvo::RemoteControl remote;
    form->ConnectRemote(remote);
    QStringList shown;
    QObject::connect(form->Session, &ruvo::Session::stateChanged, [&](ruvo::State state) { shown.append(ruvo::stateName(state)); });
    server_.freeze();

    // The flags make the poller send one command, and just while the click is being handled. If
    // Start Recording came back without handling events, sent stays false and the test stops at
    // the ASSERT.
    bool clicking = false, sent = false;
    const Poller sender([&] {
        if (clicking && !sent) {
            sent = true;
            remote.submit(ruvo::Command::Toggle);
        }
    });
    clicking = true;
    clickAndSettle(form, form->StartBtn);
    clicking = false;
    server_.thaw();
    ASSERT_TRUE(sent) << "Start Recording did not wait for the server";
    // Waits for the count and not for "waiting", which the window also shows before the first
    // change.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 3; }, 5000));
    // The start gave up on the frozen server: the recording waits for it, and the toggle ends it.
    EXPECT_EQ(shown, QStringList({"unavailable", "playing", "waiting"})) << "the command ran inside Start Recording";
}

// Options → Length… is open while recording when a remote command replays; a length of 1 is then taken during the
// replay. The replay plays the whole ring it began with, and the ring is as short as asked once it is over.
TEST_F(Faults, AShorterLengthTakenDuringAReplayWaitsForItsEnd)
{
    ASSERT_TRUE(server_.start());
    const auto player = feed(makeSignal(rate * 30, 33));
    TMainForm *form = open();
    ruvo::RemoteControl remote;
    form->ConnectRemote(remote);
    clickAndSettle(form, form->StartBtn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Session->ring().held().to >= 3 * ruvo::BytesPerSecond; }, 20000));

    bool commanded = false, taken = false;
    Samples played; // the ring as the replay began with it
    const Poller actor([&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || taken)
            return;
        if (!commanded) {
            commanded = true;
            remote.submit(ruvo::Command::Toggle);
        } else if (form->StatusLabel->text() == "playing") {
            taken = true;
            played = form->Session->ring().snapshot();
            dialog->setIntValue(1);
            dialog->accept();
        }
    });
    std::optional<int32_t> segmentsWhilePlaying; // after the length was taken
    const Poller look([&] {
        if (taken && form->Session->replayer().running())
            segmentsWhilePlaying = std::min(segmentsWhilePlaying.value_or(ruvo::MaxSegments), form->Session->ring().segmentCount());
    });
    const Samples heard = recordOutput([&] {
        form->LengthMenu->trigger(); // modal: back once the length is taken
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == "waiting"; }, 30000));
    });
    ASSERT_TRUE(taken) << "the replay did not start while the dialog was open";
    ASSERT_TRUE(segmentsWhilePlaying);
    EXPECT_EQ(*segmentsWhilePlaying, ruvo::segmentsFor(ruvo::SegmentCount)) << "segments the replay plays were freed under it";
    const Match replayed = matchSignal(heard, played);
    EXPECT_EQ(replayed.audible, played.size() / 2) << "the replay did not play the ring it began with";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
    EXPECT_EQ(form->Session->ring().length(), 1);
    EXPECT_EQ(form->Session->ring().segmentCount(), 2) << "the length taken was not carried out after the replay";
    EXPECT_FALSE(sourceMuted("linein"));
}

// The state of the sink `out`: RUNNING, IDLE or SUSPENDED.
std::string outState()
{
    // The name is the second field and the state the last one. Tabs on both sides of "out" keep a
    // sink whose name merely contains it from matching.
    std::istringstream sinks(runCommand("pactl list short sinks").output);
    for (std::string line; std::getline(sinks, line);)
        if (line.find("\tout\t") != std::string::npos)
            return line.substr(line.rfind('\t') + 1);
    // No such sink, or no answer: equal to none of the states, so the waits below go on until
    // their time is up.
    return "";
}

TEST_F(Faults, TheOutputLetsTheDeviceSleepWhileNothingPlays)
{
    ASSERT_TRUE(server_.start());
    // This module suspends a sink that has had no running stream for the given second. The wait of
    // 4 s below leaves room for that, and a stream left running by the window would keep the sink
    // awake.
    ASSERT_EQ(runCommand("pactl load-module module-suspend-on-idle timeout=1").exitCode, 0);
    TMainForm *form = open();
    const auto suspended = [] { return QTest::qWaitFor([] { return outState() == "SUSPENDED"; }, 4000); };
    EXPECT_TRUE(suspended()) << "the output keeps the device awake from the start: " << outState();

    const Samples signal = makeSignal(rate * 2, 27);
    fillRing(form, signal);
    bool ranWhilePlaying = false;
    // Once RUNNING has been seen the poller stops asking. Before that it runs pactl just while the
    // label says "playing", so a sink woken at another time does not count.
    const Poller look([&] {
        if (!ranWhilePlaying && form->StatusLabel->text() == "playing")
            ranWhilePlaying = outState() == "RUNNING";
    });
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });
    EXPECT_TRUE(ranWhilePlaying);
    const Match replayed = matchSignal(heard, signal);
    EXPECT_EQ(replayed.audible, signal.size() / 2) << "the replay did not play the whole ring";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
    EXPECT_TRUE(suspended()) << "the output keeps the device awake after a replay: " << outState();
}

// How the server went away before it is there again.
struct Absence {
    const char *name;
    bool upAtStart; // else it first comes up after the window
    // Start and Stop Recording are clicked while no server is there, and this must not spoil the
    // recording that follows.
    bool recordWhileGone;
};

void PrintTo(const Absence &a, std::ostream *os)
{
    *os << a.name;
}

class ServerBack : public Faults, public testing::WithParamInterface<Absence> {};

TEST_P(ServerBack, TheNextRecordingAndReplayUseItInTheSameWindow)
{
    if (GetParam().upAtStart) {
        ASSERT_TRUE(server_.start());
    }
    // The window opens before the kill, so with upAtStart it has met a server that then goes away;
    // otherwise it opens with none to meet.
    TMainForm *form = open();
    if (GetParam().upAtStart)
        server_.kill();
    if (GetParam().recordWhileGone) {
        clickAndSettle(form, form->StartBtn);
        QTest::qWait(300);
        clickAndSettle(form, form->StopBtn);
    }

    ASSERT_TRUE(server_.start());
    const Samples signal = makeSignal(rate * 5, 22);
    const auto player = feed(signal);
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(2000);
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });

    const Match recorded = matchSignal(ringAudio(form), signal);
    EXPECT_GT(recorded.audible, rate) << "nothing was recorded";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    // Ring and replay are each compared with the signal, and their audible lengths with each
    // other, so neither a cut replay nor a damaged recording passes.
    const Match replayed = matchSignal(heard, signal);
    EXPECT_EQ(replayed.audible, recorded.audible) << "the replay is not all the ring holds";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
}

TEST_F(Faults, ARecordingStartedWithoutAServerStartsWhenOneAnswersAndSaysSoMeanwhile)
{
    TMainForm *form = open(); // the server is not there yet
    ruvo::RemoteControl remote;
    form->ConnectRemote(remote);
    QStringList shown;
    QObject::connect(form->Session, &ruvo::Session::stateChanged, [&](ruvo::State state) { shown.append(ruvo::stateName(state)); });
    MessageLog messages;
    StderrCapture errors;

    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(form->StatusLabel->text(), "unavailable") << "the window says it records what it cannot";
    EXPECT_EQ(remote.State(), "unavailable");
    EXPECT_TRUE(form->StopBtn->isEnabled()) << "the recording the user started is not there to stop";
    // One tick later the label must not have slipped to "recording", as there is still no server.
    awaitTick(form->Timer);
    EXPECT_EQ(form->StatusLabel->text(), "unavailable");

    ASSERT_TRUE(server_.start());
    const Samples signal = makeSignal(rate * 6, 33);
    const auto player = feed(signal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == "recording"; }, 5000))
        << "recording did not start when the server came";
    EXPECT_EQ(remote.State(), "recording");
    QTest::qWait(2000);
    clickAndSettle(form, form->StopBtn);

    const Match recorded = matchSignal(ringAudio(form), signal);
    EXPECT_GT(recorded.audible, rate) << "nothing was recorded once the server answered";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    // The whole list is compared, so a state shown twice or a short false "recording" before the
    // server came would fail.
    EXPECT_EQ(shown, QStringList({"unavailable", "recording", "playing", "waiting"}));
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
}

// The flags stand in the order upAtStart, recordWhileGone. KilledThenUsed, with both true, opens
// on a running server, kills it, records for 300 ms into nothing and then expects the next
// recording to work.
INSTANTIATE_TEST_SUITE_P(Absences, ServerBack,
                         testing::Values(Absence{"NotYetUpAtStart", false, false},
                                         Absence{"KilledAfterStart", true, false},
                                         Absence{"KilledThenUsed", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// How the server is lost in the middle of a replay, and how it comes back.
struct Loss {
    const char *name;
    void (*lose)(const OwnServer &);
    // Tells whether the server is there again, as a restart can fail; the test stops if it is not.
    bool (*bringBack)(const OwnServer &);
};

void PrintTo(const Loss &l, std::ostream *os)
{
    *os << l.name;
}

class LostDuringAReplay : public Faults, public testing::WithParamInterface<Loss> {};

TEST_P(LostDuringAReplay, TheReplayEndsAndPlayAgainRecovers)
{
    ASSERT_TRUE(server_.start());
    TMainForm *form = open();
    const Samples signal = makeSignal(rate * 3, 23);
    fillRing(form, signal);
    MessageLog messages;
    StderrCapture errors;

    bool lost = false;
    const auto loser = onceWhilePlaying(form, [&] {
        GetParam().lose(server_);
        lost = true;
    });
    clickAndSettle(form, form->PlayBtn); // returns: no wait for a stream that can no longer end
    EXPECT_TRUE(lost) << "the replay ended before the server was lost";
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_EQ(form->Session->replayer().PlayStreams, decltype(form->Session->replayer().PlayStreams){});

    ASSERT_TRUE(GetParam().bringBack(server_));
    form->PlayBtn->setEnabled(true); // as after fillRing: the ring was filled without a recording
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });
    const Match again = matchSignal(heard, signal);
    EXPECT_EQ(again.audible, signal.size() / 2) << "Play again did not play the whole ring";
    EXPECT_EQ(again.matched, again.audible) << again;
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LostDuringAReplay,
    testing::Values(Loss{"Killed", [](const OwnServer &s) { s.kill(); }, [](const OwnServer &s) { return s.start(); }},
                    // Stopped, not ended: connected but answering nothing.
                    Loss{"Frozen", [](const OwnServer &s) { s.freeze(); },
                         [](const OwnServer &s) {
                             s.thaw();
                             return true;
                         }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Faults, MutedLineRemovedDuringAReplay)
{
    ASSERT_TRUE(server_.start());
    TMainForm *form = open();
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetMixerLine{2}).ok());
    const Samples signal = makeSignal(rate * 2, 25);
    fillRing(form, signal);
    MessageLog messages;

    std::optional<bool> mutedWhilePlaying;
    bool removed = false;
    const auto remover = onceWhilePlaying(form, [&] {
        mutedWhilePlaying = sourceMuted("linein");
        removed = unloadSourceModule("linein");
    });
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->PlayBtn); });

    EXPECT_EQ(mutedWhilePlaying, true);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(sourceExists("linein"));
    const Match replayed = matchSignal(heard, signal);
    EXPECT_EQ(replayed.audible, signal.size() / 2) << "the replay did not go on";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
    // No such line at the unmute: nothing to do and nothing to say.
    EXPECT_EQ(messages.texts, QStringList{});
    EXPECT_FALSE(sourceMuted("mic"));
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
}

} // namespace
