// Room for the controls' texts where a style draws them larger than the design allows.
#pragma once

#include <QSize>

class QWidget;

namespace ruvo {

// How much more room the button or label `control` needs to show its whole
// text as the current style draws it; none where the design's size serves.
QSize missingRoom(const QWidget *control);

// Grows the controls placed by hand in `area` by the room they miss: all of
// them by the widest want, each by its own height's want, moving the ones
// below down. `area` grows by as much, which it returns; with room enough
// everywhere, nothing changes.
QSize makeRoomForText(QWidget *area);

} // namespace ruvo
