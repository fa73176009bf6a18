// Options → Start with the desktop: the autostart entry written or removed.
#pragma once

#include "Autostart.h"

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace ruvo {

// Checks `option` while the entry exists (the entry is the setting: nothing
// of it is in Ruvo.ini), and writes or removes it as the option is toggled.
// Where Ruvo is not installed there is nothing to start: the option is
// disabled and its tooltip says so.
class StartWithDesktop : public QObject {
public:
    StartWithDesktop(QAction *option, QWidget *window);

    // Started hidden from now on (Options → Run in the background): an entry written already is written anew.
    void setBackground(bool background);

private:
    void apply(bool on);
    QString argument() const;

    Autostart autostart_;
    QAction *option_;
    QWidget *window_;
    bool background_ = false;
};

} // namespace ruvo
