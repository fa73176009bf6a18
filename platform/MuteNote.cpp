// A note of the source a replay muted, kept in a file until the source is restored.
#include "MuteNote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ruvo {

QString muteNotePath()
{
    // The runtime directory goes with the login: a note there is mended in the same session, where the
    // server that keeps the line muted runs.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("ruvo-muted-line"));
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    const QDir state(stateHome.isEmpty() ? QDir::home().filePath(QStringLiteral(".local/state")) : stateHome);
    return state.filePath(QStringLiteral("Ruvo/muted-line"));
}

bool writeMuteNote(const std::string &source)
{
    const QString path = muteNotePath();
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(QByteArray::fromStdString(source)) == qint64(source.size()) && file.commit();
}

std::optional<std::string> readMuteNote()
{
    QFile file(muteNotePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().toStdString();
}

void removeMuteNote()
{
    QFile::remove(muteNotePath());
}

} // namespace ruvo
