// Starting Ruvo with the desktop: its XDG autostart entry.
#pragma once

#include <QString>

namespace ruvo {

// The entry is a copy of the installed desktop entry (found on the data
// directories' "applications" path) under the same name in
// $XDG_CONFIG_HOME/autostart, so that the desktop starts Ruvo at login.
class Autostart {
public:
    explicit Autostart(const QString &appId);

    // Where the entry lies, whether or not it does.
    QString entryPath() const;
    bool enabled() const;
    // Ruvo is installed: there is a desktop entry to start it from.
    bool available() const;
    // Writes the entry (its command with `extraArgument` added, when one is
    // given) or removes it; an empty text when done, else why not.
    QString enable(const QString &extraArgument = {}) const;
    QString disable() const;

private:
    QString appId_;
};

} // namespace ruvo
