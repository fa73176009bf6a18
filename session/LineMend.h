// Mending the line a replay muted when it could not be restored at the replay's end: the process was killed,
// crashed or logged out, or the sound server was away. The note of what was muted tells what to mend.
#pragma once

#include "Mixer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <string>

namespace ruvo {

class ServerCalls;

// What restoring the noted source came to.
struct NoteRestore {
    enum class Outcome {
        NoNote,      // nothing was noted
        Done,        // restored, or the source is gone; the note is removed
        ServerAway,  // no answer from the server: the note stays
        SetFailed,   // the server did not confirm the unmute: the note stays
    } outcome = Outcome::NoNote;
    std::string unmuted; // the description of the source, when it was muted until then
};

// Unmutes the source noted and removes the note once the server confirms it.
// Waits for the server: call it through ServerCalls.
NoteRestore restoreNotedSource(Mixer &mixer); // on an open mixer
NoteRestore restoreNotedSource();             // opens the mixer itself

// Tries to restore a noted source until it is restored, and tells what it
// unmuted. Its tries go through the mixer's calls, so that a replay's mute,
// made through them too, never comes between a try's look and its unmute.
class LineMend : public QObject {
    Q_OBJECT

public:
    explicit LineMend(ServerCalls &mixerCalls, QObject *parent = nullptr);

    // When a note is left, tries to restore it after `after` and, while the
    // server does not answer, again with pauses that double up to half a
    // minute. `leftBy` ends the message: what left the line muted.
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
};

} // namespace ruvo
