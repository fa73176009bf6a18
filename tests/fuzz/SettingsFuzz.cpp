// Fuzzes the settings file: any bytes load without harm, and what is written reads back the same.
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using ruvo::IniFile;

namespace {

// In memory where the system has it: saving syncs to disk, which would
// otherwise set the pace.
const QString &settingsPath()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/ruvo-settings-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/ruvo-settings-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("Ruvo.ini"));
    return path;
}

QByteArray fileBytes()
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// Section and key names to read back: the program's own and a few that the
// input itself spells ("[name]" and "name=" on its lines), so the fuzzer picks them.
std::pair<QStringList, QStringList> namesIn(const QString &text)
{
    QStringList sections{QStringLiteral("Ruvo")};
    QStringList keys{QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Regler"),
                     QStringLiteral("StayOnTop"), QStringLiteral("Beep")};
    for (const QString &line : text.split(u'\n')) {
        const qsizetype open = line.indexOf(u'[');
        const qsizetype close = line.indexOf(u']', open + 1);
        if (open >= 0 && close > open && sections.size() < 8)
            sections.append(line.sliced(open + 1, close - open - 1).trimmed());
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && keys.size() < 12)
            keys.append(line.first(equals).trimmed());
    }
    return {sections, keys};
}

// Every name pair read with two defaults, so a missing value and a stored one differ.
std::vector<int32_t> valuesOf(const IniFile &ini, const std::pair<QStringList, QStringList> &names)
{
    std::vector<int32_t> values;
    for (const QString &section : names.first)
        for (const QString &key : names.second) {
            values.push_back(ini.readInteger(section, key, INT32_MIN));
            values.push_back(ini.readInteger(section, key, INT32_MAX));
        }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray junk(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(junk) != junk.size())
        std::abort();
    file.close();

    // Load the junk and store the program's five values, as it does at its
    // end; the input's last bytes choose them.
    IniFile first(settingsPath());
    int32_t chosen = 0;
    std::memcpy(&chosen, junk.constData() + size - std::min<std::size_t>(size, 4), std::min<std::size_t>(size, 4));
    const int32_t stored[] = {chosen, ~chosen, int32_t(size), chosen & 1, chosen & 2};
    first.writeInteger(u"Ruvo", u"Top", stored[0]);
    first.writeInteger(u"Ruvo", u"Left", stored[1]);
    first.writeInteger(u"Ruvo", u"Regler", stored[2]);
    first.writeBool(u"Ruvo", u"StayOnTop", stored[3] != 0);
    first.writeBool(u"Ruvo", u"Beep", stored[4] != 0);
    if (!first.save())
        std::abort();
    const QByteArray written = fileBytes();

    // The five read back as stored, every other value as it was held, and
    // writing again gives the same bytes.
    const IniFile second(settingsPath());
    if (second.readInteger(u"ruvo", u"TOP", 0) != stored[0] || second.readInteger(u"Ruvo", u"Left", 0) != stored[1]
        || second.readInteger(u"Ruvo", u"Regler", 0) != stored[2]
        || second.readBool(u"Ruvo", u"StayOnTop", stored[3] == 0) != (stored[3] != 0)
        || second.readBool(u"Ruvo", u"Beep", stored[4] == 0) != (stored[4] != 0))
        std::abort();
    const auto names = namesIn(QString::fromUtf8(junk));
    if (valuesOf(second, names) != valuesOf(first, names))
        std::abort();
    if (!second.save() || fileBytes() != written)
        std::abort();
    return 0;
}
