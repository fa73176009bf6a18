// What a listener sets about recording and replay, and how Ruvo.ini keeps it.
#include "ReplayOptions.h"

namespace ruvo {

namespace {
const QString KeepRecordingKey = QStringLiteral("KeepRecording");
const QString LengthKey = QStringLiteral("Length");

void writeUnlessDefault(IniFile &ini, QStringView section, QStringView key, int32_t value, int32_t defaultValue)
{
    if (value == defaultValue)
        ini.deleteKey(section, key);
    else
        ini.writeInteger(section, key, value);
}
} // namespace

void ReplayOptions::read(const IniFile &ini, QStringView section)
{
    const ReplayOptions defaults;
    keepRecording = ini.readBool(section, KeepRecordingKey, defaults.keepRecording);
    length = ini.readInteger(section, LengthKey, defaults.length);
    if (length < MinLength || length > MaxLength)
        length = defaults.length;
}

void ReplayOptions::write(IniFile &ini, QStringView section) const
{
    const ReplayOptions defaults;
    writeUnlessDefault(ini, section, KeepRecordingKey, keepRecording, defaults.keepRecording);
    writeUnlessDefault(ini, section, LengthKey, length, defaults.length);
}

} // namespace ruvo
