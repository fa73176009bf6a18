// What Ruvo does, apart from its window: recording into the ring, the replay
// with the input line muted meanwhile, and the state the window, the remote
// interface and the media keys show.
#pragma once

#include "Bass.h"
#include "Command.h"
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
#include "Result.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>


// The capture callback: appends each block to the ring's current segment.
BOOL RecordProc(HRECORD Handle, const void *Buffer, DWORD Length, DWORD User);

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
// later. While one is under way, or a replay runs, the session is busy.
//
// One door: whoever asks anything of the session asks through request(),
// which looks the request up in the table (Command.cpp) for the phase the
// session is in, and carries it out, holds it until idle, or refuses it with
// a reason. Its parts are its own: what others show of them, they read.
class Session : public QObject {
    Q_OBJECT

public:
    // Opens the audio library and takes what `settings` say; they are the
    // session's from now on, kept up to date by the requests that change them.
    explicit Session(Settings settings, QObject *parent = nullptr);
    // Takes the audio library down.
    ~Session() override;

    // Carries out `request` as the table says for the present phase. Done
    // also when held (it follows once idle, in turn) or when there is nothing
    // to do; refused with a Refusal as code otherwise.
    Result request(Request request);
    // The most requests held at once while busy; one past it is refused.
    static constexpr std::size_t MostHeld = 32;

    const Settings &settings() const { return settings_; }
    // Settings the session does not read (the window's own), kept with the rest.
    Settings &windowSettings() { return settings_; }
    State state() const { return state_; }
    Phase phase() const;
    // A replay runs, or the sound server is asked to start or stop a recording.
    bool busy() const { return busy_; }
    // A replay is under way, from its start (muting first) to its end.
    bool replaying() const { return replayAsked_; }
    // Something was recorded, so that Play again has a ring to play.
    bool recorded() const { return recorded_; }

    // What the window and the views show.
    const SegmentRing &ring() const { return ring_; }
    const Replay &replayer() const { return replayer_; }
    const QTimer &segmentTimer() const { return *timer_; }
    HRECORD recordChannel() const { return recordChannel_; }
    const PhraseFinder &phrases() const { return phrases_; }
    const Marks &marks() const { return marks_; }
    const FileRecording &fileRecording() const { return *toFile_; }
    const RecordOnSound &soundRecording() const { return *onSound_; }
    // The saves: File → Save and Save As, the drags, the remote's Save.
    SaveJobs &saves() { return *saves_; }
    // Where the part selected was in the ring's stream; empty when none is.
    SegmentRing::Stretch selected() const { return selected_; }
    // Where the audio the replay under way plays lay in the ring's stream.
    SegmentRing::Stretch replayed() const { return replayed_; }
    static constexpr std::chrono::seconds StepBackWithin{3};

    // Brings the phrases and marks up to what the ring holds now (the waveform
    // asks at each frame it draws); true when the phrases changed.
    bool followMoments();
    // Paced by the audio: looks whether capture runs and shows it.
    void TimerTimer();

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
    // A moment was marked.
    void marked();
    // The mixer refused ("SetControlDetails Error", "GetLineInfo Error").
    void mixerError(const QString &text);
    // Something to tell in passing ("Unmuted Microphone, left muted by an earlier run").
    void notice(const QString &text);

private:
    // One for each request; the phase has been checked.
    Result run(const ask::Record &);
    Result run(const ask::StopAndReplay &);
    Result run(const ask::Replay &);
    Result run(const ask::ReplayLast &);
    Result run(const ask::ReplayPhrase &);
    Result run(const ask::ReplayChosenPhrase &);
    Result run(const ask::ReplaySelection &);
    Result run(const ask::Select &);
    Result run(const ask::Mark &);
    Result run(const ask::StopReplay &);
    Result run(const ask::StartFileRecording &);
    Result run(const ask::EndFileRecording &);
    Result run(const ask::RecordOnSound &);
    Result run(const ask::SetLength &);
    Result run(const ask::SetInput &);
    Result run(const ask::SetProgram &);
    Result run(const ask::SetLoop &);
    Result run(const ask::SetKeepRecording &);
    Result run(const ask::SetSpeed &);
    Result run(const ask::SetMixerLine &);

    void setState(State state);
    void setBusy(bool busy);
    // Carries out what was held while busy, in turn, for as long as the session stays idle.
    void runHeld();
    void record();
    // Stop Recording and Play: recording stops (unless Keep recording goes on
    // through the replay) and the ring is replayed; `seconds`: only its newest.
    void stopAndReplay(std::optional<int32_t> seconds = std::nullopt);
    // Play again: the segments oldest first, the input line muted meanwhile.
    void replay(std::optional<int32_t> seconds = std::nullopt);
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

    friend BOOL ::RecordProc(HRECORD, const void *, DWORD, DWORD);
    friend struct SessionTestAccess; // tests feed the ring as capture would

    Settings settings_;
    SegmentRing ring_;      // the last seconds of input, a WAV image a second
    HRECORD recordChannel_ = 0;
    QTimer *timer_;         // the segment timer: on only while recording
    ServerCalls engineCalls_{"ruvo-engine"};
    ServerCalls mixerCalls_{"ruvo-mixer"};
    Replay replayer_;       // its stop() ends a replay early
    SaveJobs *saves_;       // what the ring holds, saved to files; their results wait while a replay runs
    Marks marks_;           // the moments marked while recording, carried by the files saved
    FileRecording *toFile_; // File → Record to file: the ring and the live input after it, while recording
    RecordOnSound *onSound_; // Options → Record on sound: a file for each sound, while recording
    PhraseFinder phrases_;  // the phrases in the ring, followed each second while recording and before a phrase replays
    LineMend mend_;
    std::deque<Request> held_; // asked while busy, carried out once idle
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

