// The real window under hurried users and a closing desktop: clicks that meet a replay, closing in every state.
#include "OwnServer.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>

#include <xcb/xcb.h>

namespace {

using namespace ruvo::test;

// Presses and releases the left mouse button over `widget` through the X
// server, so that the click waits in the queue as a user's does.
void clickThroughTheDisplay(QWidget *widget)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t window = widget->window()->winId();
    const QPoint local = widget->mapTo(widget->window(), widget->rect().center());
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = window;
        event.root_x = int16_t(global.x());
        event.root_y = int16_t(global.y());
        event.event_x = int16_t(local.x());
        event.event_y = int16_t(local.y());
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        event.same_screen = 1;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

// Closes the window as the desktop does: through its platform window.
void closeFromDesktop(TMainForm *form)
{
    QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent);
}

class Races : public OwnServerTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }
};

TEST_F(Races, StartPressedDuringTheReplayOfAStopRecordsAfterIt)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs clicks through an X display";
    const auto player = feed(makeSignal(rate * 8, 31));
    TMainForm *form = open();
    form->StartBtn->click();
    QTest::qWait(1500);

    QStringList statusAtStart;
    QObject::connect(form->StartBtn, &QPushButton::pressed, [&] { statusAtStart.append(form->StatusLabel->text()); });
    const auto clicker = onceWhilePlaying(form, [&] { clickThroughTheDisplay(form->StartBtn); });
    form->StopBtn->click();
    EXPECT_EQ(statusAtStart, QStringList{}) << "the click was handled inside the replay";
    const std::size_t first = ringAudio(form).size() / 2;
    if (statusAtStart.isEmpty()) {
        QEventLoop started;
        QObject::connect(form->StartBtn, &QPushButton::clicked, &started, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(30000, &started, &QEventLoop::quit); // guard against a lost click
        started.exec();
    }

    ASSERT_EQ(statusAtStart, QStringList{"waiting"});
    EXPECT_EQ(form->StatusLabel->text(), "recording");
    EXPECT_FALSE(form->StartBtn->isEnabled());
    EXPECT_TRUE(form->StopBtn->isEnabled());
    EXPECT_FALSE(form->PlayBtn->isEnabled());
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_NE(form->RecordChannel, 0u);
    QTest::qWait(1000);
    form->StopBtn->click();
    EXPECT_GT(ringAudio(form).size() / 2, first + rate / 2) << "the second recording captured nothing";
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
    form->Regler = 5;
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
