// The real window under hurried users and a closing desktop: clicks that meet a replay, closing in every state.
#include "OwnServer.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace ruvo::test;

// Closes the window as the desktop does: through its platform window.
void closeFromDesktop(TMainForm *form)
{
    QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent);
}

class Races : public OwnServerTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }
};

TEST_F(Races, StartPressedDuringTheReplayOfAStopStartsNothing)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs clicks through an X display";
    const auto player = feed(makeSignal(rate * 8, 31));
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(1500);

    QStringList statusAtStart;
    QObject::connect(form->StartBtn, &QPushButton::pressed, [&] { statusAtStart.append(form->StatusLabel->text()); });
    const auto clicker
        = onceWhilePlaying(form, [&] { clickThroughTheDisplay(form->winId(), centreInWindow(form->StartBtn)); });
    clickAndSettle(form, form->StopBtn);
    const std::size_t first = ringAudio(form).size() / 2;
    QTest::qWait(500); // time for a click held back to come through
    EXPECT_EQ(statusAtStart, QStringList{}) << "the click made during the replay pressed Start";
    EXPECT_EQ(form->StatusLabel->text(), "waiting");

    // Start afterwards records on behind the first recording.
    clickAndSettle(form, form->StartBtn);
    ASSERT_EQ(statusAtStart, QStringList{"waiting"});
    EXPECT_EQ(form->StatusLabel->text(), "recording");
    EXPECT_FALSE(form->StartBtn->isEnabled());
    EXPECT_TRUE(form->StopBtn->isEnabled());
    EXPECT_FALSE(form->PlayBtn->isEnabled());
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_NE(form->Session->recordChannel(), 0u);
    QTest::qWait(1000);
    clickAndSettle(form, form->StopBtn);
    EXPECT_GT(ringAudio(form).size() / 2, first + rate / 2) << "the second recording captured nothing";
}

bool capturing()
{
    return !runCommand("pactl list short source-outputs").output.empty();
}

TEST_F(Races, TheProgramClosedByTheDesktopWhileRecordingEndsWithZeroAndSaysNothing)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X display shared with the program";
    // A copy of the program in a directory of its own, where it keeps its settings.
    const QString program = dir_.filePath(QStringLiteral("ruvo"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), program));
    const QPoint start = centreInWindow(open()->StartBtn); // the same design here
    close();

    BackgroundProcess ruvo("XDG_RUNTIME_DIR=" + dir_.path().toStdString() + " exec " + program.toStdString() + " 2>"
                           + path("stderr"));
    std::optional<xcb_window_t> window;
    for (int poll = 0; poll < 400 && !window; ++poll) // a hang guard, not a deadline
        if (!(window = shownWindowOf(ruvo.pid())))
            QTest::qWait(50);
    ASSERT_TRUE(window) << "the program shows no window";
    clickThroughTheDisplay(*window, start);
    for (int poll = 0; poll < 400 && !capturing(); ++poll)
        QTest::qWait(50);
    ASSERT_TRUE(capturing()) << "the click on Start did not start a recording";
    QTest::qWait(1200); // past a tick of the segment timer

    askToClose(*window);
    EXPECT_EQ(ruvo.wait(), 0);
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("Ruvo.ini"))));
    std::ifstream errors(path("stderr"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}), "");
}

// What the window is doing when the desktop closes it.
enum class Doing { Recording, Replaying, AskingForTheMixerLine };

struct CloseCase {
    const char *name;
    Doing doing;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class CloseWhile : public Races, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWhile, TheProgramEndsNormallyAndSavesTheSettings)
{
    TMainForm *form = open();
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetMixerLine{5}).ok());
    QByteArray savedRegler = "5"; // unless an answer to the Mixer dialog is taken
    fillRing(form, makeSignal(rate * 2, 32));
    bool closed = false;
    const auto closeNow = [&] {
        if (!closed) {
            closed = true;
            closeFromDesktop(form);
        }
    };
    std::optional<Poller> actor;
    switch (GetParam().doing) {
    case Doing::Recording:
        QTimer::singleShot(0, form->StartBtn, &QPushButton::click);
        QObject::connect(form->Timer, &QTimer::timeout, closeNow);
        break;
    case Doing::Replaying:
        QTimer::singleShot(0, form->PlayBtn, &QPushButton::click);
        actor.emplace([&] {
            if (form_ && form->StatusLabel->text() == "playing")
                closeNow();
        });
        break;
    case Doing::AskingForTheMixerLine:
        QTimer::singleShot(0, form->MixerMenu, &QAction::trigger);
        // The close first. The dialog may end with the program (off screen) or
        // outlive the window (on X); then an answer at a later poll, to be saved.
        actor.emplace([&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (!closed)
                return closeNow();
            dialog->setTextValue(QStringLiteral("3"));
            dialog->accept();
            savedRegler = "3";
        });
        break;
    }
    QTimer guard; // against a program that does not end
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);

    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end by itself";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(form_.isNull()) << "the window outlived the program";
    EXPECT_TRUE(settingsBytes().contains(QByteArray("\r\nRegler=") + savedRegler + "\r\n"))
        << settingsBytes().toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, CloseWhile,
                         testing::Values(CloseCase{"Recording", Doing::Recording},
                                         CloseCase{"Replaying", Doing::Replaying},
                                         CloseCase{"AskingForTheMixerLine", Doing::AskingForTheMixerLine}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
