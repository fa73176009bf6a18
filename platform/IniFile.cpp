// A settings file of the INI kind, read whole into memory and written back whole.
#include "IniFile.h"

#include "IntegerText.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvo {

namespace {

// A predicate for std::ranges::find_if: section and key names ignore case.
auto named(QStringView name)
{
    // The lambda holds a view, not a copy, so the text behind `name` must outlive the predicate;
    // the callers here use it up within one statement.
    return [name](QStringView each) { return each.compare(name, Qt::CaseInsensitive) == 0; };
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
    // Opened without waiting, so that a FIFO or a device cannot hold up the
    // start; what it is, is asked of what was opened.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // leaveAlone_ stays false here, so save() may still create a file that was missing.
    if (fd < 0)
        return;
    struct stat status {};
    // No QFile owns the descriptor yet, so this path closes it by hand; from the open() below on,
    // AutoCloseHandle does it on every return.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        leaveAlone_ = true;
        return;
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // One byte past the limit tells a file too large, whatever its size said.
    const QByteArray bytes = file.read(MaxSize + 1);
    // Exactly 1048576 bytes are still accepted; one more and the file counts as too large, so
    // save() will refuse to replace it with a cut-off copy.
    if (bytes.size() > MaxSize) {
        leaveAlone_ = true;
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    for (QStringView raw : QStringView(text).split(u'\n')) {
        // Trimming also takes off the "\r" that save() writes before each "\n". The views point
        // into `text`, so whatever is kept is copied with toString().
        const QStringView line = raw.trimmed();
        // Empty lines and ";" lines are not stored, so they are absent from what save() writes.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // "[ Main ]" gives "Main". A repeated header adds a second section of the same name:
            // save() writes both, but lookups see only the first.
            sections_.push_back({line.sliced(1, line.size() - 2).trimmed().toString(), {}});
            continue;
        }
        if (sections_.empty())
            continue; // lines before the first section belong to none
        // Only the first "=" divides the line: "a=b=c" is key "a" with value "b=c", and "a=" has
        // an empty value, which is not the same as none.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            sections_.back().lines.push_back({line.toString(), std::nullopt});
        else
            sections_.back().lines.push_back({line.first(equals).trimmed().toString(),
                                              line.sliced(equals + 1).trimmed().toString()});
    }
}

const QString *IniFile::find(QStringView section, QStringView key) const
{
    // The first section and the first line that match win; later duplicates are not looked at.
    const auto s = std::ranges::find_if(sections_, named(section), &Section::name);
    if (s == sections_.end())
        return nullptr;
    const auto l = std::ranges::find_if(s->lines, named(key), &Line::key);
    // The pointer leads into sections_, so it holds only until the next write or deletion; the
    // read functions use it at once.
    return l == s->lines.end() || !l->value ? nullptr : &*l->value;
}

int32_t IniFile::readInteger(QStringView section, QStringView key, int32_t defaultValue) const
{
    const QString *value = find(section, key);
    return value ? integerFromText(*value).value_or(defaultValue) : defaultValue;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultValue) const
{
    const QString *value = find(section, key);
    return value ? *value : defaultValue;
}

bool IniFile::readBool(QStringView section, QStringView key, bool defaultValue) const
{
    // Text that is no integer, such as "yes", gives the default, while "2" reads as true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeInteger(QStringView section, QStringView key, int32_t value)
{
    write(section, key, QString::number(value));
}

void IniFile::writeBool(QStringView section, QStringView key, bool value)
{
    write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeString(QStringView section, QStringView key, const QString &value)
{
    write(section, key, value);
}

void IniFile::write(QStringView section, QStringView key, const QString &value)
{
    auto s = std::ranges::find_if(sections_, named(section), &Section::name);
    // insert() returns an iterator to the new section, which stays valid even when the vector had
    // to move its elements.
    if (s == sections_.end())
        s = sections_.insert(sections_.end(), {section.toString(), {}});
    const auto l = std::ranges::find_if(s->lines, named(key), &Line::key);
    // A new key goes to the end of its section. An existing line keeps its place and the spelling
    // of its key, and one that had no "=" gains a value.
    if (l == s->lines.end())
        s->lines.push_back({key.toString(), value});
    else
        l->value = value;
}

void IniFile::deleteKey(QStringView section, QStringView key)
{
    const auto s = std::ranges::find_if(sections_, named(section), &Section::name);
    // Every duplicate of the key in this section goes, or the next one would come to light in
    // find(). Lines without "=" stay, as they hold no value.
    if (s != sections_.end())
        std::erase_if(s->lines, [&](const Line &line) { return line.value && named(key)(line.key); });
}

void IniFile::writeUnlessDefault(QStringView section, QStringView key, int32_t value, int32_t defaultValue)
{
    if (value == defaultValue)
        deleteKey(section, key);
    else
        writeInteger(section, key, value);
}

void IniFile::writeUnlessDefault(QStringView section, QStringView key, const QString &value, const QString &defaultValue)
{
    if (value == defaultValue)
        deleteKey(section, key);
    else
        writeString(section, key, value);
}

bool IniFile::save() const
{
    // What the constructor declined to read must not be overwritten with the nearly empty contents
    // held in memory.
    if (leaveAlone_)
        return false;
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    for (const Section &section : sections_) {
        text += u'[' + section.name + u']' + lineEnd;
        for (const Line &line : section.lines)
            text += (line.value ? line.key + u'=' + *line.value : line.key) + lineEnd;
        text += lineEnd;
    }
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Flushed here because commit() renames even when its own flush fails (a full disk).
    if (file.write(bytes) != bytes.size() || !file.flush())
        file.cancelWriting();
    // After cancelWriting(), commit() drops the temporary file and returns false, so this one
    // return serves both outcomes.
    return file.commit();
}

} // namespace ruvo
