// A note of the source a replay muted, kept in a file until the source is restored.
#include "MuteNote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ruvo {

QString muteNotePath()
{
    // The state directory outlives the login: a server that remembers a source's mute across restarts
    // would keep the line muted after a logout that emptied the runtime directory.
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
