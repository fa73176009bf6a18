// What may be asked of the session, by whoever asks (the window, the tray, the command line, the bus, the
// media keys, the desktop's global keys), and the one table of what each phase of the session does with it.
#pragma once

#include "PhraseFinder.h"
#include "SegmentRing.h"
#include "Settings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>

namespace ruvo {

namespace ask {
struct Record {};            // Start Recording
struct StopAndReplay {};     // Stop Recording and Play
struct Replay {};            // Play again: the ring, or the part selected
struct ReplayLast {          // File → Play the last: the newest seconds, a recording stopped first
    int32_t seconds;
};
struct ReplayPhrase {};      // File → Replay last phrase, or the one before it
struct ReplayChosenPhrase {  // a phrase clicked on the waveform
    PhraseFinder::Phrase phrase;
};
struct ReplaySelection {};   // Enter on the waveform: the part selected
struct Select {              // a part dragged across the waveform; an empty one lets the selection go
    SegmentRing::Stretch part;
};
struct Mark {};              // File → Mark the moment
struct StopReplay {};        // Esc: the replay under way ends at once
struct StartFileRecording {}; // File → Record to file, checked
struct EndFileRecording {};  // and unchecked
struct RecordOnSound {       // Options → Record on sound
    bool on;
    SoundFileOptions options;
};
struct SetLength {           // Options → Length
    int32_t seconds;
};
struct SetInput {            // Options → Input: a server input (empty: the default)
    QString source;
};
struct SetProgram {          // or a program's sound
    QString program;
};
struct SetLoop {             // Options → Loop, Slower, then faster
    bool loop;
    bool slowerThenFaster;
};
struct SetKeepRecording {    // Options → Keep recording
    bool on;
};
struct SetSpeed {            // Options → Replay speed, in percent
    int32_t percent;
};
struct SetMixerLine {        // Options → Mixer: the line muted during a replay
    int32_t line;
};
} // namespace ask

using Request = std::variant<ask::Record, ask::StopAndReplay, ask::Replay, ask::ReplayLast, ask::ReplayPhrase,
                             ask::ReplayChosenPhrase, ask::ReplaySelection, ask::Select, ask::Mark, ask::StopReplay,
                             ask::StartFileRecording, ask::EndFileRecording, ask::RecordOnSound, ask::SetLength,
                             ask::SetInput, ask::SetProgram, ask::SetLoop, ask::SetKeepRecording, ask::SetSpeed,
                             ask::SetMixerLine>;

// How a part of the window asks the session: what the session refuses, the window tells where it tells things.
using Requester = std::function<void(Request)>;

// The session's phase, as far as a request is concerned.
enum class Phase {
    Waiting,   // neither recording nor busy
    Recording, // capture runs (or waits for the server), nothing under way
    Busy,      // a replay runs, or a start or stop waits for the sound server
};

// What a phase does with a request.
enum class Disposition {
    Run,    // carried out now
    Hold,   // carried out once the session is idle, in the order it came
    Skip,   // nothing to do: it is so already (a Start while recording)
    Refuse, // told why not
};

// Why a request was refused: Result::code() of the refusal.
enum class Refusal {
    NotRecording = 1, // "not recording"
    NothingRecorded,  // "nothing has been recorded yet"
    ReplayUnderWay,   // "a replay is under way"
    TooManyWaiting,   // the commands held while busy are at their bound
    NoPhrase,         // "No phrase to replay"
};

// One row of the table: what each phase does, and why it refuses where it does.
struct Rule {
    Disposition waiting, recording, busy;
    Refusal refusal = Refusal::NotRecording;
    Disposition in(Phase phase) const
    {
        return phase == Phase::Waiting ? waiting : phase == Phase::Recording ? recording : busy;
    }
};

// The table (Command.cpp): what each phase does with each request.
Rule ruleOf(const Request &request);
// The text a refusal is told with.
QString refusalText(Refusal refusal);

} // namespace ruvo
