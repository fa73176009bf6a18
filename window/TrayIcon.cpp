// Ruvo beside the clock: the tray icon, its menu, Options → Run in the background, and notifications meanwhile.
#include "TrayIcon.h"

#include "FileManager.h"
#include "Main.h"
#include "MomentMenu.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace ruvo {

namespace {

// Ruvo's icon with a badge in its lower right corner that tells `picture` at a glance: a red disk while
// recording, a white arrow down into it while that goes into a file, a green disk with a play sign while
// replaying; waiting shows the icon alone.
QIcon pictureIcon(TrayIcon::Picture picture)
{
    const QIcon base(QStringLiteral(":/icons/ruvo.svg"));
    if (picture == TrayIcon::Picture::Waiting)
        return base;
    // One pixmap for each size the tray may ask for, so that the badge is drawn at that size
    // rather than scaled with the icon.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge takes 55% of the side: at 16 pixels it is 8.8 across and starts at 7.2, at 64
        // it is 35.2 and starts at 28.8.
        const qreal d = size * 0.55;
        const QRectF badge(size - d, size - d, d, d);
        const bool playing = picture == TrayIcon::Picture::Playing;
        // A white outline sets the disk off from the icon; it is 1 pixel wide at 16, 4 at 64, and
        // never thinner than 1.
        painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        painter.setBrush(playing ? QColor(0x2e, 0x7d, 0x32) : QColor(0xd3, 0x2f, 0x2f));
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const QPointF c = badge.center();
        // Half the disk's radius: the signs below are laid out in this unit around the centre, so
        // they keep their proportions at each size.
        const qreal r = d / 4;
        if (playing) {
            painter.drawPolygon(QPolygonF{{c.x() - r * 0.7, c.y() - r}, {c.x() - r * 0.7, c.y() + r}, {c.x() + r, c.y()}});
        } else if (picture == TrayIcon::Picture::Writing) {
            painter.drawPolygon(QPolygonF{{c.x() - r, c.y() - r * 0.4}, {c.x() + r, c.y() - r * 0.4}, {c.x(), c.y() + r}});
            // The shaft ends 0.3 r above the centre and the head begins 0.4 r above it, so the two
            // overlap and no red line shows between them.
            painter.drawRect(QRectF(c.x() - r * 0.35, c.y() - r * 1.1, r * 0.7, r * 0.8));
        }
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString pictureName(TrayIcon::Picture picture)
{
    // Without a default, a compiler that checks enum switches can point out a picture added
    // without a name.
    switch (picture) {
    case TrayIcon::Picture::Waiting: return QStringLiteral("waiting");
    case TrayIcon::Picture::Recording: return QStringLiteral("recording");
    case TrayIcon::Picture::Playing: return QStringLiteral("playing");
    case TrayIcon::Picture::Writing: return QStringLiteral("recording to a file");
    }
    return {};
}

} // namespace

// The window must have its buttons, menus, Session and Saves by now, as all of them are used here.
// The menu is built first, because showState() writes to its actions.
TrayIcon::TrayIcon(TMainForm &window)
    : QObject(&window), window_(window), icon_(new QSystemTrayIcon(this)), menu_(new QMenu(&window))
{
    // The text stays empty until showState() names the entry after the button it stands for.
    startStop_ = menu_->addAction(QString());
    connect(startStop_, &QAction::triggered, &window_, [this] {
        if (window_.StartBtn->isEnabled())
            window_.StartBtnClick();
        else
            window_.StopBtnClick();
    });
    playAgain_ = menu_->addAction(window_.PlayBtn->text().remove(u'&'), &window_, &TMainForm::PlayBtnClick);
    // These two entries trigger the window's own actions, so they do whatever the menu bar's
    // entries do.
    menu_->addAction(window_.Moments->ReplayPhraseMenu->text(), window_.Moments->ReplayPhraseMenu, &QAction::trigger);
    menu_->addAction(window_.SaveMenu->text(), window_.SaveMenu, &QAction::trigger);
    menu_->addSeparator();
    showHide_ = menu_->addAction(QString(), this, &TrayIcon::showOrHide);
    menu_->addAction(window_.Exit1->text(), &window_, &TMainForm::Exit1Click);
    // Show or Hide, however the window was shown or hidden.
    window_.installEventFilter(this);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showOrHide();
    });
    Session &session = *window_.Session;
    connect(&session, &Session::stateChanged, this, &TrayIcon::showState);
    // Both recordings, the session's own and the one started by sound, get the same connections.
    const FileRecording *files[] = {&session.fileRecording(), session.soundRecording().File};
    for (const FileRecording *file : files) {
        // A file can start or end without the session changing state, so its signals refresh the
        // picture too.
        connect(file, &FileRecording::started, this, &TrayIcon::showState);
        connect(file, &FileRecording::finished, this, &TrayIcon::showState);
        connect(file, &FileRecording::failed, this, &TrayIcon::showState);
    }
    // The signals tell only of changes, so the first picture is set here, before the icon is made
    // visible.
    showState();

    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    icon_->setVisible(tray);
    window_.RunInBackgroundCheckBox->setEnabled(tray);
    if (!tray)
        window_.RunInBackgroundCheckBox->setToolTip(QStringLiteral("The desktop shows no tray to run in"));

    // The handler keeps its own copy of the path, as the click may come long after the signal has
    // returned.
    const auto showFile = [](const QString &path) -> std::function<void()> { return [path] { showInFileManager(path); }; };
    connect(window_.Saves, &SaveJobs::saved, this, [this, showFile](const QString &path) {
        notifyHidden(QStringLiteral("Saved"), QFileInfo(path).fileName(), showFile(path));
    });
    connect(window_.Saves, &SaveJobs::failed, this, [this](const QString &file, const QString &error) {
        notifyHidden(QStringLiteral("Could not save"), QFileInfo(file).fileName() + QStringLiteral(": ") + error);
    });
    for (const FileRecording *file : files) {
        connect(file, &FileRecording::finished, this, [this, showFile](const QString &path) {
            notifyHidden(QStringLiteral("Recorded to file"), QFileInfo(path).fileName(), showFile(path));
        });
        connect(file, &FileRecording::failed, this, [this, showFile](const QString &path, const QString &error) {
            // With no path there is no file to show, so the notification gets no click handler.
            notifyHidden(QStringLiteral("Recording to file ended"), error, path.isEmpty() ? nullptr : showFile(path));
        });
    }
    connect(&session, &Session::mixerError, this,
            [this](const QString &text) { notifyHidden(QStringLiteral("Ruvo"), text); });
}

// Only watches: the base class returns false, so the window still gets each event.
bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        showState();
    return QObject::eventFilter(watched, event);
}

bool TrayIcon::keepsRunning() const
{
    // Both are asked because disabling the box for want of a tray does not uncheck it.
    return window_.RunInBackgroundCheckBox->isChecked() && icon_->isVisible();
}

// Works everything out anew from the session and the window's buttons, so it may be called at any
// time and in any order.
void TrayIcon::showState()
{
    const State state = window_.Session->state();
    // The first match wins: a replay shows as playing even while a file is being written, and
    // recording shows as writing once either file runs.
    picture_ = state == State::Playing            ? Picture::Playing
               : window_.Session->fileRecording().running() || window_.Session->soundRecording().File->running() ? Picture::Writing
               : isRecording(state)                ? Picture::Recording
                                                   : Picture::Waiting;
    icon_->setIcon(pictureIcon(picture_));
    icon_->setToolTip(QStringLiteral("Ruvo: ") + pictureName(picture_));
    // The commands are the window's buttons': offered as they are, not during a replay.
    const bool recording = window_.StopBtn->isEnabled();
    startStop_->setText((recording ? window_.StopBtn : window_.StartBtn)->text().remove(u'&'));
    // With neither button enabled, the entry carries the Start button's text and is greyed out.
    startStop_->setEnabled(recording || window_.StartBtn->isEnabled());
    playAgain_->setEnabled(window_.PlayBtn->isEnabled());
    showHide_->setText(window_.isVisible() ? QStringLiteral("Hide") : QStringLiteral("Show"));
}

void TrayIcon::showOrHide()
{
    // Qt counts a minimized window as visible; without the second test a click would hide it
    // instead of bringing it back.
    if (window_.isVisible() && !window_.isMinimized())
        window_.hide();
    else
        window_.BringToFront();
}

void TrayIcon::notifyHidden(const QString &summary, const QString &body, std::function<void()> onClick)
{
    if (!window_.isVisible())
        notifications_.show(summary, body, std::move(onClick));
}

} // namespace ruvo
