// Options → Global keys…: Ruvo's keys held by the desktop's portal, or how to bind its commands where there is none.
#pragma once

#include "GlobalShortcuts.h"

#include <QObject>

class TMainForm;

namespace ruvo {

class RemoteControl;

// Where the desktop offers the global-shortcuts portal, the dialog registers
// Ruvo's keys there (kept in Ruvo.ini as GlobalKeys=1, and bound again at each
// start) or gives them up; where it does not, it says how to bind Ruvo's
// commands in the desktop's settings. A key pressed reaches Ruvo as the
// command line's commands do: one that comes during a replay follows it.
class GlobalKeys : public QObject {
public:
    GlobalKeys(RemoteControl &remote, TMainForm &window);

private:
    void ask(bool offered);
    void activate(const QString &id);

    RemoteControl &remote_;
    TMainForm &window_;
    GlobalShortcuts portal_;
    bool asked_ = false; // the user is waiting for the dialog: the portal is being asked about
};

} // namespace ruvo
