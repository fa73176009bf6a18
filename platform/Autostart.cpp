// Starting Ruvo with the desktop: its XDG autostart entry.
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ruvo {

namespace {
// locate() returns the first match along the applications directories, the user's own before the
// system's, and an empty string when there is none, which available() and enable() test for.
QString installedEntry(const QString &appId)
{
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, appId + QStringLiteral(".desktop"));
}

// The entry's text with `extraArgument` after the command of its main group
// (the actions' commands stay as they are).
QByteArray withArgument(const QByteArray &entry, const QString &extraArgument)
{
    if (extraArgument.isEmpty())
        return entry;
    QByteArrayList lines = entry.split('\n');
    bool mainGroup = false;
    for (QByteArray &line : lines) {
        // Each header line sets the flag anew, so an Exec= line under an action's header is passed
        // over. With "--tray" as the argument, "Exec=ruvo" in the main group becomes "Exec=ruvo
        // --tray".
        if (line.startsWith('['))
            mainGroup = line.trimmed() == "[Desktop Entry]";
        else if (mainGroup && line.startsWith("Exec="))
            line += ' ' + extraArgument.toUtf8();
    }
    return lines.join('\n');
}
} // namespace

Autostart::Autostart(const QString &appId) : appId_(appId) {}

QString Autostart::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + appId_ + QStringLiteral(".desktop");
}

bool Autostart::enabled() const
{
    return QFile::exists(entryPath());
}

bool Autostart::available() const
{
    return !installedEntry(appId_).isEmpty();
}

QString Autostart::enable(const QString &extraArgument) const
{
    QFile installed(installedEntry(appId_));
    if (installed.fileName().isEmpty())
        return QStringLiteral("Ruvo's desktop entry is not installed");
    if (!installed.open(QIODevice::ReadOnly))
        return installed.errorString();
    const QByteArray entry = withArgument(installed.readAll(), extraArgument);
    const QString path = entryPath();
    // QSaveFile does not create missing directories, and a new account may have no autostart
    // folder yet.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // The order matters: commit() puts the entry in place only after every byte was accepted; an
    // earlier failure leaves any previous entry untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return file.errorString();
    return {};
}

QString Autostart::disable() const
{
    QFile file(entryPath());
    // An entry that is already gone counts as disabled, not as an error.
    if (file.exists() && !file.remove())
        return file.errorString();
    return {};
}

} // namespace ruvo
