// The real window when its sound server is missing, dies, comes back or loses a device: no hang, no crash, no noise.
#include "OwnServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMessageBox>

#include <sstream>

namespace {

using namespace ruvo::test;

bool sourceMuted(const char *source)
{
    return runCommand(std::string("pactl get-source-mute ") + source).output.find("yes") != std::string::npos;
}

bool sourceExists(const char *source)
{
    return runCommand(std::string("pactl get-source-mute ") + source + " 2>/dev/null").exitCode == 0;
}

// Unloads the server module that made the source `name`.
bool unloadSourceModule(const char *name)
{
    std::istringstream modules(runCommand("pactl list short modules").output);
    for (std::string line; std::getline(modules, line);)
        if (line.find(std::string("source_name=") + name + " ") != std::string::npos)
            return runCommand("pactl unload-module " + line.substr(0, line.find('\t'))).exitCode == 0;
    return false;
}

// Returns after the next tick of `timer`.
void awaitTick(QTimer *timer)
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
    Poller answerer_ = answerDialogs([this](QWidget *dialog) {
        const auto *box = qobject_cast<QMessageBox *>(dialog);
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
    const std::string createErrors = creating.text();
    TMainForm *form = form_;
    form->show(); // outside: the off-screen platform has a word of its own on showing
    StderrCapture errors;
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    form->StartBtn->click();
    EXPECT_EQ(form->RecordChannel, 0u);
    EXPECT_EQ(form->StatusLabel->text(), "recording");
    awaitTick(form->Timer);
    EXPECT_EQ(form->Ring.CurrentSegment.load(), 1) << "the ring stands still while recording fails";

    form->StopBtn->click();
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    form->PlayBtn->click();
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
    form->StartBtn->click();
    awaitTick(form->Timer);
    QTest::qWait(400);

    MessageLog messages;
    StderrCapture errors;
    server_.kill();
    QTest::qWait(300); // the window still records, into nothing
    form->StopBtn->click();

    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_TRUE(form->StartBtn->isEnabled());
    EXPECT_TRUE(form->PlayBtn->isEnabled());
    EXPECT_FALSE(form->Timer->isActive());
    const Match kept = matchSignal(ringAudio(form), signal);
    EXPECT_GT(kept.audible, rate) << "the first second, captured before the kill, is gone";
    EXPECT_EQ(kept.matched, kept.audible) << kept;
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(messages.texts, QStringList{});
}

// How the server went away before it is there again.
struct Absence {
    const char *name;
    bool upAtStart; // else it first comes up after the window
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
    TMainForm *form = open();
    if (GetParam().upAtStart)
        server_.kill();
    if (GetParam().recordWhileGone) {
        form->StartBtn->click();
        QTest::qWait(300);
        form->StopBtn->click();
    }

    ASSERT_TRUE(server_.start());
    const Samples signal = makeSignal(rate * 5, 22);
    const auto player = feed(signal);
    form->StartBtn->click();
    QTest::qWait(2000);
    const Samples heard = recordOutput([&] { form->StopBtn->click(); });

    const Match recorded = matchSignal(ringAudio(form), signal);
    EXPECT_GT(recorded.audible, rate) << "nothing was recorded";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    const Match replayed = matchSignal(heard, signal);
    EXPECT_EQ(replayed.audible, recorded.audible) << "the replay is not all the ring holds";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
}

INSTANTIATE_TEST_SUITE_P(Absences, ServerBack,
                         testing::Values(Absence{"NotYetUpAtStart", false, false},
                                         Absence{"KilledAfterStart", true, false},
                                         Absence{"KilledThenUsed", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// How the server is lost in the middle of a replay, and how it comes back.
struct Loss {
    const char *name;
    void (*lose)(const OwnServer &);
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
    form->PlayBtn->click(); // returns: no wait for a stream that can no longer end
    EXPECT_TRUE(lost) << "the replay ended before the server was lost";
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_EQ(form->PlayStreams, decltype(form->PlayStreams){});

    ASSERT_TRUE(GetParam().bringBack(server_));
    const Samples heard = recordOutput([&] { form->PlayBtn->click(); });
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
    form->Regler = 2;
    const Samples signal = makeSignal(rate * 2, 25);
    fillRing(form, signal);
    MessageLog messages;

    std::optional<bool> mutedWhilePlaying;
    bool removed = false;
    const auto remover = onceWhilePlaying(form, [&] {
        mutedWhilePlaying = sourceMuted("linein");
        removed = unloadSourceModule("linein");
    });
    const Samples heard = recordOutput([&] { form->PlayBtn->click(); });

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
