// The command line as Ruvo reads it: the request in each line, the help, and what a bad line or a missing Ruvo says.
#include "CommandLine.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace {

using Ask = ruvo::CommandLineRequest::Ask;

// The help and the errors name the program as it was started.
class CommandLineTest : public testing::Test {
protected:
    // Runs once for each suite built on this fixture, Lines included, so each has its own
    // application object and TearDownTestSuite must drop it before the next suite makes another:
    // Qt allows one at a time.
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps references to argc and argv for as long as it
        // lives, well past the end of this function.
        static int argc = 1;
        static char name[] = "ruvo";
        static char *argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app_.reset(); }

    // What the line answers by itself (help, bad usage) on each stream, and its exit code.
    struct Printed {
        int exitCode;
        std::string out;
        std::string err;
    };
    // Ask only after parse() has run on the same `line`, since the answer depends on what parse()
    // found there. Both captures start before answer() and are ended by the two Get calls, so the
    // streams are free again for the next capture.
    static Printed answerOf(const ruvo::CommandLine &line)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = line.answer();
        return {code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    }

    static std::unique_ptr<QCoreApplication> app_;
};
std::unique_ptr<QCoreApplication> CommandLineTest::app_;

struct LineCase {
    const char *name;
    QStringList arguments;         // after the program's name
    std::optional<Ask> ask;        // none: refused
    // Left empty, the request must carry no file name.
    QString file;                  // Save: relative to the working folder unless absolute
    std::optional<int32_t> seconds;
    // Compared only when `ask` is none; accepted lines leave it empty.
    const char *error;             // the refusal's line
};

// googletest finds this by argument lookup and shows the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in testing::Test a second
// time beside the fixture's.
class Lines : public CommandLineTest, public testing::WithParamInterface<LineCase> {};

TEST_P(Lines, AskForWhatTheySayOrAreRefusedWithTheReason)
{
    const LineCase &c = GetParam();
    ruvo::CommandLine line;
    const auto request = line.parse(QStringList{QStringLiteral("ruvo")} + c.arguments);
    if (!c.ask) {
        ASSERT_FALSE(request) << "taken";
        const Printed printed = answerOf(line);
        EXPECT_EQ(printed.exitCode, ruvo::ExitUsage);
        // The whole of standard error is compared, so a second message or a missing hint fails
        // too. For --replay=601 it is "ruvo: SECONDS must be a whole number from 1 to 600." and
        // then the hint on its own line.
        EXPECT_EQ(printed.err, std::string("ruvo: ") + c.error + "\nTry 'ruvo --help'.\n");
        return;
    }
    ASSERT_TRUE(request) << answerOf(line).err;
    EXPECT_EQ(request->ask, *c.ask);
    // With /work as the current folder, kept.wav must come back as /work/kept.wav, while
    // /tmp/kept.wav stays as it is. The empty name is kept apart because absoluteFilePath() would
    // turn it into the folder itself.
    EXPECT_EQ(request->file, c.file.isEmpty() ? QString() : QDir::current().absoluteFilePath(c.file));
    EXPECT_EQ(request->seconds, c.seconds);
}

// The last argument makes each case's name part of its test's name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    testing::Values(
        LineCase{"Nothing", {}, Ask::Start, {}, {}, ""},
        LineCase{"Replay", {"--replay"}, Ask::Replay, {}, {}, ""},
        LineCase{"ReplaySecondsApart", {"--replay", "5"}, Ask::Replay, {}, 5, ""},
        LineCase{"ReplayPhrase", {"--replay-phrase"}, Ask::ReplayPhrase, {}, {}, ""},
        LineCase{"ReplaySecondsAttached", {"--replay=5"}, Ask::Replay, {}, 5, ""},
        LineCase{"SaveFileApart", {"--save", "kept.wav"}, Ask::Save, "kept.wav", {}, ""},
        LineCase{"SaveFileAttached", {"--save=kept.wav"}, Ask::Save, "kept.wav", {}, ""},
        LineCase{"RecordToFile", {"--record-to-file"}, Ask::RecordToFile, {}, {}, ""},
        LineCase{"Background", {"--background"}, Ask::Background, {}, {}, ""},
        LineCase{"BackgroundAndACommand", {"--background", "--record"}, std::nullopt, {}, {}, "Give one command at a time."},
        LineCase{"RecordToFileWithAFile", {"--record-to-file", "kept.wav"}, std::nullopt, {}, {},
                 "Unexpected argument 'kept.wav'."},
        LineCase{"SaveAbsoluteAttached", {"--save=/tmp/kept.wav"}, Ask::Save, "/tmp/kept.wav", {}, ""},
        LineCase{"SaveAttachedLikeAnOption", {"--save=--quit"}, Ask::Save, "--quit", {}, ""},
        LineCase{"SaveAttachedWithADash", {"--save=-kept.wav"}, Ask::Save, "-kept.wav", {}, ""},
        LineCase{"SaveAfterTheEndOfOptions", {"--save", "--", "--quit"}, Ask::Save, "--quit", {}, ""},
        LineCase{"SaveAttachedEmpty", {"--save="}, std::nullopt, {}, {},
                 "FILE is empty: give a file name, or none for File > Save."},
        LineCase{"ReplayAttachedNoNumber", {"--replay=five"}, std::nullopt, {}, {},
                 "SECONDS must be a whole number from 1 to 600."},
        LineCase{"ReplayAttachedTooMany", {"--replay=601"}, std::nullopt, {}, {},
                 "SECONDS must be a whole number from 1 to 600."},
        LineCase{"ReplayAttachedAndApart", {"--replay=5", "6"}, std::nullopt, {}, {}, "Unexpected argument '6'."},
        LineCase{"AttachedToACommandWithout", {"--status=now"}, std::nullopt, {}, {},
                 "Unexpected value after '--status'."},
        LineCase{"AttachedAndAnotherCommand", {"--replay=5", "--quit"}, std::nullopt, {}, {},
                 "Give one command at a time."}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// FILE and SECONDS belong to --save and --replay: the usage line does not offer them to every command.
TEST_F(CommandLineTest, HelpTellsWhichOptionsTakeAValue)
{
    ruvo::CommandLine line;
    // Help yields no request, just as a refusal does; the exit code below tells the two apart.
    ASSERT_FALSE(line.parse({QStringLiteral("ruvo"), QStringLiteral("--help")}));
    const Printed help = answerOf(line);
    EXPECT_EQ(help.exitCode, ruvo::ExitDone);
    std::istringstream lines(help.out);
    std::string usage;
    std::getline(lines, usage);
    EXPECT_EQ(usage, "Usage: ruvo [options]");
    // Each option's description, its continuation lines joined.
    std::map<std::string, std::string> described;
    // The option whose description is being read, or empty between descriptions.
    std::string option;
    for (std::string text; std::getline(lines, text);) {
        // A line such as "  -h, --help  Text" gives the key --help, cut at the first space after
        // the name, and leaves the rest as the start of its description. A line indented by four
        // spaces keeps the current option and adds to it.
        if (text.starts_with("  --") || text.starts_with("  -h") || text.starts_with("  -v")) {
            const std::size_t name = text.find("--");
            option = text.substr(name, text.find(' ', name) - name);
            text = text.substr(text.find(' ', name));
        } else if (!text.starts_with("    ")) {
            // Headings and blank lines end the description, so their text is not credited to the
            // option before them.
            option.clear();
        }
        if (!option.empty())
            described[option] += text.substr(text.find_first_not_of(' ')) + ' ';
    }
    for (const auto &[name, text] : described) {
        // Checked both ways: the value's form must stand under its own option and under no other.
        const bool takesFile = name == "--save", takesSeconds = name == "--replay";
        EXPECT_EQ(text.find("--save FILE (or --save=FILE)") != std::string::npos, takesFile) << name << ": " << text;
        EXPECT_EQ(text.find("--replay SECONDS (or --replay=SECONDS)") != std::string::npos, takesSeconds)
            << name << ": " << text;
    }
    // Without this count, help that the loop above failed to split would pass with nothing
    // checked. Adding or removing an option changes it.
    EXPECT_EQ(described.size(), 12u) << help.out;
}

// Said once, on a session bus where no Ruvo runs.
TEST_F(CommandLineTest, ACommandForNoRunningRuvoSaysItIsNotRunning)
{
    const auto started = ruvo::test::runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    std::istringstream printed(started.output);
    std::string address;
    pid_t pid = -1;
    std::getline(printed, address);
    printed >> pid;
    ASSERT_EQ(started.exitCode, 0);
    // Must hold before the kill() at the end: a pid of 0 or -1 would signal this test's own group
    // or every process it may signal.
    ASSERT_GT(pid, 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    for (const Ask ask : {Ask::Status, Ask::Quit, Ask::Replay}) {
        ruvo::CommandLineRequest request;
        request.ask = ask;
        // Captured afresh for each command, so that each must print the message exactly once by
        // itself.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ruvo::sendToRunning(request), ruvo::ExitFailed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ruvo: Ruvo is not running\n");
    }
    ::kill(pid, SIGTERM);
}

} // namespace
