// Where the main window stands at start: its outer frame at the saved point, and on a screen.
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QLayout>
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

void placeFrame(QWidget *window)
{
    // Its final size first: the window is placed as it will be shown.
    if (QLayout *layout = window->layout())
        layout->activate();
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

} // namespace ruvo
