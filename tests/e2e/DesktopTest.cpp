// The real window on a desktop: under a window manager and without one, driven by keys, beside its desktop entry.
#include "About.h"
#include "IniFile.h"
#include "PrivateDesktop.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <optional>

// Positions in failure messages as x,y.
void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << point.x() << "," << point.y();
}

namespace {

using namespace ruvo::test;

// Where the desktop puts a window, and in which order they stand.
std::ptrdiff_t stackingIndex(xcb_window_t window)
{
    const auto stacking = property32(rootWindow(), "_NET_CLIENT_LIST_STACKING"); // bottom to top
    const auto at = std::ranges::find(stacking, window);
    return at == stacking.end() ? -1 : at - stacking.begin();
}

// The X window that shows `widget` now: a change of its window flags makes a new one.
xcb_window_t xWindowOf(const QWidget *widget)
{
    return xcb_window_t(widget->windowHandle()->winId());
}

// The real program, copied into the test's directory so that it keeps its settings there.
class RealProgram : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), program()));
    }

    QString program() const { return dir_.filePath(QStringLiteral("ruvo")); }

    // Starts it and waits for its window, framed where a window manager runs.
    std::optional<xcb_window_t> start()
    {
        const std::string dir = dir_.path().toStdString();
        // No sound server: the window works as usual without one.
        running_.emplace("XDG_RUNTIME_DIR=" + dir + " PULSE_SERVER=unix:" + dir + "/no-server exec "
                         + program().toStdString() + " 2>/dev/null");
        for (int poll = 0; poll < 400; ++poll) { // a hang guard, not a deadline
            const auto window = shownWindowOf(running_->pid());
            if (window && (!windowManagerRuns() || !property32(*window, "_NET_FRAME_EXTENTS").empty()))
                return window;
            QTest::qWait(50);
        }
        return std::nullopt;
    }

    pid_t pid() const { return running_->pid(); }

    // Closes it as a window manager does; its exit code, or -1 when it did not end.
    int stop(xcb_window_t window)
    {
        askToClose(window);
        return running_->waitFor(20000).value_or(-1);
    }

    QPoint savedPosition() const
    {
        const ruvo::IniFile ini(settingsPath());
        return {ini.readInteger(u"Ruvo", u"Left", -1), ini.readInteger(u"Ruvo", u"Top", -1)};
    }

    std::optional<BackgroundProcess> running_;
};

struct Desk {
    const char *name;
    bool windowManager;
    const char *settings; // beside the position
};

void PrintTo(const Desk &desk, std::ostream *os)
{
    *os << desk.name;
}

class Restarts : public RealProgram, public testing::WithParamInterface<Desk> {};

TEST_P(Restarts, PutTheFrameWhereTheFileSaysAndLeaveTheFileAsItWas)
{
    std::optional<WindowManager> wm;
    if (GetParam().windowManager)
        wm.emplace();
    ASSERT_EQ(windowManagerRuns(), GetParam().windowManager);
    writeSettings(QByteArray("[Ruvo]\r\nTop=200\r\nLeft=300\r\n") + GetParam().settings);
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const auto window = this->start();
        ASSERT_TRUE(window) << "the program shows no window";
        EXPECT_EQ(frameOf(*window).topLeft(), QPoint(300, 200));
        ASSERT_EQ(stop(*window), 0);
        EXPECT_EQ(savedPosition(), QPoint(300, 200));
    }
}

// The waveform, on in the file, makes the window taller after its position is read.
INSTANTIATE_TEST_SUITE_P(Desks, Restarts,
                         testing::Values(Desk{"Openbox", true, ""}, Desk{"NoWindowManager", false, ""},
                                         Desk{"OpenboxWaveform", true, "Waveform=1\r\n"},
                                         Desk{"OpenboxWaveformOnTop", true, "Waveform=1\r\nStayOnTop=1\r\n"},
                                         Desk{"NoWindowManagerWaveform", false, "Waveform=1\r\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct OffScreenCase {
    const char *name;
    bool windowManager;
    QPoint saved;
};

void PrintTo(const OffScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class OffScreen : public RealProgram, public testing::WithParamInterface<OffScreenCase> {};

TEST_P(OffScreen, TheWholeWindowComesBackOnTheScreen)
{
    std::optional<WindowManager> wm;
    if (GetParam().windowManager)
        wm.emplace();
    writeSettings(QStringLiteral("[Ruvo]\r\nTop=%1\r\nLeft=%2\r\n").arg(GetParam().saved.y()).arg(GetParam().saved.x()).toLatin1());
    const auto window = start();
    ASSERT_TRUE(window) << "the program shows no window";
    const QRect frame = frameOf(*window);
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    ASSERT_EQ(stop(*window), 0);
    EXPECT_EQ(savedPosition(), frame.topLeft()) << "the place it came back to is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Places, OffScreen,
    testing::Values(OffScreenCase{"BelowRightUnderOpenbox", true, {2500, 3000}},
                    OffScreenCase{"BelowRightWithoutWindowManager", false, {2500, 3000}},
                    OffScreenCase{"AboveLeftUnderOpenbox", true, {-3000, -2000}}),
    [](const auto &info) { return std::string(info.param.name); });

// A Wayland desktop of its own: weston without a screen, and a session bus
// through which the program is ended as a user ends it from a terminal.
class WaylandDesktop {
public:
    explicit WaylandDesktop(const QTemporaryDir &dir)
        : dir_(dir.path().toStdString()),
          weston_("XDG_RUNTIME_DIR=" + dir_ + " exec weston --no-config --backend=headless-backend.so --socket=" + socketName
                  + " --idle-time=0 >/dev/null 2>&1"),
          bus_("exec dbus-daemon --session --nofork --address=unix:path=" + dir_ + "/bus >/dev/null 2>&1")
    {
    }

    // Both up (a hang guard of 20 s).
    bool ready() const
    {
        for (int poll = 0; poll < 400; ++poll) {
            if (QFileInfo::exists(QString::fromStdString(dir_ + "/" + socketName))
                && QFileInfo::exists(QString::fromStdString(dir_ + "/bus")))
                return true;
            QTest::qSleep(50);
        }
        return false;
    }

    // Runs `command` there: on Wayland alone, with no X display to fall back on, and no sound server.
    std::string inside(const std::string &command) const
    {
        return "env -u DISPLAY XDG_RUNTIME_DIR=" + dir_ + " WAYLAND_DISPLAY=" + socketName
               + " QT_QPA_PLATFORM=wayland DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus PULSE_SERVER=unix:" + dir_
               + "/no-server " + command;
    }

private:
    static constexpr const char *socketName = "wayland-ruvo-test";
    std::string dir_;
    BackgroundProcess weston_;
    BackgroundProcess bus_;
};

// A Wayland client neither chooses nor learns where its window stands: the file keeps what it said.
TEST_F(RealProgram, OnWaylandTheSavedPositionIsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed (scripts/deps.sh test installs it)";
    const WaylandDesktop wayland(dir_);
    ASSERT_TRUE(wayland.ready()) << "weston or the session bus did not come up";
    writeSettings("[Ruvo]\r\nTop=300\r\nLeft=400\r\n");
    const std::string ruvo = program().toStdString();
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const QString errors = dir_.filePath(QStringLiteral("ruvo.err"));
        BackgroundProcess running("exec " + wayland.inside(ruvo + " 2>" + errors.toStdString()));
        bool answers = false;
        for (int poll = 0; poll < 400 && !answers; ++poll) { // a hang guard, not a deadline
            answers = runCommand(wayland.inside(ruvo + " --status 2>/dev/null")).output == "waiting\n";
            if (!answers)
                QTest::qSleep(50);
        }
        ASSERT_TRUE(answers) << "the program does not answer";
        EXPECT_EQ(runCommand(wayland.inside(ruvo + " --quit")).exitCode, 0);
        ASSERT_EQ(running.waitFor(20000), 0);
        EXPECT_EQ(savedPosition(), QPoint(400, 300));
        QFile said(errors);
        EXPECT_TRUE(said.open(QIODevice::ReadOnly));
        EXPECT_EQ(said.readAll().toStdString(), "");
    }
}

// The value of `key` in the desktop entry the build installs.
QString desktopEntry(const QString &key)
{
    QFile file(QStringLiteral(RUVO_BINARY_DIR "/" RUVO_APP_ID ".desktop"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    for (QString line; in.readLineInto(&line);)
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return {};
}

TEST_F(RealProgram, ItsWindowClassIsTheOneItsDesktopEntryNames)
{
    WindowManager wm;
    const auto window = start();
    ASSERT_TRUE(window) << "the program shows no window";
    // WM_CLASS: the instance name, then the class name, each ended by a NUL.
    const std::string wmClass = property8(*window, "WM_CLASS");
    const std::string className = wmClass.substr(wmClass.find('\0') + 1, std::string::npos);
    EXPECT_EQ(stop(*window), 0);
    EXPECT_FALSE(desktopEntry(QStringLiteral("StartupWMClass")).isEmpty());
    EXPECT_EQ(desktopEntry(QStringLiteral("StartupWMClass")).toStdString() + '\0', className);
}

// The window shown in this process, under openbox and with the focus, as a
// user's is. These tests keep one window manager to the end: they come after
// the ones that start and stop theirs.
class FocusedWindow : public WindowTest {
protected:
    void SetUp() override { keepWindowManager(); }

    TMainForm *openFocused()
    {
        TMainForm *form = open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        EXPECT_TRUE(activate(xWindowOf(form)));
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        return form;
    }
};

struct KeyCase {
    const char *name;
    std::vector<xcb_keysym_t> keys;
    const char *menu; // the menu that opens; none: the window closes
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Keys : public FocusedWindow, public testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, OpenTheirMenuOrExitAndTheTitlesStayAsTheyWere)
{
    TMainForm *form = openFocused();
    EXPECT_EQ(form->File1->title(), "File");
    EXPECT_EQ(form->Options1->title(), "Options");
    EXPECT_EQ(form->N1->title(), "?");
    pressKeys(GetParam().keys);
    if (!GetParam().menu) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return form_.isNull(); })) << "the window is still there";
        EXPECT_TRUE(settingsBytes().startsWith("[Ruvo]\r\n"));
        return;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QWidget *popup = QApplication::activePopupWidget();
        return popup && popup->objectName() == QLatin1String(GetParam().menu);
    })) << "no " << GetParam().menu << " menu";
    pressKeys({key::Escape});
}

INSTANTIATE_TEST_SUITE_P(Presses, Keys,
                         testing::Values(KeyCase{"AltF", {key::Alt, 'f'}, "File1"},
                                         KeyCase{"AltO", {key::Alt, 'o'}, "Options1"},
                                         KeyCase{"F10", {key::F10}, "File1"},
                                         KeyCase{"CtrlQ", {key::Control, 'q'}, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

// A dialog of the window, and how to answer it once seen.
struct DialogCase {
    const char *name;
    std::function<void(TMainForm *)> open;
};

void PrintTo(const DialogCase &c, std::ostream *os)
{
    *os << c.name;
}

class OnTopDialogs : public FocusedWindow, public testing::WithParamInterface<DialogCase> {};

TEST_P(OnTopDialogs, ComeUpAboveTheirWindow)
{
    writeSettings("[Ruvo]\r\nStayOnTop=1\r\n");
    TMainForm *form = openFocused();
    std::optional<bool> above;
    int polls = 0;
    const auto answerer = answerDialogs([&](QWidget *dialog) {
        const auto dialogAt = stackingIndex(xWindowOf(dialog));
        const auto formAt = stackingIndex(xWindowOf(form));
        if ((dialogAt < 0 || formAt < 0) && ++polls < 300)
            return; // not stacked by the window manager yet
        if (auto *input = qobject_cast<QInputDialog *>(dialog); input && std::string(GetParam().name) == "MixerError") {
            input->setTextValue(QStringLiteral("abc")); // answered by the error box
            input->accept();
            return;
        }
        if (dialogAt >= 0 && formAt >= 0)
            above = dialogAt > formAt;
        static_cast<QDialog *>(dialog)->reject();
    });
    GetParam().open(form);
    ASSERT_TRUE(above.has_value()) << "the dialog was never stacked";
    EXPECT_TRUE(*above) << "the dialog came up under its window";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, OnTopDialogs,
    testing::Values(DialogCase{"About",
                               [](TMainForm *form) {
                                   AboutForm = new TAboutForm(form); // as the program's start makes it
                                   form->Info1->trigger();
                               }},
                    DialogCase{"MixerInput", [](TMainForm *form) { form->MixerMenu->trigger(); }},
                    DialogCase{"MixerError", [](TMainForm *form) { form->MixerMenu->trigger(); }},
                    DialogCase{"Input", [](TMainForm *form) { form->InputMenu->trigger(); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
