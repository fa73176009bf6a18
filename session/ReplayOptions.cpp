// What a listener sets about recording and replay, and how Ruvo.ini keeps it.
#include "ReplayOptions.h"

#include <algorithm>

namespace ruvo {

namespace {
// Used by both read() and write(): with a key's text changed, a value stored under the old one is
// no longer found.
const QString KeepRecordingKey = QStringLiteral("KeepRecording");
const QString LengthKey = QStringLiteral("Length");
const QString SpeedKey = QStringLiteral("ReplaySpeed");
} // namespace

void ReplayOptions::read(const IniFile &ini, QStringView section)
{
    const ReplayOptions defaults;
    keepRecording = ini.readBool(section, KeepRecordingKey, defaults.keepRecording);
    length = ini.readInteger(section, LengthKey, defaults.length);
    if (length < MinLength || length > MaxLength)
        length = defaults.length;
    speed = ini.readInteger(section, SpeedKey, defaults.speed);
    // Only an exact match counts, with no rounding to the nearest: 80 becomes 100, not 75 or 90.
    if (std::ranges::find(ReplaySpeeds, speed) == std::end(ReplaySpeeds))
        speed = defaults.speed;
}

void ReplayOptions::write(IniFile &ini, QStringView section) const
{
    // The same member initializers that read() falls back on, so a value left out here comes back
    // unchanged; a new default also changes what files without the line mean.
    const ReplayOptions defaults;
    ini.writeUnlessDefault(section, KeepRecordingKey, keepRecording, defaults.keepRecording);
    ini.writeUnlessDefault(section, LengthKey, length, defaults.length);
    ini.writeUnlessDefault(section, SpeedKey, speed, defaults.speed);
}

} // namespace ruvo
