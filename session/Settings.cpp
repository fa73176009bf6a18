// Every setting Ruvo keeps, with its default, and how Ruvo.ini holds it.
#include "Settings.h"

#include "IniFile.h"

#include <algorithm>
#include <utility>

namespace ruvo {

namespace {
// Loads the settings from an ini file and stores them back, with one set of key names shared by
// both directions. Reading starts from a default-constructed Settings and takes each key, falling
// back to that key's default. Writing opens the same file, sets or drops keys, and saves once at
// the end. A new setting needs a key here and a line in both read and write; renaming a key makes
// values already stored under the old name read as defaults.
const QString Section = QStringLiteral("Ruvo");
const QString LeftKey = QStringLiteral("Left");
const QString TopKey = QStringLiteral("Top");
const QString ReglerKey = QStringLiteral("Regler");
const QString StayOnTopKey = QStringLiteral("StayOnTop");
const QString BeepKey = QStringLiteral("Beep");
const QString MediaKeysKey = QStringLiteral("MediaKeys");
const QString WaveformKey = QStringLiteral("Waveform");
const QString KeepRecordingKey = QStringLiteral("KeepRecording");
const QString RunInBackgroundKey = QStringLiteral("RunInBackground");
const QString GlobalKeysKey = QStringLiteral("GlobalKeys");
const QString LengthKey = QStringLiteral("Length");
const QString SpeedKey = QStringLiteral("ReplaySpeed");
const QString InputKey = QStringLiteral("Input");
const QString SaveFolderKey = QStringLiteral("SaveFolder");
const QString SaveFormatKey = QStringLiteral("SaveFormat");
const QString RecordOnSoundKey = QStringLiteral("RecordOnSound");
const QString SoundThresholdKey = QStringLiteral("SoundThreshold");
const QString SoundBeforeKey = QStringLiteral("SoundBefore");
const QString SoundHangKey = QStringLiteral("SoundHang");
// Input= holds a program's name behind this, which no input's name can be
// taken for: PulseAudio allows no colon in a device's name, and PipeWire's
// devices are named alike.
const QString ProgramPrefix = QStringLiteral("program:");

// The format as ini text, in the same spelling that read hands to formatFromSuffix.
QString suffixOf(AudioFormat format)
{
    return QString::fromLatin1(formatSuffix(format));
}
} // namespace

Settings Settings::read(const QString &path)
{
    const IniFile ini(path);
    // The fallbacks come from the member initialisers in the struct, so a default is changed there
    // and nowhere else.
    const Settings defaults;
    // A value out of its range reads as the default.
    const auto inRange = [&](const QString &key, int32_t fallback, int32_t least, int32_t most) {
        // Both bounds are accepted, and a value outside them is replaced, not clamped: SoundHang=0
        // lies below the least of 1 and gives the default 2, not 1.
        const int32_t value = ini.readInteger(Section, key, fallback);
        return value < least || value > most ? fallback : value;
    };
    Settings s;
    s.position = {ini.readInteger(Section, LeftKey, defaults.position.x()),
                  ini.readInteger(Section, TopKey, defaults.position.y())};
    s.regler = ini.readInteger(Section, ReglerKey, defaults.regler);
    s.stayOnTop = ini.readBool(Section, StayOnTopKey, defaults.stayOnTop);
    s.beep = ini.readBool(Section, BeepKey, defaults.beep);
    s.mediaKeys = ini.readBool(Section, MediaKeysKey, defaults.mediaKeys);
    s.waveform = ini.readBool(Section, WaveformKey, defaults.waveform);
    s.keepRecording = ini.readBool(Section, KeepRecordingKey, defaults.keepRecording);
    s.runInBackground = ini.readBool(Section, RunInBackgroundKey, defaults.runInBackground);
    s.globalKeys = ini.readBool(Section, GlobalKeysKey, defaults.globalKeys);
    s.length = inRange(LengthKey, defaults.length, MinLength, MaxLength);
    s.speed = ini.readInteger(Section, SpeedKey, defaults.speed);
    // Speeds are a fixed list, not a range, so 80 becomes 100 although it lies between two offered
    // speeds.
    if (std::ranges::find(ReplaySpeeds, s.speed) == std::end(ReplaySpeeds))
        s.speed = defaults.speed;
    s.input = ini.readString(Section, InputKey, defaults.input);
    // One key holds either choice, and this splits it: "program:player" leaves "player" in
    // program, while the exchange puts input back to its default, so that the two are not both
    // set.
    if (s.input.startsWith(ProgramPrefix))
        s.program = std::exchange(s.input, defaults.input).mid(ProgramPrefix.size());
    s.saveFolder = ini.readString(Section, SaveFolderKey, defaults.saveFolder);
    // Text that names no known format yields no value, and the default format takes its place.
    s.saveFormat = formatFromSuffix(ini.readString(Section, SaveFormatKey, {}).toStdString()).value_or(defaults.saveFormat);
    s.recordOnSound = ini.readBool(Section, RecordOnSoundKey, defaults.recordOnSound);
    // The upper bound is 0 because dBFS counts down from full scale.
    s.onSound.threshold = inRange(SoundThresholdKey, defaults.onSound.threshold, SoundFileOptions::MinThreshold, 0);
    s.onSound.before = inRange(SoundBeforeKey, defaults.onSound.before, 0, MaxLength);
    s.onSound.hang = inRange(SoundHangKey, defaults.onSound.hang, 1, SoundFileOptions::MaxHang);
    return s;
}

bool Settings::write(const QString &path) const
{
    // Opened on the existing file, so that entries not written below survive the save.
    IniFile ini(path);
    const Settings defaults;
    ini.writeInteger(Section, TopKey, position.y());
    ini.writeInteger(Section, LeftKey, position.x());
    ini.writeInteger(Section, ReglerKey, regler);
    ini.writeBool(Section, StayOnTopKey, stayOnTop);
    ini.writeBool(Section, BeepKey, beep);
    // From here on, a key absent from the file means the default, so changing a default in the
    // struct also changes it for users who had kept the old one.
    ini.writeUnlessDefault(Section, MediaKeysKey, mediaKeys, defaults.mediaKeys);
    ini.writeUnlessDefault(Section, WaveformKey, waveform, defaults.waveform);
    ini.writeUnlessDefault(Section, SaveFolderKey, saveFolder, defaults.saveFolder);
    // Both sides are converted to text, so the comparison is between suffixes as the file holds
    // them.
    ini.writeUnlessDefault(Section, SaveFormatKey, suffixOf(saveFormat), suffixOf(defaults.saveFormat));
    // A program takes precedence over an input, and the prefix added here is what read strips
    // again. With neither chosen, the value equals the default and the key goes.
    ini.writeUnlessDefault(Section, InputKey, program.isEmpty() ? input : ProgramPrefix + program, defaults.input);
    ini.writeUnlessDefault(Section, KeepRecordingKey, keepRecording, defaults.keepRecording);
    ini.writeUnlessDefault(Section, LengthKey, length, defaults.length);
    ini.writeUnlessDefault(Section, SpeedKey, speed, defaults.speed);
    ini.writeUnlessDefault(Section, RecordOnSoundKey, recordOnSound, defaults.recordOnSound);
    ini.writeUnlessDefault(Section, SoundThresholdKey, onSound.threshold, defaults.onSound.threshold);
    ini.writeUnlessDefault(Section, SoundBeforeKey, onSound.before, defaults.onSound.before);
    ini.writeUnlessDefault(Section, SoundHangKey, onSound.hang, defaults.onSound.hang);
    ini.writeUnlessDefault(Section, RunInBackgroundKey, runInBackground, defaults.runInBackground);
    ini.writeUnlessDefault(Section, GlobalKeysKey, globalKeys, defaults.globalKeys);
    // The outcome of the save is the only failure reported to the caller.
    return ini.save();
}

} // namespace ruvo
