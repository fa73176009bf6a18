// Where the main window stands at start: its outer frame at the saved point, and on a screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

namespace ruvo {

// Where a window saved at `window` stands: where it is while any part of it
// lies on one of the `screens`' areas; else centred on the nearest of them,
// so that the whole window, frame and all, is on it.
QPoint placeOnScreens(const QRect &window, const QList<QRect> &screens);

// Puts the outer frame of the created but not yet shown top-level `window` at
// its position, or on the nearest screen when that is off every screen. A
// window manager adds its frame around the client area where the program put
// it, unless asked to put the frame there: restarts would each move the window
// by the title bar's height.
void placeFrame(QWidget *window);

} // namespace ruvo
