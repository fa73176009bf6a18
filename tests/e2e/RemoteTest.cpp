// The real program reached from outside: its command line, one instance per session, its D-Bus interface and
// media keys, on a private session bus and the private sound server.
#include "Config.h"
#include "PrivateBus.h"
#include "Process.h"
#include "RemoteControl.h"
#include "Signal.h"
#include "SlowLink.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace ruvo::test;
using namespace std::chrono_literals;

constexpr std::size_t rate = 44100;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Polls until `done` holds (a hang guard of 20 s, not a deadline).
bool eventually(const std::function<bool()> &done)
{
    for (int poll = 0; poll < 400; ++poll) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

PrivateBus bus;

class Remote : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(bus.start()) << "no private session bus"; }
    static void TearDownTestSuite() { bus.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
        // A copy of the program in a directory of its own, where it keeps its settings.
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), QString::fromStdString(program())));
    }

    void TearDown() override
    {
        if (ruvo_) {
            ::kill(ruvo_->pid(), SIGCONT);
            ruvo_->stop();
        }
    }

    std::string path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
    std::string program() const { return path("ruvo"); }

    // Runs the program with `arguments` as a user does, under `environment`
    // changes, and waits for it to end (a hang ends it after 20 s).
    Outcome run(const std::string &arguments, const std::string &environment = "") const
    {
        const auto start = std::chrono::steady_clock::now();
        const auto result = runCommand("env " + environment + " timeout 20 " + program() + " " + arguments + " 2>"
                                       + path("command.err"));
        return {result.exitCode, result.output, readText(path("command.err")),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

    std::string status() const { return run("--status").out; }

    // Polls the status until it reads `wanted`.
    bool waitForStatus(const std::string &wanted) const
    {
        return eventually([&] { return status() == wanted + "\n"; });
    }

    // Starts Ruvo (the first of the session) with `arguments` and waits until it answers.
    void startRuvo(const std::string &arguments = "")
    {
        ruvo_.emplace("exec " + program() + " " + arguments + " 2>" + path("ruvo.err"));
        ASSERT_TRUE(waitForStatus(arguments.empty() ? "waiting" : "recording")) << "Ruvo does not answer";
    }

    // What a Ruvo wrote to its standard error in `file` (the first Ruvo's at first).
    std::string ruvoErrors(const char *file = "ruvo.err") const { return programErrors(path(file)); }

    // The first Ruvo's exit code once it ended by itself (a hang guard of 20 s).
    std::optional<int> ruvoEnds() { return ruvo_->waitFor(20000); }

    // Plays `signal` into the sink whose monitor Ruvo records.
    std::unique_ptr<BackgroundProcess> feed(const Samples &signal) const
    {
        writeRawFile(path("in.raw"), signal);
        auto player = std::make_unique<BackgroundProcess>(
            "exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 " + path("in.raw"));
        std::this_thread::sleep_for(300ms); // the player's stream is up and feeding
        return player;
    }

    // What reaches the default output while `action` runs, and half a second after.
    Samples recordOutput(const std::function<void()> &action) const
    {
        BackgroundProcess recorder("exec parec --device=out.monitor --format=s16le --rate=44100 --channels=2 "
                                   "--latency-msec=20 > " + path("out.raw"));
        std::this_thread::sleep_for(300ms);
        action();
        std::this_thread::sleep_for(500ms);
        recorder.stop();
        return readRawFile(path("out.raw"));
    }

    // Notes each state Ruvo announces from now on, for statesAnnounced(readText(path("states.log"))); none
    // when the bus monitor does not start.
    std::unique_ptr<BackgroundProcess> watchStates() const
    {
        auto monitor = std::make_unique<BackgroundProcess>("exec dbus-monitor \"type='signal',interface='"
                                                           + ruvo::busName().toStdString()
                                                           + "',member='StateChanged'\" > " + path("states.log"));
        // Ready once it has become a monitor, which leaves its name.
        if (!eventually([&] { return readText(path("states.log")).find("member=NameLost") != std::string::npos; }))
            return nullptr;
        return monitor;
    }

    QTemporaryDir dir_{QStringLiteral("/tmp/ruvo-remote-XXXXXX")};
    std::optional<BackgroundProcess> ruvo_;
};

// Where the audible part of `heard` from frame `from` on begins, and how many
// frames from there are `signal` sample for sample; none when nothing there is.
struct Copy {
    std::size_t begin = 0;
    std::size_t frames = 0;
};
std::optional<Copy> excerptFrom(const Samples &heard, const Samples &signal, std::size_t from)
{
    const Samples rest(heard.begin() + long(from * 2), heard.end());
    const auto span = audibleSpan(rest);
    if (!span || span->frames() < 64)
        return std::nullopt;
    const Samples probe(rest.begin() + long(span->begin * 2), rest.begin() + long((span->begin + 64) * 2));
    const auto at = findFrames(signal, probe, 0, 64);
    if (!at)
        return std::nullopt;
    return Copy{from + span->begin, matchingFrames(rest, span->begin, signal, *at)};
}

// How long each client stayed on the bus, in the order they left it, from what
// dbus-monitor printed of the bus's NameOwnerChanged signals.
std::vector<double> secondsOnTheBus(const std::string &log)
{
    static const std::regex signal(R"(^signal time=([0-9.]+) .*member=NameOwnerChanged$)");
    static const std::regex argument(R"re(^\s*string "(.*)"$)re");
    std::istringstream lines(log);
    std::map<std::string, double> joined;
    std::vector<double> stays;
    for (std::string line; std::getline(lines, line);) {
        std::smatch header;
        if (!std::regex_match(line, header, signal))
            continue;
        const std::string stamp = header[1];
        double time = 0;
        std::from_chars(stamp.data(), stamp.data() + stamp.size(), time); // in any locale
        std::string name[3]; // the name, its old owner, its new one
        for (std::string &value : name) {
            std::smatch quoted;
            if (std::getline(lines, line) && std::regex_match(line, quoted, argument))
                value = quoted[1];
        }
        if (name[1].empty() && name[2] == name[0])
            joined[name[0]] = time;
        else if (name[2].empty() && name[1] == name[0] && joined.contains(name[0]))
            stays.push_back(time - joined[name[0]]);
    }
    return stays;
}

// The states a dbus-monitor of StateChanged printed, in order.
std::vector<std::string> statesAnnounced(const std::string &log)
{
    static const std::regex state(R"re(^\s*string "(.*)"$)re");
    std::vector<std::string> states;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch quoted;
        if (line.ends_with("member=StateChanged") && std::getline(lines, line) && std::regex_match(line, quoted, state))
            states.push_back(quoted[1]);
    }
    return states;
}

struct CommandLineCase {
    const char *name;
    const char *arguments;
    int exitCode;
    const char *says; // in what it prints
};

void PrintTo(const CommandLineCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineAnswers : public Remote, public testing::WithParamInterface<CommandLineCase> {};

// Help, version, bad usage, and commands for a Ruvo that cannot be reached:
// answered on a bare console, with neither a display nor a session bus.
TEST_P(CommandLineAnswers, OnABareConsole)
{
    const Outcome result = run(GetParam().arguments,
                           "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS=unix:path="
                               + path("no-bus"));
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_NE((result.out + result.err).find(GetParam().says), std::string::npos) << result.out << result.err;
    if (result.exitCode == 1) { // one clear line, nothing on standard output
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAnswers,
    testing::Values(
        CommandLineCase{"Help", "--help", 0, "--toggle"}, CommandLineCase{"HelpShort", "-h", 0, "--quit"},
        CommandLineCase{"Version", "--version", 0, ruvo::config::version},
        CommandLineCase{"UnknownOption", "--bogus", 2, "Unknown option 'bogus'"},
        CommandLineCase{"TwoCommands", "--toggle --replay", 2, "one command at a time"},
        CommandLineCase{"StrayArgument", "--status now", 2, "Unexpected argument 'now'"},
        CommandLineCase{"ReplayNoNumber", "--replay five", 2, "SECONDS must be a whole number from 1 to 600"},
        CommandLineCase{"ReplayTooMany", "--replay 601", 2, "SECONDS must be a whole number from 1 to 600"},
        CommandLineCase{"ReplayTwoNumbers", "--replay 5 6", 2, "Unexpected argument '6'"},
        CommandLineCase{"StopWithoutBus", "--stop", 1, "no running Ruvo can be reached"},
        CommandLineCase{"StatusWithoutBus", "--status", 1, "no running Ruvo can be reached"},
        CommandLineCase{"ReplayWithoutBus", "--replay", 1, "no running Ruvo can be reached"},
        CommandLineCase{"QuitWithoutBus", "--quit", 1, "no running Ruvo can be reached"}),
    [](const testing::TestParamInfo<CommandLineCase> &info) { return std::string(info.param.name); });

TEST_F(Remote, HelpListsEveryCommand)
{
    const Outcome help = run("--help");
    for (const char *command : {"--toggle", "--record", "--replay", "--replay-phrase", "--stop", "SECONDS", "--record-to-file", "--status", "--quit",
                                "--help", "--version"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST_F(Remote, WithoutASessionBusRuvoRunsAsBefore)
{
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + path("no-bus");
    ruvo_.emplace("exec env " + noBus + " " + program() + " 2>" + path("ruvo.err"));
    EXPECT_FALSE(ruvo_->waitFor(2000)) << "Ruvo ended without a bus";
    EXPECT_EQ(ruvoErrors(), "");
    const Outcome replay = run("--replay", noBus);
    EXPECT_EQ(replay.exitCode, 1);
    EXPECT_NE(replay.err.find("no running Ruvo can be reached"), std::string::npos) << replay.err;
}

TEST_F(Remote, CommandsForNoRunningRuvoSaySoWithOne)
{
    for (const char *command : {"--status", "--replay", "--quit"}) {
        const Outcome result = run(command);
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.err, "ruvo: Ruvo is not running\n") << command;
    }
}

TEST_F(Remote, ASecondStartLeavesTheFirstInChargeAndEndsWithZero)
{
    startRuvo();
    const Outcome second = run("");
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // A second start with a command hands it over: one recorder.
    const Outcome record = run("--record");
    EXPECT_EQ(record.exitCode, 0) << record.err;
    EXPECT_FALSE(ruvo_->waitFor(0)) << "the first Ruvo ended";
    EXPECT_EQ(status(), "recording\n");
    EXPECT_EQ(runCommand("pactl list short source-outputs | wc -l").output, "1\n");
}

TEST_F(Remote, ReplayBeforeAnyRecordingFailsAndSaysWhy)
{
    startRuvo();
    const Outcome replay = run("--replay");
    EXPECT_EQ(replay.exitCode, 1);
    EXPECT_EQ(replay.err, "ruvo: nothing has been recorded yet\n");
    EXPECT_EQ(status(), "waiting\n");
}

TEST_F(Remote, ToggleTwiceReplaysTheRecordingSampleExact)
{
    const Samples signal = makeSignal(rate * 20, 41);
    const auto player = feed(signal);
    startRuvo("--toggle"); // none runs: this one starts Ruvo, recording
    std::this_thread::sleep_for(2500ms);

    Outcome stop;
    const Samples heard = recordOutput([&] { stop = run("--toggle"); });
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(status(), "waiting\n") << "answered before the replay was over";
    const auto copy = excerptFrom(heard, signal, 0);
    ASSERT_TRUE(copy) << "the replay is not the input";
    EXPECT_GT(copy->frames, rate * 2) << "the replay is short of the recording";
    EXPECT_EQ(audibleSpan(heard)->frames(), copy->frames) << "samples were inserted, dropped or changed";
}

TEST_F(Remote, SaveWritesWhatRuvoHoldsToTheFileNamedAndPrintsIt)
{
    startRuvo();
    const Outcome early = run("--save " + path("early.flac"));
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.err, "ruvo: nothing has been recorded yet\n");

    const Samples signal = makeSignal(rate * 20, 44);
    const auto player = feed(signal);
    ASSERT_EQ(run("--record").exitCode, 0);
    std::this_thread::sleep_for(2000ms);
    ASSERT_EQ(run("--toggle").exitCode, 0);

    // A taken name is never replaced: the second save gets a number.
    const std::string wanted = path("kept.wav");
    for (const std::string &written : {wanted, path("kept (2).wav")}) {
        const Outcome save = run("--save '" + wanted + "'");
        EXPECT_EQ(save.exitCode, 0) << save.err;
        EXPECT_EQ(save.out, written + "\n");
        ASSERT_EQ(runCommand("sox '" + written + "' -t raw -e signed -b 16 " + path("saved.raw")).exitCode, 0);
        const Samples saved = readRawFile(path("saved.raw"));
        const auto copy = excerptFrom(saved, signal, 0);
        ASSERT_TRUE(copy) << written << " does not hold the input";
        EXPECT_GT(copy->frames, rate * 3 / 2);
        EXPECT_EQ(audibleSpan(saved)->frames(), copy->frames) << written << " is not the input sample for sample";
    }
    const Outcome unknown = run("--save " + path("kept.txt"));
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("kept.txt"), std::string::npos) << unknown.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("kept.txt"))));
}

TEST_F(Remote, SaveKeepsTheNameAsTypedAndRefusesWhatIsNoFileName)
{
    const auto player = feed(makeSignal(rate * 20, 45));
    startRuvo("--record");
    std::this_thread::sleep_for(1500ms);
    // Numbered only when that very name is taken.
    ASSERT_TRUE(QFile(QString::fromStdString(path("m.wav"))).open(QIODevice::WriteOnly));
    for (const char *written : {"m.WAV", "m (2).WAV"}) {
        const Outcome save = run("--save " + path("m.WAV"));
        EXPECT_EQ(save.exitCode, 0) << save.err;
        EXPECT_EQ(save.out, path(written) + "\n");
    }
    struct Refusal {
        std::string given;
        std::string says;
    };
    const std::string here = dir_.path().toStdString();
    for (const Refusal &refused : {Refusal{path(".wav"), "ruvo: \".wav\" is not a file name"},
                                   Refusal{path("...flac"), "ruvo: \"...flac\" is not a file name"},
                                   Refusal{here + "/sub/", "ruvo: \"" + here + "/sub/\" is a folder, not a file name"},
                                   Refusal{here, "ruvo: \"" + here + "\" is a folder, not a file name"}}) {
        const Outcome save = run("--save '" + refused.given + "'");
        EXPECT_EQ(save.exitCode, 1) << refused.given;
        EXPECT_EQ(save.err.rfind(refused.says, 0), 0u) << save.err;
    }
    QStringList left = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^(m|\\.|sub)"))).join(u'|').toStdString(),
              "m (2).WAV|m.WAV|m.wav");
}

// A disk that fills within a file's last bytes, which MP3 writes as the file closes.
TEST_F(Remote, ASaveCutShortFailsWithTheSystemsReasonAndLeavesNothing)
{
    const auto player = feed(makeSignal(rate * 20, 46));
    // SIGXFSZ ignored, as the size limit below would otherwise end Ruvo.
    ruvo_.emplace("trap '' XFSZ; exec " + program() + " --record 2>" + path("ruvo.err"));
    ASSERT_TRUE(waitForStatus("recording"));
    std::this_thread::sleep_for(2000ms);
    ASSERT_EQ(run("--toggle").exitCode, 0);
    ASSERT_TRUE(waitForStatus("waiting"));
    const Outcome whole = run("--save " + path("whole.mp3"));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto size = std::filesystem::file_size(path("whole.mp3"));

    // The same ring again, on a disk one byte short of it.
    ASSERT_EQ(runCommand("prlimit --pid " + std::to_string(ruvo_->pid()) + " --fsize=" + std::to_string(size - 1) + ":")
                  .exitCode,
              0);
    const Outcome cut = run("--save " + path("cut.mp3"));
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "ruvo: \"" + path("cut.mp3") + "\" could not be saved: File too large\n");
    QStringList left = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.filter(QStringLiteral("mp3")).join(u'|').toStdString(), "whole.mp3");
}

// Saves and a quit held behind a replay are carried out one right after the
// other: the quit comes while the saves still encode, whatever their speed.
TEST_F(Remote, SavesAndAQuitInQuickSuccessionEachGetTheirTrueAnswer)
{
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nLength=600\r\n";
    const Samples signal = makeSignal(rate * 40, 48);
    const auto player = feed(signal);
    startRuvo("--record");
    std::this_thread::sleep_for(20s); // an MP3 of it takes a while to encode

    BackgroundProcess replay("exec " + program() + " --replay 3");
    ASSERT_TRUE(waitForStatus("playing"));
    const std::string wav = path("kept.wav"), mp3 = path("kept.mp3");
    BackgroundProcess saveWav("exec " + program() + " --save " + wav + " >" + path("wav.out"));
    std::this_thread::sleep_for(300ms);
    BackgroundProcess saveMp3("exec " + program() + " --save " + mp3 + " >" + path("mp3.out"));
    std::this_thread::sleep_for(300ms);
    BackgroundProcess quit("exec " + program() + " --quit");
    EXPECT_EQ(quit.waitFor(20000), 0);
    // Answered once the window has gone, before the MP3 is complete: the name is free by then.
    EXPECT_FALSE(saveMp3.waitFor(0)) << "the quit waited for the MP3";
    const Outcome gone = run("--status");
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "ruvo: Ruvo is not running\n");
    // A start now is the new Ruvo, not a command for the one that ends.
    BackgroundProcess next("exec " + program() + " 2>" + path("next.err"));
    EXPECT_TRUE(waitForStatus("waiting")) << "the new start does not answer";

    EXPECT_EQ(replay.waitFor(20000), 0);
    EXPECT_EQ(saveWav.waitFor(20000), 0);
    EXPECT_EQ(saveMp3.waitFor(20000), 0);
    EXPECT_EQ(readText(path("wav.out")), wav + "\n");
    EXPECT_EQ(readText(path("mp3.out")), mp3 + "\n");
    EXPECT_EQ(ruvoEnds(), 0);
    EXPECT_EQ(ruvoErrors(), "");
    EXPECT_FALSE(next.waitFor(0)) << "the new Ruvo ended with the old one";
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_EQ(run("--quit").exitCode, 0);
    EXPECT_EQ(next.waitFor(20000), 0);
    EXPECT_EQ(ruvoErrors("next.err"), "");

    // Both hold the same moment, the MP3 whole once its answer came.
    ASSERT_EQ(runCommand("sox " + wav + " -t raw -e signed -b 16 " + path("wav.raw")).exitCode, 0);
    ASSERT_EQ(runCommand("mpg123 -q -s " + mp3 + " >" + path("mp3.raw")).exitCode, 0);
    const Samples kept = readRawFile(path("wav.raw"));
    const auto copy = excerptFrom(kept, signal, 0);
    ASSERT_TRUE(copy) << "the WAV does not hold the input";
    EXPECT_GT(copy->frames, rate * 15);
    EXPECT_NEAR(double(readRawFile(path("mp3.raw")).size()), double(kept.size()), 2.0 * 1152 * 2)
        << "the MP3 is not the whole moment";
}

TEST_F(Remote, CommandsSentDuringAReplayAreCarriedOutAfterItInOrder)
{
    const Samples signal = makeSignal(rate * 20, 43);
    const auto player = feed(signal);
    startRuvo("--record");
    std::this_thread::sleep_for(2000ms);

    std::vector<std::string> statuses;
    std::optional<int> replayExit, quitExit, stopExit;
    const Samples heard = recordOutput([&] {
        BackgroundProcess stop("exec " + program() + " --toggle");
        ASSERT_TRUE(waitForStatus("playing"));
        BackgroundProcess replay("exec " + program() + " --replay");
        std::this_thread::sleep_for(300ms);
        BackgroundProcess quit("exec " + program() + " --quit");
        std::this_thread::sleep_for(300ms);
        statuses.push_back(status()); // still the first replay
        stopExit = stop.waitFor(20000);
        replayExit = replay.waitFor(20000);
        quitExit = quit.waitFor(20000);
    });
    EXPECT_EQ(stopExit, 0);
    EXPECT_EQ(replayExit, 0);
    EXPECT_EQ(quitExit, 0);
    EXPECT_EQ(statuses, std::vector<std::string>{"playing\n"});
    EXPECT_EQ(ruvoEnds(), 0) << "the quit held behind the replays was not carried out";

    // Two whole replays of the same ring one after the other: a replay inside
    // the first would have mixed into it.
    const auto first = excerptFrom(heard, signal, 0);
    ASSERT_TRUE(first) << "the first replay is not the input";
    const auto second = excerptFrom(heard, signal, first->begin + first->frames);
    ASSERT_TRUE(second) << "no second replay after the first";
    EXPECT_GT(first->frames, rate * 3 / 2);
    EXPECT_EQ(second->frames, first->frames) << "the replays differ";
    EXPECT_EQ(audibleSpan(heard)->end, second->begin + second->frames) << "more was heard after the second replay";
}

TEST_F(Remote, ReplayWithSecondsPlaysJustTheNewestSampleExact)
{
    const Samples signal = makeSignal(rate * 20, 45);
    const auto player = feed(signal);
    startRuvo("--record");
    std::this_thread::sleep_for(3500ms);

    Outcome replay;
    const Samples heard = recordOutput([&] { replay = run("--replay 2"); });
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(status(), "waiting\n");
    const auto copy = excerptFrom(heard, signal, 0);
    ASSERT_TRUE(copy) << "the replay is not the input";
    EXPECT_EQ(copy->frames, rate * 2);
    EXPECT_EQ(audibleSpan(heard)->frames(), copy->frames) << "more than the newest two seconds was heard";

    const auto outOfRange = runCommand("busctl --user call " + ruvo::busName().toStdString() + " "
                                       + ruvo::objectPath().toStdString() + " " + ruvo::busName().toStdString()
                                       + " ReplayLast u 0 2>&1");
    EXPECT_NE(outOfRange.exitCode, 0);
    EXPECT_NE(outOfRange.output.find("seconds must be from 1 to 600"), std::string::npos) << outOfRange.output;
}

TEST_F(Remote, ReplayPhraseFromTheCommandLineThenTheBusStepsBackAPhrase)
{
    // Two bursts, each followed by silence longer than a phrase's gap.
    const Samples first = makeSignal(rate, 46), second = makeSignal(rate * 3 / 4, 47);
    Samples signal(rate * 2, 0);
    for (const Samples *burst : {&first, &second}) {
        signal.insert(signal.end(), burst->begin(), burst->end());
        signal.resize(signal.size() + rate * 2, 0);
    }
    const auto player = feed(signal);
    startRuvo("--record");
    std::this_thread::sleep_for(std::chrono::milliseconds(signal.size() / 2 * 1000 / rate));

    Outcome replay;
    const Samples newest = recordOutput([&] { replay = run("--replay-phrase"); });
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(status(), "waiting\n");
    const auto copy = excerptFrom(newest, second, 0);
    ASSERT_TRUE(copy) << "the replay is not the second burst";
    EXPECT_EQ(copy->frames, second.size() / 2);
    EXPECT_EQ(audibleSpan(newest)->frames(), copy->frames);

    const Samples before = recordOutput([&] {
        EXPECT_EQ(runCommand("busctl --user call " + ruvo::busName().toStdString() + " " + ruvo::objectPath().toStdString()
                             + " " + ruvo::busName().toStdString() + " ReplayPhrase").exitCode,
                  0);
    });
    const auto earlier = excerptFrom(before, first, 0);
    ASSERT_TRUE(earlier) << "the second replay is not the phrase before";
    EXPECT_EQ(earlier->frames, first.size() / 2);
    EXPECT_EQ(audibleSpan(before)->frames(), earlier->frames);
}

// With nothing but silence recorded there is no phrase: the command line says so and fails, and the recording
// stops for nothing.
TEST_F(Remote, ReplayPhraseWithNoPhraseFailsSayingSo)
{
    startRuvo("--record");
    ASSERT_TRUE(waitForStatus("recording"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const Outcome replay = run("--replay-phrase");
    EXPECT_EQ(replay.exitCode, 1);
    EXPECT_NE(replay.err.find("No phrase to replay"), std::string::npos) << replay.err;
    EXPECT_EQ(status(), "recording\n");
}

TEST_F(Remote, MarkOnTheBusMarksOnlyWhileRecording)
{
    startRuvo();
    const std::string call = "busctl --user call " + ruvo::busName().toStdString() + " "
                             + ruvo::objectPath().toStdString() + " " + ruvo::busName().toStdString() + " Mark 2>&1";
    const auto waiting = runCommand(call);
    EXPECT_NE(waiting.exitCode, 0);
    EXPECT_NE(waiting.output.find("a moment is marked only while Ruvo records"), std::string::npos) << waiting.output;
    ASSERT_EQ(run("--record").exitCode, 0);
    const auto recording = runCommand(call);
    EXPECT_EQ(recording.exitCode, 0) << recording.output;
}

TEST_F(Remote, StopEndsAReplayAtOnceAndUnmutes)
{
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nMediaKeys=1\r\n";
    const auto player = feed(makeSignal(rate * 30, 46));
    startRuvo("--record");
    const double answeredAtOnce = run("--status").seconds;
    std::this_thread::sleep_for(5000ms);
    struct Stopper {
        std::string command;
        bool answersOnceOver; // else at once, as media keys expect, and the replay ends right after
    };
    // The first stop ends the replay of the recording, the second one Play again's.
    for (const Stopper &stopper : {Stopper{program() + " --stop", true}, Stopper{"playerctl --player=ruvo stop", false}}) {
        SCOPED_TRACE(stopper.command);
        BackgroundProcess replay("exec " + program() + " --replay");
        ASSERT_TRUE(waitForStatus("playing"));
        std::this_thread::sleep_for(300ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runCommand("timeout 20 " + stopper.command).exitCode, 0);
        if (!stopper.answersOnceOver) {
            EXPECT_TRUE(waitForStatus("waiting"));
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took - answeredAtOnce, 1.5) << "the replay of five seconds ran on";
        EXPECT_EQ(status(), "waiting\n");
        EXPECT_EQ(runCommand("pactl get-source-mute linein").output, "Mute: no\n");
        EXPECT_EQ(replay.waitFor(20000), 0);
    }
}

TEST_F(Remote, StatusTellsEachState)
{
    startRuvo();
    EXPECT_EQ(status(), "waiting\n");
    ASSERT_EQ(run("--record").exitCode, 0);
    EXPECT_EQ(status(), "recording\n");
    std::this_thread::sleep_for(1500ms);
    BackgroundProcess stop("exec " + program() + " --toggle");
    EXPECT_TRUE(waitForStatus("playing"));
    EXPECT_EQ(stop.waitFor(20000), 0);
    EXPECT_EQ(status(), "waiting\n");
}

// A sound server of the test's own in `dir`, not yet started, stopped by the end of the test.
class LateServer {
public:
    explicit LateServer(std::string dir)
        : dir_(std::move(dir)), script_(std::string(RUVO_SOURCE_DIR) + "/scripts/sound-server.sh")
    {
    }
    ~LateServer() { runCommand(script_ + " stop " + dir_); }
    LateServer(const LateServer &) = delete;
    LateServer &operator=(const LateServer &) = delete;

    bool start() const { return runCommand(script_ + " start " + dir_ + " >/dev/null").exitCode == 0; }
    // The environment that points a client at it.
    std::string environment() const { return "PULSE_SERVER=unix:" + dir_ + "/native PULSE_COOKIE=" + dir_ + "/cookie"; }

private:
    std::string dir_;
    std::string script_;
};

TEST_F(Remote, ARecordingWithoutASoundServerSaysSoEverywhereAndStartsWhenOneAnswers)
{
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nMediaKeys=1\r\n";
    const LateServer server(path("sound"));
    ruvo_.emplace("exec env " + server.environment() + " " + program() + " 2>" + path("ruvo.err"));
    ASSERT_TRUE(waitForStatus("waiting")) << "Ruvo does not answer";
    const auto busState = [] {
        return runCommand("busctl --user get-property " + ruvo::busName().toStdString() + " "
                          + ruvo::objectPath().toStdString() + " " + ruvo::busName().toStdString() + " State")
            .output;
    };
    const auto playerStatus = [] { return runCommand("playerctl --player=ruvo status 2>&1").output; };

    const Outcome record = run("--record");
    EXPECT_EQ(record.exitCode, 1) << "a recording that records nothing is reported as done";
    EXPECT_EQ(record.err, "ruvo: not recording: the sound server gives no input; Ruvo records as soon as it does\n");
    EXPECT_EQ(status(), "unavailable\n");
    EXPECT_EQ(busState(), "s \"unavailable\"\n");
    EXPECT_EQ(playerStatus(), "Paused\n");

    ASSERT_TRUE(server.start());
    const Samples signal = makeSignal(rate * 20, 47);
    writeRawFile(path("in.raw"), signal);
    const BackgroundProcess player("exec env " + server.environment()
                                   + " pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                                   + path("in.raw"));
    EXPECT_TRUE(waitForStatus("recording")) << "recording did not start once the server answered";
    EXPECT_EQ(busState(), "s \"recording\"\n");
    EXPECT_EQ(playerStatus(), "Playing\n");
    const Outcome again = run("--record");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::this_thread::sleep_for(2500ms);

    // What came from the server is in what Ruvo holds.
    const Outcome save = run("--save " + path("kept.wav"));
    ASSERT_EQ(save.exitCode, 0) << save.err;
    ASSERT_EQ(runCommand("sox " + path("kept.wav") + " -t raw -e signed -b 16 " + path("saved.raw")).exitCode, 0);
    const Samples saved = readRawFile(path("saved.raw"));
    const auto copy = excerptFrom(saved, signal, 0);
    ASSERT_TRUE(copy) << "Ruvo holds nothing of the input";
    EXPECT_GT(copy->frames, rate);
    EXPECT_EQ(audibleSpan(saved)->frames(), copy->frames) << "what Ruvo holds is not the input sample for sample";
    EXPECT_EQ(run("--quit").exitCode, 0);
    EXPECT_EQ(ruvoEnds(), 0);
    EXPECT_EQ(ruvoErrors(), "");
}

TEST_F(Remote, QuitSavesTheSettingsAndEndsWithZero)
{
    startRuvo();
    const Outcome quit = run("--quit");
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    // Answered once Ruvo has ended its work: the settings are there already.
    EXPECT_EQ(readText(path("Ruvo.ini")), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
    EXPECT_EQ(ruvoEnds(), 0);
    EXPECT_EQ(ruvoErrors(), "");
}

struct EarlyCommand {
    const char *method;
    bool ends; // Ruvo ends; else a replay follows, as Keep recording is on
};

void PrintTo(const EarlyCommand &c, std::ostream *os)
{
    *os << c.method;
}

class SentAsRuvoStarts : public Remote, public testing::WithParamInterface<EarlyCommand> {};

// With Keep recording on, Ruvo's start waits for the sound server while its name is on the bus already:
// a command sent the moment the name appears is carried out once Ruvo can, and answered, every time.
TEST_P(SentAsRuvoStarts, ACommandIsCarriedOutAndAnswered)
{
    const SlowLink link(dir_.path().toStdString(), 40ms);
    ASSERT_TRUE(link.open());
    const std::string name = ruvo::busName().toStdString(), object = ruvo::objectPath().toStdString();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nKeepRecording=1\r\n";
        const auto states = watchStates();
        ASSERT_TRUE(states) << "the bus monitor did not start";
        BackgroundProcess client("exec sh -c 'gdbus wait --session --timeout 20 " + name + " && exec busctl --user call "
                                 + name + " " + object + " " + name + " " + GetParam().method + "' > " + path("client.out")
                                 + " 2>&1");
        ruvo_.emplace("exec env " + link.environment() + " " + program() + " 2>" + path("ruvo.err"));
        const std::optional<int> answered = client.waitFor(20000);
        EXPECT_EQ(answered, 0) << readText(path("client.out"));
        if (GetParam().ends) {
            EXPECT_EQ(ruvoEnds(), 0) << "the command was not carried out";
        } else {
            const std::vector<std::string> announced = statesAnnounced(readText(path("states.log")));
            EXPECT_NE(std::ranges::find(announced, "playing"), announced.end()) << "the command was not carried out";
            EXPECT_EQ(run("--quit").exitCode, 0);
            EXPECT_EQ(ruvoEnds(), 0);
        }
        EXPECT_EQ(ruvoErrors(), "");
        if (HasFailure())
            return; // one round tells
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SentAsRuvoStarts,
                         testing::Values(EarlyCommand{"Toggle", false}, EarlyCommand{"Quit", true}),
                         [](const auto &info) { return std::string(info.param.method); });

TEST_F(Remote, AFrozenRuvoFailsEachCommandWithinTwoSecondsAndGetsNone)
{
    startRuvo();
    // Each command's wait is timed on the bus, from its connecting to its
    // leaving: the program's own start-up before it reaches the bus varies
    // by a second under a sanitizer on a loaded machine.
    BackgroundProcess monitor("exec dbus-monitor \"type='signal',sender='org.freedesktop.DBus',"
                              "member='NameOwnerChanged'\" > " + path("bus.log"));
    ASSERT_TRUE(eventually([&] { return readText(path("bus.log")).find("member=NameLost") != std::string::npos; }))
        << "the bus monitor did not start";
    ::kill(ruvo_->pid(), SIGSTOP);
    const std::vector<const char *> commands{"--status", "--toggle", "--record", "--replay", "--quit", ""};
    for (const char *command : commands) {
        const Outcome result = run(command);
        EXPECT_EQ(result.exitCode, 1) << "'" << command << "'";
        EXPECT_EQ(result.err, "ruvo: the running Ruvo does not answer\n") << "'" << command << "'";
    }
    std::vector<double> waits;
    eventually([&] { return (waits = secondsOnTheBus(readText(path("bus.log")))).size() >= commands.size(); });
    monitor.stop();
    ASSERT_EQ(waits.size(), commands.size()) << readText(path("bus.log"));
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_LT(waits[i], 2.0) << "'" << commands[i] << "' waited too long";
    ::kill(ruvo_->pid(), SIGCONT);
    std::this_thread::sleep_for(500ms); // whatever reached it would be carried out now
    EXPECT_EQ(status(), "waiting\n");
    EXPECT_FALSE(ruvo_->waitFor(0)) << "a command that failed was carried out after all";
}

// Record to file from outside: `ruvo --record-to-file` and the bus method RecordToFile toggle it.
TEST_F(Remote, RecordToFileFromTheCommandLineAndTheBusTogglesAFileOfTheRingAndWhatFollows)
{
    const std::string files = path("files");
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nLength=3\r\nSaveFormat=wav\r\nSaveFolder=" << files << "\r\n";
    startRuvo();
    const Outcome early = run("--record-to-file");
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.err, "ruvo: not recording: a file is recorded only while Ruvo records\n");

    const Samples signal = makeSignal(rate * 30, 49);
    const auto player = feed(signal);
    ASSERT_EQ(run("--record").exitCode, 0);
    std::this_thread::sleep_for(4000ms); // the ring full
    const std::string name = ruvo::busName().toStdString(), object = ruvo::objectPath().toStdString();
    const CommandResult on = runCommand("busctl --user call " + name + " " + object + " " + name + " RecordToFile");
    ASSERT_EQ(on.exitCode, 0) << on.output;
    std::this_thread::sleep_for(3000ms);
    const auto entries = [&] {
        QStringList names = QDir(QString::fromStdString(files)).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    };
    ASSERT_EQ(entries().size(), 1);
    EXPECT_TRUE(entries()[0].endsWith(QStringLiteral(".wav.part"))) << entries()[0].toStdString();
    const Outcome off = run("--record-to-file");
    EXPECT_EQ(off.exitCode, 0) << off.err;
    ASSERT_TRUE(eventually([&] { return entries().size() == 1 && entries()[0].endsWith(QStringLiteral(".wav")); }))
        << entries().join(u' ').toStdString();
    EXPECT_EQ(status(), "recording\n");

    // What the ring held (two seconds and what the segment being filled held), then the three that followed:
    // the input, unbroken.
    const Samples saved = decodeByOthers(files + '/' + entries()[0].toStdString(), "wav", path("saved.raw"));
    const auto copy = excerptFrom(saved, signal, 0);
    ASSERT_TRUE(copy) << "the file does not hold the input";
    EXPECT_GT(copy->frames, rate * 49 / 10);
    EXPECT_EQ(audibleSpan(saved)->frames(), copy->frames) << "the file is not the input sample for sample";
}

class RecordToFileKilled : public Remote, public testing::WithParamInterface<const char *> {};

// A crash (SIGKILL) while a file is written leaves it under its working name, and it plays up to the last flush.
TEST_P(RecordToFileKilled, LeavesAFileThatPlaysUpToTheLastFlush)
{
    const std::string format = GetParam(), files = path("files");
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nLength=3\r\nSaveFormat=" << format << "\r\nSaveFolder=" << files
                                    << "\r\n";
    const Samples signal = makeSignal(rate * 30, 50);
    const auto player = feed(signal);
    startRuvo("--record");
    std::this_thread::sleep_for(4000ms); // the ring full
    ASSERT_EQ(run("--record-to-file").exitCode, 0);
    std::this_thread::sleep_for(3500ms);
    ::kill(ruvo_->pid(), SIGKILL);
    ruvo_->waitFor(5000);

    const QStringList left = QDir(QString::fromStdString(files)).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_TRUE(left[0].endsWith(QString::fromStdString('.' + format + ".part"))) << left[0].toStdString();
    const Samples played = decodeByOthers(files + '/' + left[0].toStdString(), format, path("played.raw"));
    const auto copy = excerptFrom(played, signal, 0);
    ASSERT_TRUE(copy) << "the file left does not play the input";
    // The two seconds and more held and the three and a half after, but for at most the second since the last
    // flush.
    EXPECT_GT(copy->frames, rate * 9 / 2) << "less plays than was flushed";
    EXPECT_EQ(audibleSpan(played)->frames(), copy->frames) << "what plays is not the input sample for sample";
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordToFileKilled, testing::Values("wav", "flac"));

TEST_F(Remote, TheInterfaceIsDocumentedAndAnnouncesEachState)
{
    startRuvo();
    const std::string object = ruvo::objectPath().toStdString(), name = ruvo::busName().toStdString();
    const std::string xml
        = runCommand("busctl --user introspect --xml-interface " + name + " " + object).output;
    for (const char *member :
         {"Activate", "Toggle", "Record", "Replay", "ReplayLast", "ReplayPhrase", "Mark", "Stop", "Save", "RecordToFile", "Quit", "State",
          "StateChanged"}) {
        const std::regex documented(std::string("name=\"") + member
                                    + "\"[^>]*>\\s*<annotation[^>]*name=\"org.gtk.GDBus.DocString\"");
        EXPECT_TRUE(std::regex_search(xml, documented)) << member << " is not documented:\n" << xml;
    }

    BackgroundProcess monitor("exec gdbus monitor --session --dest " + name + " > " + path("signals"));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(run("--record").exitCode, 0);
    std::this_thread::sleep_for(500ms);
    monitor.stop();
    const std::string announced = readText(path("signals"));
    EXPECT_NE(announced.find(name + ".StateChanged ('recording',)"), std::string::npos) << announced;
    EXPECT_NE(announced.find("PropertiesChanged ('" + name + "', {'State': <'recording'>}"), std::string::npos)
        << announced;
}

// Keep recording on, the microphone muted during each replay, and what Ruvo records.
struct KeptRecording {
    const char *name;
    const char *input; // Ruvo.ini's Input=; empty: the default, live.monitor
    bool goesOn;       // recording goes on through the replay
};

void PrintTo(const KeptRecording &k, std::ostream *os)
{
    *os << k.name;
}

class KeepRecording : public Remote, public testing::WithParamInterface<KeptRecording> {};

TEST_P(KeepRecording, GoesOnThroughAReplayUnlessItRecordsTheMutedLine)
{
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nRegler=3\r\nKeepRecording=1\r\nInput=" << GetParam().input << "\r\n";
    const Samples signal = makeSignal(rate * 30, 48);
    const auto player = feed(signal);
    ruvo_.emplace("exec " + program() + " 2>" + path("ruvo.err"));
    ASSERT_TRUE(waitForStatus("recording")) << "Ruvo does not record at its start";
    // Ruvo's own, not the test's recorder of the output.
    const auto captures = [] {
        return runCommand("pactl list source-outputs | grep -c 'application.name = \"Ruvo\"'").output;
    };
    std::this_thread::sleep_for(2500ms);

    std::string whilePlaying;
    std::optional<int> stopExit;
    const Samples heard = recordOutput([&] {
        BackgroundProcess stop("exec " + program() + " --toggle");
        ASSERT_TRUE(waitForStatus("playing"));
        whilePlaying = captures();
        stopExit = stop.waitFor(20000);
    });
    EXPECT_EQ(whilePlaying, GetParam().goesOn ? "1\n" : "0\n");
    EXPECT_EQ(stopExit, 0);
    EXPECT_EQ(status(), "recording\n");
    EXPECT_EQ(captures(), "1\n") << "after the replay";
    std::this_thread::sleep_for(1000ms);

    const Outcome save = run("--save " + path("kept.wav"));
    ASSERT_EQ(save.exitCode, 0) << save.err;
    ASSERT_EQ(runCommand("sox " + path("kept.wav") + " -t raw -e signed -b 16 " + path("saved.raw")).exitCode, 0);
    const Samples saved = readRawFile(path("saved.raw"));
    if (GetParam().goesOn) {
        const auto replayed = excerptFrom(heard, signal, 0);
        ASSERT_TRUE(replayed) << "the replay is not the input";
        EXPECT_EQ(audibleSpan(heard)->frames(), replayed->frames) << "the replay is not the input sample for sample";
        EXPECT_GT(replayed->frames, rate * 2);
        // Before, during and after the replay, without a break: more than the replay's span.
        const auto copy = excerptFrom(saved, signal, 0);
        ASSERT_TRUE(copy) << "Ruvo holds nothing of the input";
        EXPECT_EQ(audibleSpan(saved)->frames(), copy->frames) << "what Ruvo holds breaks off";
        EXPECT_GT(copy->frames, rate * 6);
    } else {
        EXPECT_FALSE(audibleSpan(saved)) << "the muted microphone was not what Ruvo recorded";
    }
    EXPECT_EQ(run("--quit").exitCode, 0);
    EXPECT_EQ(ruvoEnds(), 0);
    EXPECT_EQ(ruvoErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeepRecording,
                         testing::Values(KeptRecording{"AnotherInput", "", true},
                                         KeptRecording{"TheMutedLine", "mic", false}),
                         [](const auto &info) { return std::string(info.param.name); });

class MediaKeys : public Remote, public testing::WithParamInterface<bool> {};

TEST_P(MediaKeys, PlayerctlDrivesRuvoOnlyWhenTheOptionIsOn)
{
    const bool on = GetParam();
    if (on)
        std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nMediaKeys=1\r\n";
    startRuvo();
    const auto playerctl = [](const std::string &arguments) { return runCommand("playerctl " + arguments + " 2>&1"); };
    EXPECT_EQ(playerctl("--list-all").output, on ? "ruvo\n" : "No players found\n");
    if (!on) {
        EXPECT_NE(playerctl("--player=ruvo play-pause").exitCode, 0);
        EXPECT_EQ(status(), "waiting\n");
        return;
    }
    EXPECT_EQ(playerctl("--player=ruvo metadata --format '{{playerName}} {{title}}'").output, "ruvo waiting\n");
    EXPECT_EQ(playerctl("--player=ruvo status").output, "Stopped\n");
    // Answered at once, as media keys expect, and carried out right after.
    EXPECT_EQ(playerctl("--player=ruvo play-pause").exitCode, 0);
    EXPECT_TRUE(waitForStatus("recording"));
    EXPECT_EQ(playerctl("--player=ruvo status").output, "Playing\n");
    std::this_thread::sleep_for(1500ms);
    // Stop replays.
    EXPECT_EQ(playerctl("--player=ruvo stop").exitCode, 0);
    EXPECT_TRUE(waitForStatus("waiting"));
    EXPECT_EQ(playerctl("--player=ruvo status").output, "Stopped\n");
    // Play replays again.
    BackgroundProcess play("exec playerctl --player=ruvo play");
    EXPECT_TRUE(waitForStatus("playing"));
    EXPECT_EQ(play.waitFor(20000), 0);
    EXPECT_TRUE(waitForStatus("waiting"));
}

INSTANTIATE_TEST_SUITE_P(Option, MediaKeys, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

// Media keys expect an answer at once: Play/Pause is answered as soon as Ruvo takes it, when it starts a
// replay and when it comes during one (slowed, so that it lasts); the one held is carried out after it.
TEST_F(Remote, MediaKeysAreAnsweredAtOnceAndCarriedOutInTurn)
{
    std::ofstream(path("Ruvo.ini")) << "[Ruvo]\r\nMediaKeys=1\r\nReplaySpeed=50\r\n";
    const auto player = feed(makeSignal(rate * 30, 49));
    startRuvo("--record");
    std::this_thread::sleep_for(2500ms);
    const auto states = watchStates();
    ASSERT_TRUE(states) << "the bus monitor did not start";
    for (const char *playPause :
         {"playerctl --player=ruvo play-pause",
          "busctl --user call org.mpris.MediaPlayer2.ruvo /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player PlayPause"}) {
        SCOPED_TRACE(playPause);
        EXPECT_EQ(runCommand(std::string("timeout 30 ") + playPause).exitCode, 0);
        EXPECT_EQ(status(), "playing\n") << "answered only once the replay was over";
    }
    EXPECT_TRUE(waitForStatus("recording")) << "the Play/Pause held was not carried out";
    const std::vector<std::string> expected{"playing", "waiting", "recording"};
    eventually([&] { return statesAnnounced(readText(path("states.log"))) == expected; }); // the monitor has written them
    EXPECT_EQ(statesAnnounced(readText(path("states.log"))), expected);
    EXPECT_EQ(run("--quit").exitCode, 0);
    EXPECT_EQ(ruvoEnds(), 0);
    EXPECT_EQ(ruvoErrors(), "");
}

} // namespace
