// What Ruvo does, apart from its window: recording into the ring, the replay
// with the input line muted meanwhile, and the state the window, the remote
// interface and the media keys show.
#pragma once

#include "Bass.h"
#include "FileRecording.h"
#include "LineMend.h"
#include "RecordOnSound.h"
#include "Replay.h"
#include "SaveJobs.h"
#include "AudioFormat.h"
#include "SegmentRing.h"
#include "ServerCalls.h"
#include "Settings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace ruvo {

enum class State {
    Waiting,     // neither recording nor replaying
    Recording,   // capture runs
    Unavailable, // a recording has no sound server to capture from and has captured nothing yet
    Interrupted, // a recording has no sound server to capture from any more; what it had is kept
    Playing,     // a replay runs
};
// "waiting", "recording", "unavailable", "interrupted" or "playing": the state as shown and told.
QString stateName(State state);
// Between Start Recording and Stop, whether or not the sound server gives input meanwhile.
bool isRecording(State state);

// Everything runs on the UI thread's event loop but RecordProc; calls that
// may wait for the sound server are made elsewhere (ServerCalls) and answer
// later. While one is under way the session is busy: it takes no command, and
// what drives it (the window's input, remote commands) waits for idle().
class Session : public QObject {
    Q_OBJECT

public:
    // Opens the audio library and takes what `settings` say; they are the
    // session's from now on, the window changing them through settings().
    explicit Session(Settings settings, QObject *parent = nullptr);
    // Takes the audio library down.
    ~Session() override;

    SegmentRing Ring;      // the last seconds of input, a WAV image a second
    HRECORD RecordChannel = 0;
    QTimer *Timer;         // the segment timer: on only while recording
    Replay Replayer;       // PlayStreams; its stop() ends a replay early
    SaveJobs *Saves;       // what the ring holds, saved to files; their results wait while a replay runs
    FileRecording *ToFile; // File → Record to file: the ring and the live input after it, while recording
    RecordOnSound *OnSound; // Options → Record on sound: a file for each sound, while recording

    Settings &settings() { return settings_; }
    const Settings &settings() const { return settings_; }
    State state() const { return state_; }
    // A replay runs, or the sound server is asked to start or stop a recording.
    bool busy() const { return busy_; }
    // Something was recorded, so that Play again has a ring to play.
    bool recorded() const { return recorded_; }

    // Start Recording: capture goes on behind what the ring holds.
    void record();
    // Stop Recording and Play: recording stops (unless Keep recording goes on
    // through the replay) and the ring is replayed; `seconds`: only its newest.
    void stopAndReplay(std::optional<int32_t> seconds = std::nullopt);
    // Play again: the segments oldest first, the input line muted meanwhile.
    void replay(std::optional<int32_t> seconds = std::nullopt);
    // Replays only the newest `seconds`, stopping a recording first as Stop does.
    void replayLast(int32_t seconds);
    // Ends the replay under way at once, or the one about to start; false when there is none.
    bool stopReplay();
    // Paced by the audio: looks whether capture runs and shows it.
    void TimerTimer();
    // Keeps `seconds` from now on, recording or not.
    void setLength(int32_t seconds);
    // Records from the input the server knows as `source` (empty: the default), at once when recording.
    void setInput(const QString &source);
    // Record to file: on, while recording, starts a file with everything the
    // ring holds, in the format and folder of File → Save; off finishes it.
    // Stopping the recording finishes it too, before the replay.
    void recordToFile(bool on);
    // Record on sound: on, a file for each sound while recording (not during
    // a replay, whose sound a monitor would record), as `options` say.
    void recordOnSound(bool on, const SoundFileOptions &options);
    // Records the sound of the program named `program`, following it from stream to stream, at once when recording.
    void setProgram(const QString &program);

signals:
    void stateChanged(ruvo::State state);
    // A replay starts (the line is muted next, then it plays and the state
    // follows) or has ended (the line restored; the state follows).
    void replayStarting();
    void replayFinished();
    // The session is no longer busy: what waited may go on.
    void idle();
    // Capture was looked at while recording; `capturing`: it runs.
    void captureChecked(bool capturing);
    // The mixer refused ("SetControlDetails Error", "GetLineInfo Error").
    void mixerError(const QString &text);
    // Something to tell in passing ("Unmuted Microphone, left muted by an earlier run").
    void notice(const QString &text);

private:
    void setState(State state);
    void setBusy(bool busy);
    // Shows whether capture runs; true when it does.
    bool checkCapture();
    void stopRecording(bool recordOn);
    void beginReplay();
    void endReplay();
    // Judges the sound captured from now on, when Record on sound is on.
    void listenForSound();
    // Has the audio library record what the settings choose.
    void useInput();

    Settings settings_;
    ServerCalls engineCalls_{"ruvo-engine"};
    ServerCalls mixerCalls_{"ruvo-mixer"};
    LineMend mend_;
    State state_ = State::Waiting;
    bool busy_ = false;
    bool recorded_ = false;
    bool captured_ = false;    // the recording under way has captured, so a stall is an interruption
    bool recordsOn_ = false;   // recording goes on behind the replay under way
    bool replayAsked_ = false; // a replay is under way: muting first, then playing
    bool stopAsked_ = false;   // ended before it began to play
    std::optional<int32_t> replaySeconds_; // the next replay's excerpt; none: the whole ring
};

} // namespace ruvo

// The capture callback: appends each block to the ring's current segment.
BOOL RecordProc(HRECORD Handle, const void *Buffer, DWORD Length, DWORD User);

// Mutes (1) the source line 0x1000 + Line of the first mixer unless it is
// muted already, noting what it muted; unmutes (0) what was noted, so that a
// line the user muted stays muted. A note it cannot restore (the server is
// away) stays for the line mend, or for the next start. Waits for the sound
// server: call it through ServerCalls. Returns the error to show, if any.
QString MuteMixerLine(uint8_t Mute, int32_t Line);
// Whether capture records the source line 0x1000 + Line of the first mixer;
// true too when it captures nothing, as there is then nothing to tell by;
// never while it records a program's sound.
// Waits for the sound server.
bool RecordsMixerLine(int32_t Line);
