// Where the main window stands: its outer frame at the saved point and on a screen at start, and where it stood at exit.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace ruvo {

// Whether the window system lets a program place its windows and keep one
// above the others. Wayland does neither: its compositor alone does, from its
// own window menu.
bool programPlacesWindows();

// Where a window saved at `window` stands: where it is while any part of it
// lies on one of the `screens`' areas; else centred on the nearest of them,
// so that the whole window, frame and all, is on it.
QPoint placeOnScreens(const QRect &window, const QList<QRect> &screens);

// The saved position of a top-level window: where its outer frame is put as
// it is first shown, and what is to be saved again.
class WindowPlacement : public QObject {
public:
    // `window`: created, not yet shown; `saved`: where its frame stood.
    WindowPlacement(QWidget *window, QPoint saved);

    // Where the frame stands now. Where the window system neither lets a
    // program choose its window's position nor tells it (Wayland), the saved
    // one, kept as it was.
    QPoint position() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    const QPoint saved_;
    const bool placeable_;
};

} // namespace ruvo
