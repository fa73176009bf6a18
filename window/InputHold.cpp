// The window's input while the session is busy: clicks start nothing, menu shortcuts wait, Esc ends a replay.
#include "InputHold.h"

#include <QApplication>
#include <QKeyEvent>

namespace ruvo {

InputHold::InputHold(std::function<void()> escape, QObject *parent) : QObject(parent), escape_(std::move(escape)) {}

void InputHold::begin()
{
    if (holding_)
        return;
    holding_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void InputHold::end()
{
    if (!holding_)
        return;
    holding_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QAction> &action : heldShortcuts_)
        if (action)
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    heldShortcuts_.clear();
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    // A message shown meanwhile (a mixer error) takes its answer as usual;
    // its modality keeps the window's buttons out of reach.
    if (QApplication::activeModalWidget())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            escape_();
        return true;
    case QEvent::Shortcut:
        if (auto *action = qobject_cast<QAction *>(watched))
            heldShortcuts_.emplace_back(action);
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace ruvo
