// Talking to the X display directly: input that waits in the queue as a user's does.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ruvo::test {

// The X display this process shows its windows on.
inline xcb_connection_t *display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

inline xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(display())).data->root;
}

inline xcb_atom_t atom(const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(display(), xcb_intern_atom(display(), 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Presses and releases the left mouse button at `local` in `window` through
// the X server, so that the click waits in the queue as a user's does.
inline void clickThroughTheDisplay(xcb_window_t window, QPoint local)
{
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> global(
        xcb_translate_coordinates_reply(
            display(), xcb_translate_coordinates(display(), window, rootWindow(), int16_t(local.x()), int16_t(local.y())),
            nullptr),
        &std::free);
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = rootWindow();
        event.event = window;
        event.event_x = int16_t(local.x());
        event.event_y = int16_t(local.y());
        event.root_x = global ? global->dst_x : event.event_x;
        event.root_y = global ? global->dst_y : event.event_y;
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        event.same_screen = 1;
        // No event mask: the event goes to the client that made the window.
        xcb_send_event(display(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    xcb_flush(display());
}

// Where a click on `widget` lands in its window.
inline QPoint centreInWindow(const QWidget *widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

// Clicks the middle of `widget` through the X server.
inline void clickThroughTheDisplay(const QWidget *widget)
{
    clickThroughTheDisplay(widget->window()->winId(), centreInWindow(widget));
}

// Presses and releases the key with X keycode `keycode` (9: Esc) in the
// widget's window through the X server, as a user's key waits in the queue.
inline void keyThroughTheDisplay(const QWidget *widget, uint8_t keycode)
{
    const xcb_window_t window = widget->window()->winId();
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = rootWindow();
        event.event = window;
        event.same_screen = 1;
        xcb_send_event(display(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    xcb_flush(display());
}

} // namespace ruvo::test
