// A settings file of the INI kind, read whole into memory and written back whole.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvo {

// Section and key names match without regard to case. Lines are written with
// CRLF ends and an empty line after every section; sections and keys the
// program does not know are carried over.
class IniFile {
public:
    // Reads the file at `path`; a missing or unreadable file reads as empty.
    // Anything that cannot be a settings file (not a regular file, or larger
    // than MaxSize) reads as empty too and is never replaced.
    explicit IniFile(QString path);

    static constexpr qint64 MaxSize = 1024 * 1024;

    // The value as an integer (see integerFromText), or `defaultValue` when the
    // key is missing or its text does not convert.
    int32_t readInteger(QStringView section, QStringView key, int32_t defaultValue) const;
    // Read as an integer with 0 or 1 as default; any non-zero value is true.
    bool readBool(QStringView section, QStringView key, bool defaultValue) const;
    // The value's text as it stands, or `defaultValue` when the key is missing.
    QString readString(QStringView section, QStringView key, const QString &defaultValue) const;
    void writeInteger(QStringView section, QStringView key, int32_t value);
    void writeBool(QStringView section, QStringView key, bool value);
    void writeString(QStringView section, QStringView key, const QString &value);
    // Takes the key out of its section, if it is there, so that a setting
    // back at its default leaves no line.
    void deleteKey(QStringView section, QStringView key);
    // Writes the value, or takes the key out when it is `defaultValue`: a
    // setting added later leaves no line in a file of defaults.
    void writeUnlessDefault(QStringView section, QStringView key, int32_t value, int32_t defaultValue);
    void writeUnlessDefault(QStringView section, QStringView key, const QString &value, const QString &defaultValue);

    // Writes the whole file through a temporary file and a rename, so a
    // failure leaves the previous file as it was. False when it failed or
    // the file is one to leave alone.
    bool save() const;

private:
    struct Line {
        QString key;
        std::optional<QString> value; // none: a line without "=", kept as it stood
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    // The value of a key, or null when it is missing or has no "=".
    const QString *find(QStringView section, QStringView key) const;
    void write(QStringView section, QStringView key, const QString &value);

    QString path_;
    bool leaveAlone_ = false;
    std::vector<Section> sections_;
};

} // namespace ruvo
