// A note of what a replay changed to silence the live sound, kept in a file until it is undone.
#include "MuteNote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cerrno>

namespace ruvo {

namespace {

constexpr const char *NoteName = "Ruvo/muted-line";

// The places in the order they are tried; an empty one is not there.
std::array<QString, 2> notePlaces()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return {muteNotePath(), runtime.isEmpty() ? QString() : QDir(runtime).filePath(QLatin1String(NoteName))};
}

// One line a change, its fields apart by tabs (no server name holds one). A note of an earlier version is one
// source's name alone.
constexpr std::array<const char *, 5> KindNames{"source", "loopback", "switch", "moved", "sink"};

QByteArray lineOf(const MuteChange &change)
{
    return QByteArray(KindNames[std::size_t(change.kind)]) + '\t' + QByteArray::number(change.id) + '\t'
           + QByteArray::fromStdString(change.name) + '\n';
}

std::optional<MuteChange> changeOf(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() == 1)
        return MuteChange{MuteChange::Kind::Source, line.toStdString()};
    if (fields.size() != 3)
        return std::nullopt;
    bool number = false;
    const std::uint32_t id = fields[1].toUInt(&number);
    for (std::size_t kind = 0; kind < KindNames.size(); ++kind)
        if (number && fields[0] == KindNames[kind])
            return MuteChange{MuteChange::Kind(kind), fields[2].toStdString(), id};
    return std::nullopt; // of a later version: not ours to undo
}

bool writeAt(const QString &path, const QByteArray &text)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

QString muteNotePath()
{
    // The state directory outlives the login: a server that remembers a source's mute across restarts
    // would keep the line muted after a logout that emptied the runtime directory.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    const QDir state(stateHome.isEmpty() ? QDir::home().filePath(QStringLiteral(".local/state")) : stateHome);
    return state.filePath(QLatin1String(NoteName));
}

Result writeMuteNote(const std::vector<MuteChange> &changes)
{
    QByteArray text;
    for (const MuteChange &change : changes)
        text += lineOf(change);
    const auto places = notePlaces();
    for (const QString &place : places) {
        if (!writeAt(place, text))
            continue;
        for (const QString &other : places) // one note, where it was written last
            if (other != place && !other.isEmpty())
                QFile::remove(other);
        return {};
    }
    const int error = errno;
    return Result::system(error, QStringLiteral("no note of what it mutes can be kept in %1").arg(QFileInfo(places[0]).path()));
}

std::optional<std::vector<MuteChange>> readMuteNote()
{
    for (const QString &place : notePlaces()) {
        QFile file(place);
        if (place.isEmpty() || !file.open(QIODevice::ReadOnly))
            continue;
        std::vector<MuteChange> changes;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                if (auto change = changeOf(line))
                    changes.push_back(std::move(*change));
        return changes;
    }
    return std::nullopt;
}

void removeMuteNote()
{
    for (const QString &place : notePlaces())
        if (!place.isEmpty())
            QFile::remove(place);
}

} // namespace ruvo
