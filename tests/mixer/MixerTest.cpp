// Finding and muting input lines on the private sound server through the program's one connection to it, hearing
// of inputs that come and go, and behaving when the server hangs or goes away.
#include "Mixer.h"
#include "MixerUse.h"
#include "Process.h"
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ruvo;
using namespace ruvo::mixer;
using namespace ruvo::test;

// The name of the source with server index `index`, empty when there is none.
std::string sourceName(std::uint32_t index)
{
    // Asks through pactl rather than Mixer, so the tests compare Mixer's answer with a separate
    // view of the server. A line begins with the index and the name, so "3 mic ..." gives "mic"
    // for index 3.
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

// Both test lines start and end unmuted.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::soundServerConfigured()) << "run with PULSE_SERVER set to the private sound server";
        // Clears mutes that an earlier run may have left behind if it ended before its own
        // TearDown.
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
        // A failed ASSERT returns from this helper only, not from the test. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE, or they would go on to dereference an empty line_ or
        // muteSwitch_.
        ASSERT_EQ(mixer_.open(), Mixer::OpenResult::Opened);
        line_ = mixer_.findSourceLine(componentType);
        ASSERT_TRUE(line_);
        muteSwitch_ = mixer_.findMuteSwitch(*line_);
        ASSERT_TRUE(muteSwitch_);
    }

    // GoogleTest builds a new fixture for each test, so no open mixer or found line carries over;
    // the two optionals stay empty until openLine.
    Mixer mixer_;
    std::optional<MixerLine> line_;
    std::optional<MixerMuteSwitch> muteSwitch_;
};

TEST_F(MixerTest, FindsTheFirstSourceOfEachLineType)
{
    // Each number is added to SourceFirst: 2 must lead to linein and 3 to mic. The rest, negative
    // numbers and both ends of the int range included, must find no line.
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
    // pactl prints the new module's index, which the unload below needs. Empty output means that
    // the load failed, and pop_back on an empty string would be undefined.
    ASSERT_FALSE(id.empty());
    id.pop_back(); // the newline
    {
        // With the real line out of the way, the monitor is the tempting match: if the lookup took
        // monitors, it would find this one.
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
    // Each case also names the line that must stay as it was: while linein is muted, mic still has
    // to read "Mute: no", and the other way round.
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
    // Starting from muted tells setting from toggling: a toggle would turn this line to "Mute: no"
    // at the first call. The repeated unmute at the end checks the same from the other side.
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
    // The state changes in both directions behind the mixer's back, so a value remembered from an
    // earlier read would fail. The microphone is read each time as well and must not follow.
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
    // line_ and muteSwitch_ were found before this and now refer to a source that is gone. Using
    // them must fail without spoiling mixer_ for other lines.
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
        const auto started = std::chrono::steady_clock::now();
        // Still true here: the freeze shows only once a request has gone unanswered, which the
        // failed setMute brings about.
        EXPECT_TRUE(mixer_.answering());
        EXPECT_FALSE(mixer_.setMute(*muteSwitch_, true));
        EXPECT_FALSE(mixer_.answering());
        EXPECT_FALSE(mixer_.findMuteSwitch(*line_));
        EXPECT_FALSE(mixer_.muted(*muteSwitch_));
        EXPECT_FALSE(mixer_.findSourceNamed("linein"));
        Mixer another; // a use opened meanwhile on the standing connection
        // Opening may succeed or fail here, and both are accepted; if it succeeds, the list of
        // sources has to be empty.
        if (another.open() == Mixer::OpenResult::Opened) {
            EXPECT_TRUE(another.sources().empty());
        }
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("five calls to a frozen server took %.2f s\n", waited);
        // The limit is for all the calls above together, not for each one.
        EXPECT_LT(waited, 5.0) << "a call waited for the frozen server unboundedly";
    }
    mixer_.close();
    // The server may still carry out the late request once it runs again; the next use works.
    EXPECT_TRUE(muteLine(SourceLine, false));
}

// This program's connections to the server, by their numbers (the server names a client after its program).
std::vector<std::string> ownClients()
{
    std::vector<std::string> clients;
    std::istringstream lines(runCommand("pactl list short clients").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, driver, name;
        // pactl is itself a client while it lists them, and the comparison with this program's
        // name leaves it out.
        if (fields >> index >> driver >> name && name == program_invocation_short_name)
            clients.push_back(index);
    }
    return clients;
}

TEST_F(MixerTest, EveryUseGoesThroughOneConnection)
{
    ASSERT_TRUE(muteLine(SourceLine, true));
    const std::vector<std::string> first = ownClients();
    ASSERT_EQ(first.size(), 1u) << "no connection kept after a use";
    for (int i = 0; i < 20; ++i) {
        // Odd rounds mute and even ones unmute, so the last, 19, leaves linein muted for TearDown
        // to undo.
        EXPECT_TRUE(muteLine(SourceLine, i % 2 != 0));
        Mixer mixer;
        ASSERT_EQ(mixer.open(), Mixer::OpenResult::Opened);
        EXPECT_FALSE(mixer.sources().empty());
    }
    // Compares the numbers and not just how many there are, so a connection dropped and replaced
    // by a new one would show too.
    EXPECT_EQ(ownClients(), first) << "a use made a connection of its own";
}

// The names of the inputs a subscription was told of, and "program — media" of the programs, list by list, and on
// which thread.
class SourcesHeard {
public:
    void operator()(const MixerInputs &inputs)
    {
        // The lists arrive on another thread while the test's thread waits or reads, so each
        // access to the members below takes the lock.
        const std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const MixerSource &source : inputs.sources)
            names.push_back(source.name);
        // A program Alpha playing "First Song" becomes "Alpha — First Song", with " (paused)"
        // added when it is not playing; the tests compare the whole text.
        for (const MixerProgram &program : inputs.programs)
            names.push_back(program.name + " — " + program.media + (program.playing ? "" : " (paused)"));
        lists_.push_back(std::move(names));
        thread_ = std::this_thread::get_id();
        told_.notify_all();
    }

    // Waits until the last list told is as `wanted`.
    bool waitFor(const std::function<bool(const std::vector<std::string> &)> &wanted)
    {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so a list told earlier counts. Having
        // been told nothing is kept apart from having been told an empty list, which matters when
        // the server goes away. Only the latest list is looked at, and after five seconds without
        // a match the result is false.
        return told_.wait_for(lock, std::chrono::seconds(5), [&] { return !lists_.empty() && wanted(lists_.back()); });
    }

    std::size_t lists()
    {
        const std::lock_guard lock(mutex_);
        return lists_.size();
    }

    std::thread::id thread()
    {
        const std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<std::vector<std::string>> lists_;
    std::thread::id thread_;
};

std::function<bool(const std::vector<std::string> &)> listing(const std::string &name, bool listed = true)
{
    // Listed means exactly once, so a duplicate entry fails as well. The name is captured by copy
    // because the predicate outlives the argument it was made from.
    return [=](const std::vector<std::string> &names) { return std::ranges::count(names, name) == (listed ? 1 : 0); };
}

TEST_F(MixerTest, ASubscriberHearsOfInputsComingAndGoingUntilItsSubscriptionEnds)
{
    // Declared before the subscription and so destroyed after it: the subscription holds only a
    // reference, as the mutex makes this class impossible to copy.
    SourcesHeard heard;
    {
        const Mixer::Subscription subscription = Mixer::onInputsChanged(std::ref(heard));
        EXPECT_TRUE(heard.waitFor(listing("linein"))) << "not told the inputs there are";
        {
            SourceUnloaded gone("linein");
            EXPECT_TRUE(heard.waitFor(listing("linein", false))) << "not told of an input gone";
        }
        EXPECT_TRUE(heard.waitFor(listing("linein"))) << "not told of an input come";
        EXPECT_NE(heard.thread(), std::this_thread::get_id());
    }
    const std::size_t told = heard.lists();
    {
        SourceUnloaded gone("mic");
        // That nothing arrives cannot be waited for, so the test allows half a second after the
        // source goes and again after it is back for a stray call to raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(heard.lists(), told) << "told after the subscription ended";
}

TEST_F(MixerTest, ASubscriberHearsOfProgramsPlayingSoundWithWhatTheyPlay)
{
    SourcesHeard heard;
    const Mixer::Subscription subscription = Mixer::onInputsChanged(std::ref(heard));
    ASSERT_TRUE(heard.waitFor(listing("linein")));
    {
        // exec puts pacat in the shell's place, so the process started is the player itself.
        // /dev/zero never ends, which keeps the stream there until the block is left.
        BackgroundProcess player("exec pacat --playback --device=live --property=application.name=Alpha "
                                 "'--property=media.name=First Song' /dev/zero");
        EXPECT_TRUE(heard.waitFor(listing("Alpha — First Song"))) << "not told of a program come";
    }
    EXPECT_TRUE(heard.waitFor(listing("Alpha — First Song", false))) << "not told of a program gone";
}

TEST_F(MixerTest, AfterAServerRestartTheNextUseWorksAndASubscriberHearsOfIt)
{
    SourcesHeard heard;
    const Mixer::Subscription subscription = Mixer::onInputsChanged(std::ref(heard));
    ASSERT_TRUE(heard.waitFor(listing("linein")));
    // Opened before the server is killed, so that muteSwitch_ belongs to the old server when it is
    // used again below.
    ASSERT_NO_FATAL_FAILURE(openLine(SourceLine));
    ASSERT_NO_FATAL_FAILURE(killSoundServer());
    // Met only by an empty list actually told; the wait above has made sure that an earlier list
    // held linein.
    EXPECT_TRUE(heard.waitFor([](const auto &names) { return names.empty(); })) << "not told the inputs went with the server";
    ASSERT_NO_FATAL_FAILURE(startSoundServer());
    EXPECT_TRUE(heard.waitFor(listing("linein"))) << "not told the inputs came back with the server";
    // A use opened before knows nothing of the new server's lines.
    EXPECT_FALSE(mixer_.setMute(*muteSwitch_, true));
    EXPECT_FALSE(mixer_.answering());
    EXPECT_TRUE(muteLine(SourceLine, true));
    EXPECT_EQ(sourceMute("linein"), "Mute: yes\n");
}

} // namespace
