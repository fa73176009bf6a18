// What Ruvo does, apart from its window: recording into the ring, the replay
// with the input line muted meanwhile, and the state the window, the remote
// interface and the media keys show.
#pragma once

#include "Bass.h"
#include "FileRecording.h"
#include "LineMend.h"
#include "Marks.h"
#include "PhraseFinder.h"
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

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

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
    PhraseFinder Phrases;  // the phrases in the ring, followed each second while recording and before a phrase replays
    Marks Marked;          // the moments marked while recording, carried by the files saved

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
    // Replay last phrase: the newest phrase the ring holds, stopping a
    // recording first as Stop does (which ends the phrase under way); asked
    // again within StepBackWithin of that replay's end, the one before it.
    void replayPhrase();
    static constexpr std::chrono::seconds StepBackWithin{3};
    // Replays `phrase` (one clicked on the waveform) as Replay last phrase does
    // its own; Replay last phrase within StepBackWithin of its end steps back from it.
    void replayChosenPhrase(const PhraseFinder::Phrase &phrase);
    // Options → Loop: a phrase replayed plays again and again until Esc, from
    // a copy of its own (recording on does not touch it), the line muted
    // throughout; `slowerThenFaster`: its first loops at 50 and 75 %, then at 100 %.
    void setLoop(bool loop, bool slowerThenFaster);
    // A part of the ring chosen on the waveform (an empty one: none), copied
    // out as it is chosen, so that recording on does not overwrite it: Play
    // again replays it, and Options → Loop repeats it.
    void select(SegmentRing::Stretch part);
    // Where the part selected was in the ring's stream; empty when none is.
    SegmentRing::Stretch selected() const { return selected_; }
    // Replays the selection, stopping a recording first as Stop does.
    void replaySelection();
    // Where the audio the replay under way plays lay in the ring's stream.
    SegmentRing::Stretch replayed() const { return replayed_; }
    // Marks the present moment while recording; false, marking nothing, otherwise.
    bool mark();
    // Ends the replay under way, or the one about to start; false when there is none.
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
    // The stretch a phrase replay plays now; noted, so that the next one may step back from it.
    SegmentRing::Stretch choosePhrase();
    // Stops a recording first, as Stop does, and replays a phrase.
    void beginPhraseReplay();
    // Plays the loop's audio once more.
    void playLoop();
    bool hasSelection() const { return selection_.size() > WaveHeaderSize; }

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
    bool phraseAsked_ = false;             // the next replay is Replay last phrase
    std::optional<PhraseFinder::Phrase> phraseChosen_; // and the phrase it plays, when not the newest
    std::optional<PhraseFinder::Phrase> lastPhrase_; // the phrase replayed last, while it may be stepped back from
    bool phraseReplaying_ = false;
    std::chrono::steady_clock::time_point lastPhraseEnded_;
    bool loop_ = false;
    bool looping_ = false; // the replay under way is a loop
    bool slowerThenFaster_ = false;
    std::vector<std::uint8_t> loopImage_; // the phrase looping, as a WAV image; empty when none loops
    int loops_ = 0;                       // played of it so far
    std::vector<std::uint8_t> selection_; // the part selected, as a WAV image; empty when none is
    SegmentRing::Stretch selected_;
    bool selectionAsked_ = false;         // the next replay plays the selection
    SegmentRing::Stretch replayed_;
};

} // namespace ruvo

// The capture callback: appends each block to the ring's current segment.
BOOL RecordProc(HRECORD Handle, const void *Buffer, DWORD Length, DWORD User);
