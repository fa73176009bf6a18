// Ruvo's command line: what it asks for, and handing a command to the Ruvo that runs.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ruvo {

// Exit codes.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

struct CommandLineRequest {
    enum class Ask { Start, Background, Toggle, Record, Replay, ReplayPhrase, Stop, Save, RecordToFile, Status, Quit };
    Ask ask = Ask::Start;
    QString file; // Save: where to, as an absolute path; empty for the quick save
    std::optional<int32_t> seconds; // Replay: only the newest seconds; none for all

    // Toggle, Record and a plain start (shown, or in the background) start Ruvo when none runs; the others need
    // one running.
    bool mayStart() const
    {
        return ask == Ask::Start || ask == Ask::Background || ask == Ask::Toggle || ask == Ask::Record;
    }
};

class CommandLine {
public:
    CommandLine();

    // The request in `arguments` (the program's name first), or none when the
    // line is answered by itself: help, version, bad usage.
    std::optional<CommandLineRequest> parse(const QStringList &arguments);
    // Prints that answer; the exit code. Needs the application object.
    int answer() const;

private:
    enum class Answer { Help, Version, BadUsage };

    QCommandLineParser parser_;
    Answer answer_ = Answer::BadUsage;
    QString error_;
};

// Hands `request` to the Ruvo that owns the bus name and prints what it says:
// the exit code. Waits for the command's outcome as long as Ruvo keeps
// answering, however long the command takes (a replay it starts or is held
// behind); a Ruvo that stops answering fails it within two seconds. Needs the
// application object.
int sendToRunning(const CommandLineRequest &request);

} // namespace ruvo
