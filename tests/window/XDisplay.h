// Talking to the X display directly: input that waits in the queue as a user's does; under Wayland, the closest to it.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QTest>
#include <QWindow>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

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

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The 32-bit values of `property` of `window` (windows, atoms, cardinals); empty when it has none.
inline std::vector<uint32_t> property32(xcb_window_t window, const char *property)
{
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(display(), xcb_get_property(display(), 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The text of the 8-bit `property` of `window`, NULs and all.
inline std::string property8(xcb_window_t window, const char *property)
{
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(display(), xcb_get_property(display(), 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return {};
    return {static_cast<const char *>(xcb_get_property_value(reply.get())),
            std::size_t(xcb_get_property_value_length(reply.get()))};
}

// The shown window of process `pid` that holds its client area, wherever a
// window manager has put it, if there is one yet.
inline std::optional<xcb_window_t> shownWindowOf(pid_t pid, xcb_window_t under = rootWindow())
{
    const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(display(), xcb_query_tree(display(), under), nullptr),
                                              &std::free);
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(display(), xcb_get_window_attributes(display(), children[i]), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (property32(children[i], "_NET_WM_PID") == std::vector<uint32_t>{uint32_t(pid)})
            return children[i];
        if (under == rootWindow()) // a frame: the client is inside
            if (const auto inside = shownWindowOf(pid, children[i]))
                return inside;
    }
    return std::nullopt;
}

// Asks `window` to close as a window manager does (WM_DELETE_WINDOW).
inline void askToClose(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(display(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(display());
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

// The key that gives `keysym` on the display's keyboard, 0 if none does.
inline xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(display());
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(display(), xcb_get_keyboard_mapping(display(), setup->min_keycode, count),
                                       nullptr),
        &std::free);
    if (!mapping)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key)
        for (int level = 0; level < mapping->keysyms_per_keycode; ++level)
            if (syms[key * mapping->keysyms_per_keycode + level] == keysym)
                return xcb_keycode_t(setup->min_keycode + key);
    return 0;
}

// Presses and releases the key that gives `keysym` (with the modifiers in
// `state`, e.g. XCB_MOD_MASK_CONTROL) in `window` through the X server, so
// that it waits in the queue as a user's key press does.
inline void keyThroughTheDisplay(xcb_window_t window, xcb_keysym_t keysym, uint16_t state)
{
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycodeOf(keysym);
        event.time = XCB_CURRENT_TIME;
        event.root = rootWindow();
        event.event = window;
        event.state = state;
        event.same_screen = 1;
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

// A user's click on `widget`, and a press of Esc in its window: through the X
// server where the window is on one; under a Wayland compositor, where no
// client may send input to another's window, as the platform's own input
// events to the window.
inline void userClick(const QWidget *widget)
{
    if (QGuiApplication::platformName() == u"xcb")
        clickThroughTheDisplay(widget);
    else
        QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, centreInWindow(widget));
}

inline void userEsc(const QWidget *widget)
{
    if (QGuiApplication::platformName() == u"xcb")
        keyThroughTheDisplay(widget, 9);
    else
        QTest::keyClick(widget->window()->windowHandle(), Qt::Key_Escape);
}

} // namespace ruvo::test
