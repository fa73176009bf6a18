// Options → Start with the desktop: the autostart entry written or removed.
#include "StartWithDesktop.h"

#include "Config.h"

#include <QAction>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QWidget>

namespace ruvo {

StartWithDesktop::StartWithDesktop(QAction *option, QWidget *window)
    : QObject(option), autostart_(QString::fromLatin1(config::appId)), option_(option), window_(window)
{
    option_->setChecked(autostart_.enabled());
    // An entry already there keeps the option enabled even where available() is false, so that it
    // can still be unchecked and removed.
    if (!autostart_.available() && !option_->isChecked()) {
        option_->setEnabled(false);
        option_->setToolTip(QStringLiteral("Ruvo is not installed: there is no desktop entry to start it from"));
    }
    // triggered comes only from the user's choice, not from setChecked(), so showing the entry's
    // state never writes one.
    connect(option_, &QAction::triggered, this, &StartWithDesktop::apply);
}

void StartWithDesktop::setBackground(bool background)
{
    background_ = background;
    // Without an entry the flag is only kept, and goes into the next one written.
    if (option_->isChecked())
        apply(true);
}

QString StartWithDesktop::argument() const
{
    return background_ ? QStringLiteral("--background") : QString();
}

void StartWithDesktop::apply(bool on)
{
    const QString error = on ? autostart_.enable(argument()) : autostart_.disable();
    if (error.isEmpty())
        return;
    // Checked again from the entry itself, since the click has already flipped the option;
    // listeners to its toggling hear nothing.
    const QSignalBlocker quiet(option_);
    option_->setChecked(autostart_.enabled());
    QMessageBox::critical(window_, QStringLiteral("Start with the desktop"), error, QMessageBox::Ok);
}

} // namespace ruvo
