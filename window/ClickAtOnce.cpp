// A button whose mnemonic (Alt+letter) clicks it at once.
#include "ClickAtOnce.h"

#include <QAbstractButton>
#include <QShortcutEvent>

namespace ruvo {

ClickAtOnce::ClickAtOnce(QAbstractButton *button) : QObject(button)
{
    button->installEventFilter(this);
}

bool ClickAtOnce::eventFilter(QObject *watched, QEvent *event)
{
    // An ambiguous mnemonic only moves the focus, as Qt does it.
    if (event->type() != QEvent::Shortcut || static_cast<QShortcutEvent *>(event)->isAmbiguous())
        return false;
    auto *button = static_cast<QAbstractButton *>(watched);
    if (button->focusPolicy() & Qt::TabFocus)
        button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    return true;
}

} // namespace ruvo
