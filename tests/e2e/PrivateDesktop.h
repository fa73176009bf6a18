// A desktop of the test's own: a virtual display, a window manager on it when asked, and a keyboard.
#pragma once

#include "Process.h"
#include "XDisplay.h"

#include <QTemporaryDir>
#include <QTest>

#include <xcb/xtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ruvo::test {

// Xvfb with one 1280 × 1024 screen, on a display number of its own choosing.
class PrivateDisplay {
public:
    PrivateDisplay()
        : server_("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>" + file() + " 2>/dev/null")
    {
        for (int poll = 0; poll < 1000 && name_.empty(); ++poll) { // a hang guard, not a deadline
            std::ifstream in(file());
            std::string number;
            if (std::getline(in, number) && !in.eof())
                name_ = ':' + number;
            else
                QTest::qSleep(10);
        }
    }

    // ":N", or empty when the server did not come up.
    const std::string &name() const { return name_; }

private:
    std::string file() const { return dir_.filePath(QStringLiteral("display")).toStdString(); }

    QTemporaryDir dir_;
    BackgroundProcess server_;
    std::string name_;
};

// True while a window manager that follows the desktop conventions runs on the display.
inline bool windowManagerRuns()
{
    const auto check = property32(rootWindow(), "_NET_SUPPORTING_WM_CHECK");
    return !check.empty() && property32(check.front(), "_NET_SUPPORTING_WM_CHECK") == check;
}

// Openbox on this process's display while it lives.
class WindowManager {
public:
    WindowManager() : wm_("exec openbox --sm-disable 2>/dev/null")
    {
        for (int poll = 0; poll < 500 && !windowManagerRuns(); ++poll)
            QTest::qWait(10);
        // It claims the display before it is ready for windows, and a window shown meanwhile may never come up:
        // it is ready once it frames one, shown again now and then.
        const xcb_window_t probe = xcb_generate_id(display());
        xcb_create_window(display(), XCB_COPY_FROM_PARENT, probe, rootWindow(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        for (int poll = 0; poll < 500 && !framed(probe); ++poll) {
            if (poll % 20 == 0) {
                xcb_map_window(display(), probe);
                xcb_flush(display());
            }
            QTest::qWait(10);
        }
        xcb_destroy_window(display(), probe);
        xcb_flush(display());
    }
    ~WindowManager()
    {
        wm_.stop();
        for (int poll = 0; qGuiApp && poll < 500 && windowManagerRuns(); ++poll)
            QTest::qWait(10);
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

private:
    static bool framed(xcb_window_t window)
    {
        const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(display(), xcb_query_tree(display(), window), nullptr),
                                                  &std::free);
        return tree && tree->parent != tree->root;
    }

    BackgroundProcess wm_;
};

// Gives `window` the focus as a click on its taskbar button does: a window
// manager refuses new windows the focus once a user has typed elsewhere.
inline bool activate(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // asked for by a pager: always obeyed
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(display(), 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(display());
    for (int poll = 0; poll < 200; ++poll) {
        if (property32(rootWindow(), "_NET_ACTIVE_WINDOW") == std::vector<uint32_t>{window})
            return true;
        QTest::qWait(10);
    }
    return false;
}

// One window manager for the windows of this process, from its first use to
// the process's end: the toolkit's connection does not take a new one well.
inline void keepWindowManager()
{
    static const WindowManager wm;
}

// The outer rectangle of the shown client `window` on the screen: its frame's, where a window manager gave it one.
inline QRect frameOf(xcb_window_t window)
{
    for (;;) {
        const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(display(), xcb_query_tree(display(), window), nullptr),
                                                  &std::free);
        if (!tree || tree->parent == tree->root)
            break;
        window = tree->parent;
    }
    const XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(display(), xcb_get_geometry(display(), window), nullptr), &std::free);
    if (!geometry)
        return {};
    const int border = geometry->border_width;
    return {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
}

// Keysyms of the keys the tests press.
namespace key {
inline constexpr xcb_keysym_t F10 = 0xffc7, Alt = 0xffe9, Control = 0xffe3, Escape = 0xff1b;
} // namespace key

// Presses `keys` in order and lets them go in reverse, as a user's fingers do,
// through the X server's test extension: to whatever window has the focus.
inline void pressKeys(const std::vector<xcb_keysym_t> &keys)
{
    for (const xcb_keysym_t keysym : keys)
        xcb_test_fake_input(display(), XCB_KEY_PRESS, keycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k)
        xcb_test_fake_input(display(), XCB_KEY_RELEASE, keycodeOf(*k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(display());
}

} // namespace ruvo::test
