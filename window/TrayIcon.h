// Ruvo beside the clock: the tray icon, its menu, Options → Run in the background, and notifications meanwhile.
#pragma once

#include "Notifications.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TMainForm;

namespace ruvo {

// Shown only where the desktop has a tray (a StatusNotifierItem host, or an
// X11 tray). Its picture tells what Ruvo does (waiting, recording, playing,
// recording to a file), its menu holds the window's main commands, and a
// click shows or hides the window. While the window is hidden, saves and
// errors are told as the desktop's notifications.
class TrayIcon : public QObject {
public:
    explicit TrayIcon(TMainForm &window);

    // A close of the window (not File → Exit) hides it: Run in the background is on and there is a tray to come
    // back from.
    bool keepsRunning() const;
    // The window's picture in the tray, as a desktop shows it: what Ruvo does now.
    enum class Picture { Waiting, Recording, Playing, Writing };
    Picture picture() const { return picture_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();
    void showOrHide();
    // Tells `summary` and `body` while the window is hidden.
    void notifyHidden(const QString &summary, const QString &body, std::function<void()> onClick = {});

    TMainForm &window_;
    QSystemTrayIcon *icon_;
    QMenu *menu_;
    QAction *startStop_;
    QAction *playAgain_;
    QAction *showHide_;
    Notifications notifications_;
    Picture picture_ = Picture::Waiting;
};

} // namespace ruvo
