// Ruvo on the session bus: the one instance's name, the commands it takes from outside, and its state.
#include "RemoteControl.h"

#include "AudioFormat.h"
#include "Config.h"
#include "RemoteAdaptor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>

#include <utility>

#include <unistd.h>

namespace ruvo {

QString busName()
{
    return QString::fromLatin1(config::appId);
}

QString objectPath()
{
    return QLatin1Char('/') + busName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

void announceProperties(const QString &path, const QString &interface, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

RemoteControl::RemoteControl(QObject *parent) : QObject(parent)
{
    new RemoteAdaptor(this);
}

RemoteControl::~RemoteControl()
{
    if (!serving_)
        return;
    withdraw();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    // A round trip to the bus, so that every answer has left before the process ends.
    bus.interface()->isServiceRegistered(busName());
}

void RemoteControl::withdraw()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Given up before the answers, with a round trip: a Ruvo started once
    // `ruvo --quit` has returned finds the name free.
    if (std::exchange(ownsName_, false))
        bus.unregisterService(busName());
    for (const QDBusMessage &call : std::exchange(quitCalls_, {}))
        bus.send(call.createReply());
}

RemoteControl::Presence RemoteControl::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Presence::NoBus;
    // The object first, so that a call arriving as soon as the name is taken finds it.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors))
        return Presence::AnotherRuns; // the path is taken on our own connection: never for a first instance
    if (!bus.registerService(busName())) {
        bus.unregisterObject(objectPath());
        return Presence::AnotherRuns;
    }
    serving_ = ownsName_ = true;
    return Presence::Serving;
}

void RemoteControl::setState(const QString &state)
{
    if (state == state_)
        return;
    state_ = state;
    recorded_ = recorded_ || state == QLatin1String("recording");
    emit StateChanged(state_);
    if (serving_)
        announceProperties(objectPath(), busName(), {{QStringLiteral("State"), state_}});
    // What the window was busy with (a replay the user started, say) is over.
    busyEnded();
}

void RemoteControl::busyEnded()
{
    // What came meanwhile follows, once the window has returned to the event loop.
    if (!held_.empty() || underWay_)
        QMetaObject::invokeMethod(this, &RemoteControl::carryOutHeld, Qt::QueuedConnection);
}

void RemoteControl::setBusyQuery(std::function<bool()> busy)
{
    busy_ = std::move(busy);
    // What came while Ruvo was starting follows, once the window is wired whole.
    busyEnded();
}

void RemoteControl::submitCall(Command command)
{
    setDelayedReply(true);
    take(command, message());
}

QString RemoteControl::Save(const QString &file)
{
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    // A file is written with Ruvo's rights: only for a caller of the same user.
    const QDBusReply<uint> callerUid = bus.interface()->serviceUid(call.service());
    if (!callerUid.isValid() || callerUid.value() != ::getuid()) {
        bus.send(call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("only Ruvo's own user may save")));
        return {};
    }
    if (!file.isEmpty() && !QDir::isAbsolutePath(file)) {
        bus.send(call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("the file must be an absolute path")));
        return {};
    }
    // Answered by the save itself, once its file is complete.
    hold(
        [this, file, call] {
            const auto answer = [call](const QString &path, const QString &error) {
                QDBusConnection::sessionBus().send(
                    error.isEmpty() ? call.createReply(path)
                                    : call.createErrorReply(busName() + QStringLiteral(".Error.SaveFailed"), error));
            };
            if (save_)
                save_(file, answer);
            else
                answer({}, QStringLiteral("Ruvo has no window to save from"));
            return Answer{};
        },
        {});
    return {};
}

void RemoteControl::take(Command command, const QDBusMessage &call)
{
    // As Esc does, not held behind the replay it is meant to end.
    if (command == Command::Stop && stopReplay_()) {
        hold([] { return Answer{}; }, call);
        return;
    }
    hold([this, command] { return carryOut(command); }, call);
}

void RemoteControl::ReplayLast(uint seconds)
{
    setDelayedReply(true);
    if (seconds < uint(MinLength) || seconds > uint(MaxLength)) {
        connection().send(message().createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("seconds must be from %1 to %2").arg(MinLength).arg(MaxLength)));
        return;
    }
    hold([this, seconds] { return replay(int32_t(seconds)); }, message());
}

void RemoteControl::hold(Action action, const QDBusMessage &call)
{
    if (held_.size() >= MostHeld) {
        if (call.type() == QDBusMessage::MethodCallMessage)
            answerCall(call, {.error = QStringLiteral("Busy"),
                              .errorText = QStringLiteral("Ruvo is busy, and %1 commands wait already").arg(MostHeld)});
        return;
    }
    held_.push_back({std::move(action), call});
    // Not from inside the call that brought it: a caller that is answered at
    // once must not wait for a replay the command starts.
    QMetaObject::invokeMethod(this, &RemoteControl::carryOutHeld, Qt::QueuedConnection);
}

void RemoteControl::carryOutHeld()
{
    if (carryingOut_)
        return;
    carryingOut_ = true;
    if (underWay_ && busy_ && !busy_()) {
        auto [call, answer] = *std::exchange(underWay_, std::nullopt);
        answerCall(call, answer.recording ? recordingAnswer() : answer);
    }
    while (!underWay_ && !held_.empty() && busy_ && !busy_()) {
        const Held next = held_.front();
        held_.pop_front();
        const Answer answer = next.action();
        if (next.call.type() != QDBusMessage::MethodCallMessage)
            continue;
        // Carried out from here on its own (a replay, a start waiting for the sound server): told once it is over.
        if (busy_())
            underWay_.emplace(next.call, answer);
        else
            answerCall(next.call, answer.recording ? recordingAnswer() : answer);
    }
    carryingOut_ = false;
}

void RemoteControl::answerCall(const QDBusMessage &call, const Answer &answer)
{
    if (!answer.error.isEmpty())
        QDBusConnection::sessionBus().send(
            call.createErrorReply(busName() + QStringLiteral(".Error.") + answer.error, answer.errorText));
    else if (answer.atEnd)
        quitCalls_.push_back(call);
    else
        QDBusConnection::sessionBus().send(call.createReply());
}

namespace {
// Between Start Recording and Stop, whether or not the sound server gives input meanwhile.
bool startedRecording(const QString &state)
{
    return state == QLatin1String("recording") || state == QLatin1String("interrupted")
        || state == QLatin1String("unavailable");
}
} // namespace

RemoteControl::Answer RemoteControl::carryOut(Command command)
{
    const bool recording = startedRecording(state_);
    switch (command) {
    case Command::Activate:
        emit activateRequested();
        break;
    case Command::Toggle:
        if (recording)
            return ask(ask::StopAndReplay{});
        if (Answer refused = ask(ask::Record{}); !refused.error.isEmpty())
            return refused;
        return {.recording = true};
    case Command::Record:
        if (Answer refused = ask(ask::Record{}); !refused.error.isEmpty())
            return refused;
        return {.recording = true};
    case Command::Replay:
        return replay(std::nullopt);
    case Command::Stop:
        if (recording)
            return ask(ask::StopAndReplay{});
        break;
    case Command::ReplayPhrase:
        if (!recorded_)
            return nothingRecorded();
        return ask(ask::ReplayPhrase{});
    case Command::RecordToFile:
        if (!recording)
            return {.error = QStringLiteral("NotRecording"),
                    .errorText = QStringLiteral("not recording: a file is recorded only while Ruvo records")};
        emit recordToFileRequested();
        break;
    case Command::Mark:
        if (!recording)
            return {.error = QStringLiteral("NotRecording"),
                    .errorText = QStringLiteral("not recording: a moment is marked only while Ruvo records")};
        emit markRequested();
        break;
    case Command::Quit:
        emit quitRequested();
        return {.error = {}, .errorText = {}, .atEnd = true};
    }
    return {};
}

RemoteControl::Answer RemoteControl::recordingAnswer() const
{
    if (state_ == QLatin1String("recording"))
        return {};
    return {.error = QStringLiteral("NotRecording"),
            .errorText = QStringLiteral("not recording: the sound server gives no input; Ruvo records as soon as it does")};
}

RemoteControl::Answer RemoteControl::nothingRecorded()
{
    return {.error = QStringLiteral("NothingRecorded"), .errorText = QStringLiteral("nothing has been recorded yet")};
}

RemoteControl::Answer RemoteControl::replay(std::optional<int32_t> seconds)
{
    if (!recorded_)
        return nothingRecorded();
    if (seconds)
        return ask(ask::ReplayLast{*seconds});
    if (startedRecording(state_))
        return ask(ask::StopAndReplay{});
    return ask(ask::Replay{});
}

RemoteControl::Answer RemoteControl::ask(Request request)
{
    if (!door_)
        return {.error = QStringLiteral("Busy"), .errorText = QStringLiteral("Ruvo has no window to carry it out")};
    const Result result = door_(std::move(request));
    if (result.ok())
        return {};
    // The error's last name part, as the bus interface tells it.
    switch (Refusal(result.code())) {
    case Refusal::NotRecording:
        return {.error = QStringLiteral("NotRecording"), .errorText = result.text()};
    case Refusal::NothingRecorded:
        return nothingRecorded();
    case Refusal::NoPhrase:
        return {.error = QStringLiteral("NoPhrase"), .errorText = result.text()};
    case Refusal::ReplayUnderWay:
    case Refusal::TooManyWaiting:
        break;
    }
    return {.error = QStringLiteral("Busy"), .errorText = result.text()};
}

} // namespace ruvo
