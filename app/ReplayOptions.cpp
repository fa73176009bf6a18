// What a listener sets about recording and replay, and how Ruvo.ini keeps it.
#include "ReplayOptions.h"

#include <algorithm>

namespace ruvo {

namespace {
// Loads the options from one section of the ini file, replacing unusable numbers with defaults,
// and saves them so that a missing key stands for the default.
const QString KeepRecordingKey = QStringLiteral("KeepRecording");
const QString LengthKey = QStringLiteral("Length");
const QString SpeedKey = QStringLiteral("ReplaySpeed");

void writeUnlessDefault(IniFile &ini, QStringView section, QStringView key, int32_t value, int32_t defaultValue)
{
    // Deleting matters when an option returns to its default: the old value left in the file would
    // be read back next time.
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
    speed = ini.readInteger(section, SpeedKey, defaults.speed);
    // A speed must equal one of the listed entries; one that merely lies between two of them falls
    // back to the default as well.
    if (std::ranges::find(ReplaySpeeds, speed) == std::end(ReplaySpeeds))
        speed = defaults.speed;
}

void ReplayOptions::write(IniFile &ini, QStringView section) const
{
    const ReplayOptions defaults;
    writeUnlessDefault(ini, section, KeepRecordingKey, keepRecording, defaults.keepRecording);
    writeUnlessDefault(ini, section, LengthKey, length, defaults.length);
    writeUnlessDefault(ini, section, SpeedKey, speed, defaults.speed);
}

} // namespace ruvo
