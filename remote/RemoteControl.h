// Ruvo on the session bus: the one instance's name, the commands it takes from outside, and its state.
#pragma once

#include "Command.h"
#include "Result.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace ruvo {

// What a command from outside asks of the window.
enum class Command {
    Activate, // to the front
    Toggle,   // Start Recording, or Stop Recording and Play
    Record,   // Start Recording unless started
    Replay,   // Stop Recording and Play, or Play again
    Stop,     // end a replay at once; Stop Recording and Play when recording
    ReplayPhrase, // File → Replay last phrase
    Mark,     // mark the present moment, while recording
    RecordToFile, // File → Record to file, on or off, while recording
    Quit,     // File → Exit
};

// The bus name and interface (the application ID) and the object path Ruvo serves.
QString busName();
QString objectPath();

// The standard notice that properties of `interface` at `path` changed.
void announceProperties(const QString &path, const QString &interface, const QVariantMap &changed);

// Commands reach the window through the signals below, one at a time and
// always from the event loop, never from inside the call that brought them.
// Those that arrive while the window is busy (a replay, or a wait for the
// sound server; their loops deliver bus messages too), or before a window
// takes commands at all (Ruvo is starting: its name is taken first, so that a
// second start finds it), are held and carried out once it is free, in the
// order they came. A call of Ruvo's own interface is answered once its command
// has been carried out; callers that expect an answer at once (media keys) are
// answered by their own interface as soon as the command is taken.
class RemoteControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(QString State READ State NOTIFY StateChanged)

public:
    enum class Presence {
        Serving,     // this process owns the name
        AnotherRuns, // a Ruvo already owns it
        NoBus,       // no session bus: Ruvo runs unreachable
    };

    explicit RemoteControl(QObject *parent = nullptr);
    // Withdraws, and sees every answer off before the process ends.
    ~RemoteControl() override;

    // Serves the interface and takes the name, unless another Ruvo has it.
    Presence publish();
    // Gives the name up, so that a Ruvo started from now on is the new one, and
    // answers the Quit calls held: the window has gone, its settings written.
    // Calls taken before are still answered (a save, once its file is complete).
    void withdraw();

    // "waiting", "recording", "interrupted", "unavailable" or "playing", as the window shows it.
    QString State() const { return state_; }
    void setState(const QString &state);
    // Whether the window is busy: inside a replay (from its very start, before
    // it shows "playing") or waiting for the sound server. Set by the window
    // once it takes commands: until then every command is held.
    void setBusyQuery(std::function<bool()> busy);
    // The window is no longer busy, though what it shows has not changed (a
    // wait for the sound server is over): the commands held follow.
    void busyEnded();
    // How the commands that the session carries out reach it: its one door, once the window takes commands.
    using Door = std::function<Result(Request)>;
    void setDoor(Door door) { door_ = std::move(door); }
    // Ends the replay that runs, if one does, at once; true when it did.
    void setReplayStop(std::function<bool()> stop) { stopReplay_ = std::move(stop); }
    // Saves to `file` (empty: as File → Save does) and calls `done` with the
    // path written, or with the reason it was not, once the file is complete.
    using SaveAction =
        std::function<void(const QString &file, std::function<void(const QString &path, const QString &error)> done)>;
    void setSaveAction(SaveAction save) { save_ = std::move(save); }

    // Carries out `command` in its turn; a Stop during a replay ends it at once.
    void submit(Command command) { take(command, {}); }
    // The most commands held at once while Ruvo is busy; one past it is refused (Error.Busy), not held.
    static constexpr std::size_t MostHeld = 32;

    // The bus interface (its description: res/ruvo-remote.xml.in).
    void Activate() { submitCall(Command::Activate); }
    void Toggle() { submitCall(Command::Toggle); }
    void Record() { submitCall(Command::Record); }
    void Replay() { submitCall(Command::Replay); }
    void ReplayLast(uint seconds);
    void Stop() { submitCall(Command::Stop); }
    void ReplayPhrase() { submitCall(Command::ReplayPhrase); }
    void Mark() { submitCall(Command::Mark); }
    void RecordToFile() { submitCall(Command::RecordToFile); }
    QString Save(const QString &file);
    void Quit() { submitCall(Command::Quit); }

signals:
    void StateChanged(const QString &state);

    void activateRequested();
    void recordToFileRequested(); // File → Record to file, toggled
    void markRequested();         // while recording
    void quitRequested();

private:
    // What a command carried out answers: done, or an error.
    struct Answer {
        QString error{};     // the error's last name part ("NothingRecorded"); empty when done
        QString errorText{};
        bool atEnd = false;  // answered as Ruvo ends (a Quit)
        bool recording = false; // a Start Recording: done once capture runs, told when the start is over
    };
    using Action = std::function<Answer()>;
    struct Held {
        Action action;
        QDBusMessage call;
    };

    // A call of the interface: answered once carried out.
    void submitCall(Command command);
    // Takes `command` to be carried out in its turn; answers `call`, when there is one, once it has been.
    void take(Command command, const QDBusMessage &call);
    // Carries out `action` in its turn and answers `call`, when there is one, with what it returns.
    void hold(Action action, const QDBusMessage &call);
    void carryOutHeld();
    void answerCall(const QDBusMessage &call, const Answer &answer);
    Answer carryOut(Command command);
    // After Start Recording: done when capture runs, else an error that says so.
    Answer recordingAnswer() const;
    static Answer nothingRecorded();
    // Stop Recording and Play, or Play again: the whole ring, or its newest `seconds`.
    Answer replay(std::optional<int32_t> seconds);
    // Asks the session through its door: done, or the error it refused with.
    Answer ask(Request request);

    QString state_ = QStringLiteral("waiting");
    bool recorded_ = false; // Play again is offered once something was recorded
    std::function<bool()> busy_; // none until the window takes commands
    std::function<bool()> stopReplay_ = [] { return false; };
    Door door_;
    SaveAction save_;
    std::deque<Held> held_;
    // The call whose command is still under way (a replay, a start): answered once Ruvo is no longer busy.
    std::optional<std::pair<QDBusMessage, Answer>> underWay_;
    bool carryingOut_ = false;
    std::deque<QDBusMessage> quitCalls_; // answered as Ruvo ends
    bool serving_ = false;   // the interface is there for calls
    bool ownsName_ = false;
};

} // namespace ruvo
