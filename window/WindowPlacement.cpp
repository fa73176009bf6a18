// Where the main window stands: its outer frame at the saved point and on a screen at start, and where it stood at exit.
#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace ruvo {

namespace {
// How far `point` lies outside `area`, counted along both axes.
int distance(QPoint point, const QRect &area)
{
    const int dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
    const int dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
    return dx + dy;
}
} // namespace

QPoint placeOnScreens(const QRect &window, const QList<QRect> &screens)
{
    if (screens.isEmpty() || std::ranges::any_of(screens, [&](const QRect &s) { return s.intersects(window); }))
        return window.topLeft();
    const QRect nearest = *std::ranges::min_element(
        screens, {}, [&](const QRect &s) { return distance(window.center(), s); });
    return nearest.center() - window.center() + window.topLeft();
}

namespace {
// Puts the outer frame of the top-level `window`, about to be shown, at its
// position, or on the nearest screen when that is off every screen. A window
// manager adds its frame around the client area where the program put it,
// unless asked to put the frame there: restarts would each move the window by
// the title bar's height.
void placeFrame(QWidget *window)
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QPoint topLeft = placeOnScreens(QRect(window->pos(), window->size()), screens);
    window->move(topLeft);
    // The platform window told the whole geometry, then the frame's corner:
    // the window manager is asked to put the frame there (north-west gravity).
    window->windowHandle()->setGeometry(QRect(topLeft, window->size()));
    window->windowHandle()->setFramePosition(topLeft);
}
} // namespace

bool programPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowPlacement::WindowPlacement(QWidget *window, QPoint saved)
    : QObject(window), window_(window), saved_(saved), placeable_(programPlacesWindows())
{
    if (!placeable_)
        return;
    window->move(saved);
    window->installEventFilter(this);
}

QPoint WindowPlacement::position() const
{
    return placeable_ ? window_->pos() : saved_;
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Placed as it is shown, at its final size: a change of size before that
    // (a setting that shows a part of the window, a longer text) asks for the
    // client area's position again, which the window manager would frame
    // there, the frame a title bar higher at each start.
    if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
        window_->removeEventFilter(this);
        placeFrame(window_);
    }
    return false;
}

} // namespace ruvo
