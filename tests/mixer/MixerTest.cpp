// Finding and muting input lines on the private sound server, and behaving when there is no server.
#include "Mixer.h"
#include "Process.h"
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ruvo;
using namespace ruvo::mixer;
using ruvo::test::runCommand;
using ruvo::test::ServerPaused;

std::string sourceMute(const std::string &name)
{
    return runCommand("pactl get-source-mute " + name).output;
}

void setSourceMute(const std::string &name, bool mute)
{
    ASSERT_EQ(runCommand("pactl set-source-mute " + name + (mute ? " 1" : " 0")).exitCode, 0);
}

// The name of the source with server index `index`, empty when there is none.
std::string sourceName(std::uint32_t index)
{
    std::istringstream lines(runCommand("pactl list short sources").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::uint32_t id;
        std::string name;
        if (fields >> id >> name && id == index)
            return name;
    }
    return {};
}

// A loaded module: its id, name and arguments.
struct Module {
    std::string id, name, arguments;
};

// The loaded module whose arguments contain `needle`.
Module findModule(const std::string &needle)
{
    std::istringstream lines(runCommand("pactl list short modules").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Module module;
        std::getline(fields, module.id, '\t');
        std::getline(fields, module.name, '\t');
        std::getline(fields, module.arguments, '\t');
        if (module.arguments.find(needle) != std::string::npos)
            return module;
    }
    return {};
}

// `text` as one word for the shell.
std::string shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Unloads the virtual source `name` for the scope, loading it again
// afterwards the same way. PulseAudio makes it with a null source, PipeWire
// with a null sink of the source class.
class SourceUnloaded {
public:
    explicit SourceUnloaded(const std::string &name)
        : module_(findModule("_name=" + name + " "))
    {
        EXPECT_FALSE(module_.id.empty()) << "no module for source " << name;
        EXPECT_EQ(runCommand("pactl unload-module " + module_.id).exitCode, 0);
    }
    ~SourceUnloaded()
    {
        EXPECT_EQ(runCommand("pactl load-module " + module_.name + " " + shellQuoted(module_.arguments) + " >/dev/null").exitCode, 0);
    }

private:
    Module module_;
};

// Sets an environment variable for the scope.
class EnvSet {
public:
    EnvSet(const char *name, const std::string &value)
        : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvSet()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Both test lines start and end unmuted.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::soundServerConfigured()) << "run with PULSE_SERVER set to the private sound server";
        TearDown();
    }
    void TearDown() override
    {
        setSourceMute("linein", false);
        setSourceMute("mic", false);
    }
    // Opens mixer_ and finds the line of `componentType` and its switch.
    void openLine(std::uint32_t componentType)
    {
        ASSERT_EQ(mixer_.open(), Mixer::OpenResult::Opened);
        line_ = mixer_.findSourceLine(componentType);
        ASSERT_TRUE(line_);
        muteSwitch_ = mixer_.findMuteSwitch(*line_);
        ASSERT_TRUE(muteSwitch_);
    }

    Mixer mixer_;
    std::optional<MixerLine> line_;
    std::optional<MixerMuteSwitch> muteSwitch_;
};

// The window's whole use: open, find the line and its switch, set it, close.
bool muteLine(std::uint32_t componentType, bool mute)
{
    Mixer mixer;
    if (mixer.open() != Mixer::OpenResult::Opened)
        return false;
    const auto line = mixer.findSourceLine(componentType);
    const auto muteSwitch = line ? mixer.findMuteSwitch(*line) : std::nullopt;
    return muteSwitch && mixer.setMute(*muteSwitch, mute);
}

TEST_F(MixerTest, FindsTheFirstSourceOfEachLineType)
{
    const struct {
        std::int32_t regler;
        const char *source; // empty: no line
    } cases[] = {
        {2, "linein"}, {3, "mic"}, {99, ""}, {-5, ""}, {0, ""}, {1, ""},
        {4, ""}, {10, ""}, {-4096, ""}, {INT_MAX, ""}, {INT_MIN, ""},
    };
    Mixer mixer;
    ASSERT_EQ(mixer.open(), Mixer::OpenResult::Opened);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.regler);
        const auto line = mixer.findSourceLine(SourceFirst + c.regler);
        EXPECT_EQ(line ? sourceName(line->id) : "", c.source);
    }
}

TEST_F(MixerTest, AMonitorIsNeverALine)
{
    // A sink described as a line out: its monitor's name and description say "line".
    std::string id =
        runCommand("pactl load-module module-null-sink sink_name=lineout sink_properties=device.description=LineOut")
            .output;
    ASSERT_FALSE(id.empty());
    id.pop_back(); // the newline
    {
        SourceUnloaded gone("linein");
        Mixer mixer;
        ASSERT_EQ(mixer.open(), Mixer::OpenResult::Opened);
        const auto line = mixer.findSourceLine(SourceLine);
        EXPECT_FALSE(line) << "found " << sourceName(line->id);
    }
    EXPECT_EQ(runCommand("pactl unload-module " + id).exitCode, 0);
}

TEST_F(MixerTest, MutesAndUnmutesOnlyTheChosenLine)
{
    const struct {
        std::uint32_t type;
        std::string chosen, other;
    } cases[] = {{SourceLine, "linein", "mic"}, {SourceMicrophone, "mic", "linein"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_TRUE(muteLine(c.type, true));
        EXPECT_EQ(sourceMute(c.chosen), "Mute: yes\n");
        EXPECT_EQ(sourceMute(c.other), "Mute: no\n");
        EXPECT_TRUE(muteLine(c.type, false));
        EXPECT_EQ(sourceMute(c.chosen), "Mute: no\n");
    }
}

TEST_F(MixerTest, SettingTheSwitchIgnoresItsFormerState)
{
    setSourceMute("linein", true); // muted by hand
    EXPECT_TRUE(muteLine(SourceLine, true));
    EXPECT_EQ(sourceMute("linein"), "Mute: yes\n");
    EXPECT_TRUE(muteLine(SourceLine, false));
    EXPECT_EQ(sourceMute("linein"), "Mute: no\n");
    EXPECT_TRUE(muteLine(SourceLine, false));
    EXPECT_EQ(sourceMute("linein"), "Mute: no\n");
}

TEST_F(MixerTest, ReadsTheSwitchAsTheServerHasIt)
{
    ASSERT_NO_FATAL_FAILURE(openLine(SourceLine));
    for (const bool state : {true, false, true}) {
        setSourceMute("linein", state); // by another program
        EXPECT_EQ(mixer_.muted(*muteSwitch_), state);
        EXPECT_EQ(mixer_.muted(*mixer_.findMuteSwitch(*mixer_.findSourceLine(SourceMicrophone))), false);
    }
    EXPECT_TRUE(mixer_.answering());
}

TEST_F(MixerTest, FindsASourceByItsNameAndKnowsOneThatIsNotThere)
{
    Mixer mixer;
    ASSERT_EQ(mixer.open(), Mixer::OpenResult::Opened);
    const auto line = mixer.findSourceLine(SourceMicrophone);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name, "mic");
    EXPECT_EQ(line->description, "Microphone");
    const auto named = mixer.findSourceNamed("mic");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->id, line->id);
    EXPECT_EQ(named->description, "Microphone");
    // Any source, not only a line.
    EXPECT_TRUE(mixer.findSourceNamed("live.monitor"));
    EXPECT_FALSE(mixer.findSourceNamed("unplugged"));
    EXPECT_FALSE(mixer.findSourceNamed(""));
    EXPECT_TRUE(mixer.answering()) << "an answer that there is no such source is an answer";
}

TEST_F(MixerTest, ALineRemovedAfterTheLookupFailsToSetAndHasNoSwitch)
{
    ASSERT_NO_FATAL_FAILURE(openLine(SourceLine));
    SourceUnloaded gone("linein");
    EXPECT_FALSE(mixer_.setMute(*muteSwitch_, true));
    EXPECT_FALSE(mixer_.findMuteSwitch(*line_));
    // The device is still usable afterwards.
    const auto mic = mixer_.findSourceLine(SourceMicrophone);
    ASSERT_TRUE(mic);
    EXPECT_EQ(sourceName(mic->id), "mic");
}

TEST_F(MixerTest, AServerThatStopsAnsweringFailsTheSetting)
{
    ASSERT_NO_FATAL_FAILURE(openLine(SourceLine));
    {
        ServerPaused paused;
        EXPECT_TRUE(mixer_.answering());
        EXPECT_FALSE(mixer_.setMute(*muteSwitch_, true));
        EXPECT_FALSE(mixer_.answering());
        EXPECT_FALSE(mixer_.findMuteSwitch(*line_));
        EXPECT_FALSE(mixer_.muted(*muteSwitch_));
        EXPECT_FALSE(mixer_.findSourceNamed("linein"));
    }
    mixer_.close();
    // The server may still carry out the late request once it runs again; the next use works.
    EXPECT_TRUE(muteLine(SourceLine, false));
}

TEST_F(MixerTest, NoServerMeansNoDeviceAndNothingPrinted)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / "ruvo-no-server";
    {
        EnvSet server("PULSE_SERVER", "unix:" + (dir / "native").string());
        ::testing::internal::CaptureStderr();
        Mixer mixer;
        const auto result = mixer.open();
        EXPECT_FALSE(mixer.findSourceLine(SourceLine));
        EXPECT_FALSE(mixer.setMute(MixerMuteSwitch{0}, true));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, Mixer::OpenResult::NoDevice);
    }
    // Once the server is back, the next use works.
    EXPECT_TRUE(muteLine(SourceLine, true));
    EXPECT_EQ(sourceMute("linein"), "Mute: yes\n");
}

TEST_F(MixerTest, AServerThatNeverAnswersCannotBeOpened)
{
    // A socket that takes connections into its queue and never answers them.
    const auto path = std::filesystem::path(::testing::TempDir()) / "ruvo-silent-server";
    std::filesystem::remove(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    {
        EnvSet server("PULSE_SERVER", "unix:" + path.string());
        Mixer mixer;
        EXPECT_EQ(mixer.open(), Mixer::OpenResult::CannotOpen);
    }
    ::close(listener);
    std::filesystem::remove(path);
}

} // namespace
