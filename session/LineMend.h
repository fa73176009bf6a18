// Mending what a replay silenced when it could not be restored at the replay's end: the process was killed,
// crashed or logged out, the sound server was away, or the input was unplugged. The note of what was changed tells
// what to mend.
#pragma once

#include "Mixer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <string>

namespace ruvo {

class ServerCalls;

// The output a replay moves a program's sound to, so that the user does not hear it live meanwhile; Ruvo loads
// it for the replay.
inline constexpr const char *ReplayHoldSink = "ruvo.replay-hold";

// What restoring the noted changes came to.
struct NoteRestore {
    enum class Outcome {
        NoNote,      // nothing was noted
        Done,        // every change restored, or gone with its stream or its output; the note is removed
        ServerAway,  // no answer from the server: what is left stays noted
        SetFailed,   // the server did not confirm a restore: what is left stays noted
        Missing,     // a noted input, its loopback or its card is not there now: it stays noted until it comes back
    } outcome = Outcome::NoNote;
    std::string unmuted; // what was silenced until then and is heard again ("Microphone"), when anything
};

// Undoes the changes noted, the last made first, and keeps in the note only what is left to undo.
// Waits for the server: call it through ServerCalls.
NoteRestore restoreNotedSource(Mixer &mixer); // on an open mixer
NoteRestore restoreNotedSource();             // opens the mixer itself

// Tries to restore a noted change until it is restored, and tells what it
// unmuted. Its tries go through the mixer's calls, so that a replay's mute,
// made through them too, never comes between a try's look and its unmute.
class LineMend : public QObject {
    Q_OBJECT

public:
    explicit LineMend(ServerCalls &mixerCalls, QObject *parent = nullptr);

    // When a note is left, tries to restore it after `after` and, while the
    // server does not answer or a noted input is missing, again with pauses
    // that double up to half a minute, and whenever the inputs change (an input
    // plugged in again). `leftBy` ends the message: what left the line muted.
    void watch(std::chrono::milliseconds after, const QString &leftBy);

signals:
    // A line the user had not muted was unmuted: "Unmuted Microphone, left muted by …".
    void unmuted(const QString &message);

private:
    void tryNow();

    ServerCalls &calls_;
    QTimer timer_;
    std::chrono::milliseconds pause_{};
    QString leftBy_;
    bool trying_ = false;     // a try is under way
    bool tryAgain_ = false;   // and the inputs changed meanwhile
    Mixer::Subscription inputs_; // while something is left to mend; last, so that it ends first
};

} // namespace ruvo
