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
    explicit IniFile(QString path);

    // The value as an integer (see integerFromText), or `defaultValue` when the
    // key is missing or its text does not convert.
    int32_t readInteger(QStringView section, QStringView key, int32_t defaultValue) const;
    // Read as an integer with 0 or 1 as default; any non-zero value is true.
    bool readBool(QStringView section, QStringView key, bool defaultValue) const;
    void writeInteger(QStringView section, QStringView key, int32_t value);
    void writeBool(QStringView section, QStringView key, bool value);
    // Removes the key's line, if any; the section stays.
    void deleteKey(QStringView section, QStringView key);

    // Writes the whole file through a temporary file and a rename, so a
    // failure leaves the previous file as it was. False when it failed.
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

    void write(QStringView section, QStringView key, const QString &value);

    QString path_;
    std::vector<Section> sections_;
};

} // namespace ruvo
