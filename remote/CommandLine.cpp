// Ruvo's command line: what it asks for, and handing a command to the Ruvo that runs.
#include "CommandLine.h"

#include "AudioFormat.h"
#include "RemoteControl.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace ruvo {

namespace {

using Ask = CommandLineRequest::Ask;

// The command options, and the method of the bus interface each one calls.
struct CommandOption {
    Ask ask;
    const char *name;
    const char *method;
    bool takesValue; // may be followed by one, its own argument or after '=': described with the option
    const char *description;
};
constexpr std::array<CommandOption, 10> CommandOptions{{
    {Ask::Background, "background", nullptr, false,
     "Start Ruvo without showing its window, in the tray (where the desktop has one). Nothing when one runs."},
    {Ask::Toggle, "toggle", "Toggle", false,
     "Start Recording when waiting, Stop Recording and Play when recording. Starts Ruvo when none runs."},
    {Ask::Record, "record", "Record", false, "Start Recording. Starts Ruvo when none runs."},
    {Ask::Replay, "replay", "Replay", true,
     "Stop Recording and Play when recording, Play again otherwise. --replay SECONDS (or --replay=SECONDS): "
     "only the newest SECONDS (1 to 600), as File > Play the last does."},
    {Ask::ReplayPhrase, "replay-phrase", "ReplayPhrase", false,
     "Replay the newest phrase, as File > Replay last phrase does (stopping a recording first); again within a "
     "few seconds of its end, the phrase before it."},
    {Ask::Stop, "stop", "Stop", false, "End a replay at once, as Esc does; Stop Recording and Play when recording."},
    {Ask::Save, "save", "Save", true,
     "Save what Ruvo holds, as File > Save does. --save FILE (or --save=FILE): to FILE (FLAC, WAV, Ogg Opus or "
     "MP3 by its extension). Prints the file written."},
    {Ask::RecordToFile, "record-to-file", "RecordToFile", false,
     "Toggle File > Record to file while Ruvo records: start a file with everything Ruvo holds that goes on with "
     "what it records (format and folder as File > Save), or finish the one being written; Stop finishes it "
     "too. Fails when Ruvo is not recording."},
    {Ask::Status, "status", nullptr, false,
     "Print what Ruvo is doing: waiting, recording or playing; unavailable or interrupted while a recording "
     "gets no input from the sound server."},
    {Ask::Quit, "quit", "Quit", false, "Close Ruvo as File > Exit does."},
}};

// A line with the value of each "--replay=5" or "--save=FILE" taken out, as
// the parser knows no optional values, and those values.
struct AttachedValues {
    QStringList line;
    QStringList values;
};
AttachedValues takeAttachedValues(const QStringList &arguments)
{
    AttachedValues taken;
    const qsizetype end = arguments.indexOf(QStringLiteral("--")); // what follows is taken as it is
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const QString option = argument.section(u'=', 0, 0);
        const bool attached = (end < 0 || i < end) && option.size() < argument.size()
                              && std::ranges::any_of(CommandOptions, [&](const CommandOption &known) {
                                     return known.takesValue && option == QLatin1String("--") + QLatin1String(known.name);
                                 });
        taken.line.append(attached ? option : argument);
        if (attached)
            taken.values.append(argument.mid(option.size() + 1));
    }
    return taken;
}

// How long a running Ruvo may take to answer before it counts as not answering:
// well over what its own work holds its event loop for (the end of a replay waits
// up to a second for the output), and within two seconds of the command.
constexpr int AnswerTimeoutMs = 1500;
constexpr int LivenessIntervalMs = 250;

void printLine(FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
}

int fail(const QString &text)
{
    printLine(stderr, QStringLiteral("ruvo: ") + text);
    return ExitFailed;
}

// A failed call to Ruvo, said in one line.
int failedCall(const QDBusError &error)
{
    // The name has no owner, or its owner has just left.
    if (error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return fail(QStringLiteral("Ruvo is not running"));
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return fail(QStringLiteral("the running Ruvo does not answer"));
    default:
        return fail(error.message());
    }
}

// The queries and commands below go to `ruvo`, the unique name of the Ruvo
// that owned the bus name when the command began: one that is ending gives
// the name up at once and still answers what it took.
QDBusMessage stateQuery(const QString &ruvo)
{
    QDBusMessage query = QDBusMessage::createMethodCall(
        ruvo, objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    query << busName() << QStringLiteral("State");
    return query;
}

// What Ruvo is doing, asked with a bound on the wait; an error when it does not say.
QDBusMessage askState(QDBusConnection bus, const QString &ruvo)
{
    return bus.call(stateQuery(ruvo), QDBus::Block, AnswerTimeoutMs);
}

// Calls `method` with `arguments` and waits for its answer as long as Ruvo
// keeps answering the state query, which it does even during a replay; prints
// the text it answers with, if any. The call itself has no time-out (the
// largest one is libdbus's "never"): a command waits for the replay it starts,
// or is held behind, however long, and a replay of ten minutes at half speed
// lasts twenty.
int callWhileAnswering(QDBusConnection bus, const QString &ruvo, const QString &method, const QVariantList &arguments)
{
    // A frozen Ruvo is handed no command, which it would carry out when it thaws.
    if (const QDBusMessage state = askState(bus, ruvo); state.type() == QDBusMessage::ErrorMessage)
        return failedCall(QDBusError(state));

    QDBusMessage call = QDBusMessage::createMethodCall(ruvo, objectPath(), busName(), method);
    call.setArguments(arguments);
    const QDBusPendingCall command = bus.asyncCall(call, std::numeric_limits<int>::max());
    QEventLoop loop;
    QDBusPendingCallWatcher commandWatcher(command);
    QObject::connect(&commandWatcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);

    std::optional<QDBusError> silence;
    QTimer liveness;
    liveness.setSingleShot(true);
    QObject::connect(&liveness, &QTimer::timeout, &loop, [&] {
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(stateQuery(ruvo), AnswerTimeoutMs), &loop);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &loop, [&, watcher] {
            watcher->deleteLater();
            if (watcher->isError()) {
                silence = watcher->error();
                loop.quit();
            } else {
                liveness.start(LivenessIntervalMs);
            }
        });
    });
    liveness.start(LivenessIntervalMs);
    if (!command.isFinished())
        loop.exec();

    if (!command.isFinished())
        return failedCall(*silence);
    if (command.isError())
        return failedCall(command.error());
    if (const QVariantList answer = command.reply().arguments(); !answer.isEmpty())
        printLine(stdout, answer.constFirst().toString());
    return ExitDone;
}

} // namespace

CommandLine::CommandLine()
{
    parser_.setApplicationDescription(
        QStringLiteral("Hear the last seconds again: as many as Options > Length sets (ten at first, 1 to 600). "
                       "Without a command, starts Ruvo or brings the running one to the front.\n"
                       "Exit status: 0 done, 1 the command failed, 2 bad usage."));
    parser_.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    parser_.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show Ruvo's version.")});
    // FILE and SECONDS are described with the options that take them, so that
    // the usage line does not offer them to every command.
    for (const CommandOption &option : CommandOptions)
        parser_.addOption({QString::fromLatin1(option.name), QString::fromLatin1(option.description)});
}

std::optional<CommandLineRequest> CommandLine::parse(const QStringList &arguments)
{
    const AttachedValues attached = takeAttachedValues(arguments);
    if (!parser_.parse(attached.line)) {
        answer_ = Answer::BadUsage;
        error_ = parser_.errorText();
        return std::nullopt;
    }
    if (parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("version"))) {
        answer_ = parser_.isSet(QStringLiteral("help")) ? Answer::Help : Answer::Version;
        return std::nullopt;
    }
    CommandLineRequest request;
    int commands = 0;
    bool takesValue = false;
    for (const CommandOption &option : CommandOptions) {
        if (parser_.isSet(QString::fromLatin1(option.name))) {
            request.ask = option.ask;
            takesValue = option.takesValue;
            ++commands;
        }
    }
    if (commands > 1) {
        answer_ = Answer::BadUsage;
        error_ = QStringLiteral("Give one command at a time.");
        return std::nullopt;
    }
    // A file only for Save, named as the caller sees it: Ruvo may run elsewhere;
    // a number of seconds only for Replay.
    const QStringList values = attached.values + parser_.positionalArguments();
    if (values.size() > (takesValue ? 1 : 0)) {
        answer_ = Answer::BadUsage;
        error_ = QStringLiteral("Unexpected argument '%1'.").arg(values.constLast());
        return std::nullopt;
    }
    if (values.isEmpty())
        return request;
    if (request.ask == Ask::Save) {
        // An empty name is no file; it would else read as the quick save.
        if (values.constFirst().isEmpty()) {
            answer_ = Answer::BadUsage;
            error_ = QStringLiteral("FILE is empty: give a file name, or none for File > Save.");
            return std::nullopt;
        }
        request.file = QFileInfo(values.constFirst()).absoluteFilePath();
        return request;
    }
    bool number = false;
    request.seconds = values.constFirst().toInt(&number);
    if (!number || *request.seconds < MinLength || *request.seconds > MaxLength) {
        answer_ = Answer::BadUsage;
        error_ = QStringLiteral("SECONDS must be a whole number from %1 to %2.").arg(MinLength).arg(MaxLength);
        return std::nullopt;
    }
    return request;
}

int CommandLine::answer() const
{
    switch (answer_) {
    case Answer::Help:
        std::fputs(qPrintable(parser_.helpText()), stdout);
        return ExitDone;
    case Answer::Version:
        printLine(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion());
        return ExitDone;
    case Answer::BadUsage:
        printLine(stderr, QStringLiteral("ruvo: ") + error_);
        printLine(stderr, QStringLiteral("Try 'ruvo --help'."));
        return ExitUsage;
    }
    return ExitUsage;
}

namespace {

int handOver(QDBusConnection bus, const CommandLineRequest &request)
{
    const Ask ask = request.ask;
    if (!bus.isConnected())
        return fail(QStringLiteral("no running Ruvo can be reached: there is no session bus (%1)")
                        .arg(bus.lastError().message()));
    const QDBusReply<QString> ruvo = bus.interface()->serviceOwner(busName());
    if (!ruvo.isValid())
        return failedCall(ruvo.error());
    if (ask == Ask::Background)
        return ExitDone; // it runs: as it is, shown or not
    if (ask == Ask::Status) {
        const QDBusMessage reply = askState(bus, ruvo);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return failedCall(QDBusError(reply));
        printLine(stdout, qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString());
        return ExitDone;
    }
    if (request.seconds)
        return callWhileAnswering(bus, ruvo, QStringLiteral("ReplayLast"), {uint(*request.seconds)});
    const char *method = "Activate"; // a plain start
    for (const CommandOption &option : CommandOptions)
        if (option.ask == ask)
            method = option.method;
    return callWhileAnswering(bus, ruvo, QString::fromLatin1(method),
                              ask == Ask::Save ? QVariantList{request.file} : QVariantList{});
}

} // namespace

int sendToRunning(const CommandLineRequest &request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const int code = handOver(bus, request);
    // One more round trip through the bus thread: after it, that thread has
    // finished with a call that timed out, which it would otherwise still be
    // clearing up as the process ends (warnings from a type registry gone).
    if (bus.isConnected())
        bus.interface()->isServiceRegistered(busName());
    return code;
}

} // namespace ruvo
