// Every setting Ruvo keeps, with its default, and how Ruvo.ini holds it.
#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"

#include <QPoint>
#include <QString>

#include <cstdint>

namespace ruvo {

// The replay speeds offered, in percent; at 100 the ring plays as it is.
inline constexpr int32_t ReplaySpeeds[] = {100, 90, 75, 50};

// Options → Record on sound: what starts and ends a file, and what it keeps before the sound.
struct SoundFileOptions {
    int32_t threshold = -40; // dBFS: louder than this is sound, MinThreshold..0
    int32_t before = 2;      // seconds kept before the sound, 0..MaxLength (what the ring holds at most)
    int32_t hang = 2;        // seconds below the threshold that end it, 1..MaxHang
    static constexpr int32_t MinThreshold = -90;
    static constexpr int32_t MaxHang = 60;
    bool operator==(const SoundFileOptions &) const = default;
};

// Section "Ruvo" of Ruvo.ini. The first five keys are always written, so that
// a first start leaves a file of six lines; every later one only when it
// differs from its default, and it is removed when it does not.
struct Settings {
    QPoint position{232, 118}; // Left, Top: where the window's frame stands
    int32_t regler = 2;        // the mixer line muted during a replay (2 = line in, 3 = microphone)
    bool stayOnTop = false;
    bool beep = false;         // a beep as a replay starts and ends
    bool mediaKeys = false;    // the media keys reach Ruvo (MPRIS)
    bool waveform = false;     // the kept seconds and the level shown below the buttons
    bool keepRecording = false; // recording starts with Ruvo and again after each replay
    bool runInBackground = false; // closing the window hides it to the tray, recording on
    bool globalKeys = false;   // Ruvo's keys are bound through the desktop's portal at each start
    int32_t length = SegmentCount; // seconds the ring keeps, MinLength..MaxLength
    int32_t speed = 100;       // replay speed in percent, one of ReplaySpeeds; below 100 the pitch stays
    QString input;             // the sound-server input recorded, by its server name; empty: the default
    QString program;           // or the program whose sound is recorded, by its name; then input is empty
    QString saveFolder;        // where File → Save writes; empty: the default folder
    AudioFormat saveFormat = AudioFormat::Flac;
    bool recordOnSound = false; // a file for each sound while recording
    SoundFileOptions onSound;

    // The file's settings; a missing or unreadable file, and values out of
    // their range (a speed not offered), read as the defaults.
    static Settings read(const QString &path);
    // Writes them into the file, keeping whatever else it holds. A failed
    // write leaves the old file as it was.
    bool write(const QString &path) const;
};

} // namespace ruvo
