// Keyboard access to a menu bar whose titles mark no accelerator.
#pragma once

#include <QObject>

class QMenuBar;

namespace ruvo {

// Alt and a menu title's first letter open that menu; F10 opens the first
// one, as on other desktops. The titles are shown as they are: no underline.
class MenuKeys : public QObject {
    Q_OBJECT

public:
    explicit MenuKeys(QMenuBar *bar);
};

} // namespace ruvo
