// The mute procedure on the private sound server: what carries the chosen line live is silenced rather than the
// line, only what could be noted is changed, and a note is kept until what it tells of is undone, an input
// unplugged meanwhile included.
#include "LineMend.h"
#include "MixerUse.h"
#include "MuteLine.h"
#include "MuteNote.h"
#include "ServerCalls.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ruvo;
using namespace ruvo::test;

constexpr int LineIn = 2; // Regler: the line in
constexpr int Microphone = 3;

// A playback stream's mute and output, as pactl tells them.
struct StreamState {
    bool muted = false;
    std::string sink; // its index
};

std::optional<StreamState> streamState(const std::string &index)
{
    std::istringstream lines(runCommand("pactl list sink-inputs").output);
    std::optional<StreamState> state;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #")) {
            if (state)
                return state;
            if (line.substr(12) == index)
                state.emplace();
        } else if (state && line.find("Mute: ") != std::string::npos) {
            state->muted = line.find("Mute: yes") != std::string::npos;
        } else if (state && line.find("\tSink: ") != std::string::npos) {
            state->sink = line.substr(line.find("Sink: ") + 6);
        }
    }
    return state;
}

// The index of the playback stream the module `module` owns.
std::string streamOfModule(const std::string &module)
{
    std::istringstream lines(runCommand("pactl list sink-inputs").output);
    std::string index;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #"))
            index = line.substr(12);
        else if (line == "\tOwner Module: " + module)
            return index;
    }
    return {};
}

// A loopback of module-loopback from the source `source` to the output "out", for the scope.
class Loopback {
public:
    explicit Loopback(const std::string &source)
        : module_(trimmed(runCommand("pactl load-module module-loopback source=" + source + " sink=out latency_msec=60").output))
    {
        EXPECT_FALSE(module_.empty()) << "no loopback";
        for (int tries = 0; tries < 200 && stream().empty(); ++tries)
            QTest::qWait(25);
        EXPECT_FALSE(stream().empty()) << "the loopback has no playback stream";
    }
    ~Loopback() { runCommand("pactl unload-module " + module_); }
    Loopback(const Loopback &) = delete;
    Loopback &operator=(const Loopback &) = delete;

    std::string stream() const { return streamOfModule(module_); }
    std::optional<bool> muted() const
    {
        const auto state = streamState(stream());
        return state ? std::optional(state->muted) : std::nullopt;
    }
    void setMuted(bool muted) const
    {
        EXPECT_EQ(runCommand("pactl set-sink-input-mute " + stream() + (muted ? " 1" : " 0")).exitCode, 0);
    }

private:
    static std::string trimmed(std::string text)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    std::string module_;
};

// The note kept where this test looks, in a state and a runtime directory of its own.
class MuteLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run with PULSE_SERVER set to the private sound server";
        ::setenv("XDG_STATE_HOME", QDir(home_.path()).filePath("state").toLocal8Bit().constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", QDir(home_.path()).filePath("run").toLocal8Bit().constData(), 1);
        removeMuteNote();
        setSourceMute("linein", false);
        setSourceMute("mic", false);
    }
    void TearDown() override
    {
        removeMuteNote();
        setSourceMute("linein", false);
        setSourceMute("mic", false);
    }

    QString runtimeNote() const { return QDir(home_.path()).filePath("run/Ruvo/muted-line"); }
    // Makes the directory `dir` a file, where nothing can be written under it.
    void spoil(const char *dir) const
    {
        const QString path = QDir(home_.path()).filePath(QLatin1String(dir));
        QDir(path).removeRecursively();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir home_;
};

TEST_F(MuteLineTest, AReplayMutesWhatCarriesTheLineLiveAndNeverTheLineItself)
{
    const struct {
        const char *name;
        bool loopback;        // the line has a loopback to the output
        bool userMuted;       // which the user muted
        bool sourceMuted;     // during the replay
        bool loopbackMuted;   // during the replay
        const char *notice;   // the first replay's
    } cases[] = {
        {"a loopback", true, false, false, true, "Muted the loopback Line In \u2192 Out"},
        {"a loopback the user muted", true, true, false, true, ""},
        {"no loopback", false, false, true, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Loopback> loopback;
        if (c.loopback) {
            loopback.emplace("linein");
            loopback->setMuted(c.userMuted);
        }
        const Result muted = MuteMixerLine(1, LineIn, {});
        EXPECT_TRUE(muted.ok()) << muted.text().toStdString();
        EXPECT_EQ(muted.text().toStdString(), c.notice);
        EXPECT_EQ(sourceMute("linein"), c.sourceMuted ? "Mute: yes\n" : "Mute: no\n");
        if (loopback) {
            EXPECT_EQ(loopback->muted(), c.loopbackMuted);
        }
        EXPECT_EQ(readMuteNote().has_value(), c.sourceMuted || (c.loopback && !c.userMuted)) << "noted what it did not change";

        EXPECT_TRUE(MuteMixerLine(0, LineIn, {}).ok());
        EXPECT_EQ(sourceMute("linein"), "Mute: no\n");
        if (loopback) {
            EXPECT_EQ(loopback->muted(), c.userMuted) << "not as the user had it";
        }
        EXPECT_FALSE(readMuteNote()) << "a note left after the unmute";
    }
}

TEST_F(MuteLineTest, ALoopbackLeftMutedIsMendedFromTheNoteAndSaysSo)
{
    const Loopback loopback("linein");
    loopback.setMuted(false); // as a server that remembers streams may not make it
    ASSERT_TRUE(MuteMixerLine(1, LineIn, {}).ok());
    ASSERT_EQ(loopback.muted(), true);
    // A kill: nothing but the note is left, and the next start mends from it.
    const NoteRestore restore = restoreNotedSource();
    EXPECT_EQ(restore.outcome, NoteRestore::Outcome::Done);
    EXPECT_EQ(restore.unmuted, "the loopback Line In \u2192 Out");
    EXPECT_EQ(loopback.muted(), false);
    EXPECT_EQ(sourceMute("linein"), "Mute: no\n");
    EXPECT_FALSE(readMuteNote());
}

TEST_F(MuteLineTest, ANoteOfAnEarlierVersionIsStillMended)
{
    QDir().mkpath(QFileInfo(muteNotePath()).path());
    QFile note(muteNotePath());
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("mic"); // all an earlier version wrote: the source's name
    note.close();
    setSourceMute("mic", true);
    const NoteRestore restore = restoreNotedSource();
    EXPECT_EQ(restore.outcome, NoteRestore::Outcome::Done);
    EXPECT_EQ(restore.unmuted, "Microphone");
    EXPECT_EQ(sourceMute("mic"), "Mute: no\n");
    EXPECT_FALSE(readMuteNote());
}

// Only what can be noted is muted: the note goes to the runtime directory when the state directory takes
// nothing, and where neither does, the replay plays unmuted and says why.
TEST_F(MuteLineTest, OnlyWhatCanBeNotedIsMuted)
{
    const struct {
        const char *name;
        std::vector<const char *> spoiled;
        bool muted;
        bool inRuntime;
    } cases[] = {
        {"the state directory", {}, true, false},
        {"the runtime directory", {"state"}, true, true},
        {"nowhere", {"state", "run"}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const char *dir : c.spoiled)
            ASSERT_NO_FATAL_FAILURE(spoil(dir));
        const Result muted = MuteMixerLine(1, Microphone, {});
        EXPECT_EQ(sourceMute("mic"), c.muted ? "Mute: yes\n" : "Mute: no\n") << "muted what no note tells of";
        EXPECT_TRUE(muted.ok()) << "the replay is to play on: " << muted.text().toStdString();
        if (c.muted) {
            EXPECT_EQ(muted.text().toStdString(), "");
            EXPECT_EQ(QFile::exists(runtimeNote()), c.inRuntime);
            EXPECT_EQ(readMuteNote(), std::vector<MuteChange>({{MuteChange::Kind::Source, "mic"}}));
        } else {
            EXPECT_TRUE(muted.text().startsWith("Replayed without muting: no note of what it mutes can be kept in "))
                << muted.text().toStdString();
        }
        EXPECT_TRUE(MuteMixerLine(0, Microphone, {}).ok());
        EXPECT_EQ(sourceMute("mic"), "Mute: no\n");
        EXPECT_FALSE(readMuteNote());
        for (const char *dir : c.spoiled)
            QFile::remove(QDir(home_.path()).filePath(QLatin1String(dir)));
    }
}

// A microphone unplugged while muted keeps its note, and is mended as soon as it is plugged in again.
TEST_F(MuteLineTest, AnInputMissingKeepsItsNoteAndIsMendedWhenItComesBack)
{
    // The server remembers the input's mute across its going, as it does a USB microphone's.
    if (runCommand("pactl load-module module-device-restore >/dev/null 2>&1").exitCode != 0)
        GTEST_SKIP() << "this server does not remember an input's mute";
    ASSERT_TRUE(MuteMixerLine(1, Microphone, {}).ok());
    ASSERT_EQ(sourceMute("mic"), "Mute: yes\n");
    std::optional<SourceUnloaded> unplugged(std::in_place, "mic");
    const NoteRestore restore = restoreNotedSource();
    EXPECT_EQ(restore.outcome, NoteRestore::Outcome::Missing);
    EXPECT_EQ(readMuteNote(), std::vector<MuteChange>({{MuteChange::Kind::Source, "mic"}})) << "the note was dropped";
    ServerCalls calls("mend");
    LineMend mend(calls);
    QSignalSpy told(&mend, &LineMend::unmuted);
    mend.watch(std::chrono::milliseconds(0), QStringLiteral("left muted by an earlier run"));
    QTest::qWait(300); // a try while it is away
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(readMuteNote());
    unplugged.reset(); // plugged in again, muted as it went
    ASSERT_TRUE(told.wait(10000)) << "not mended when it came back";
    EXPECT_EQ(told.front().front().toString().toStdString(), "Unmuted Microphone, left muted by an earlier run");
    EXPECT_EQ(sourceMute("mic"), "Mute: no\n");
    EXPECT_FALSE(readMuteNote());
    runCommand("pactl unload-module module-device-restore");
}

// The sink's name, of the index pactl tells.
std::string sinkName(const std::string &index)
{
    std::istringstream lines(runCommand("pactl list short sinks").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, name;
        if (fields >> id >> name && id == index)
            return name;
    }
    return {};
}

// A program's sound: its stream is moved where the user does not hear it, and back to where it played, whether by
// the replay's end or by the mend of a later start; the output Ruvo loaded for it is gone after.
TEST_F(MuteLineTest, AProgramsStreamIsHeldApartForTheReplayAndPlaysOnWhereItWas)
{
    const BackgroundProcess player("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                                   "--property=application.name=Alpha /dev/zero 2>/dev/null");
    std::string stream;
    for (int tries = 0; tries < 200 && stream.empty(); ++tries) {
        std::istringstream lines(runCommand("pactl list sink-inputs").output);
        std::string index;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("Sink Input #"))
                index = line.substr(12);
            else if (line.find("application.name = \"Alpha\"") != std::string::npos)
                stream = index;
        }
        QTest::qWait(25);
    }
    ASSERT_FALSE(stream.empty()) << "the program does not play";
    for (const bool byTheMend : {false, true}) {
        SCOPED_TRACE(byTheMend ? "mended" : "unmuted");
        const Result muted = MuteMixerLine(1, Microphone, QStringLiteral("Alpha"));
        EXPECT_TRUE(muted.ok()) << muted.text().toStdString();
        EXPECT_EQ(sinkName(streamState(stream).value_or(StreamState{}).sink), ReplayHoldSink);
        EXPECT_EQ(streamState(stream).value_or(StreamState{}).muted, false) << "muted: capture would hear nothing";
        EXPECT_EQ(sourceMute("mic"), "Mute: yes\n") << "the line was not muted beside";
        if (byTheMend)
            EXPECT_EQ(restoreNotedSource().outcome, NoteRestore::Outcome::Done);
        else
            EXPECT_TRUE(MuteMixerLine(0, Microphone, QStringLiteral("Alpha")).ok());
        EXPECT_EQ(sinkName(streamState(stream).value_or(StreamState{}).sink), "live") << "not back where it played";
        EXPECT_EQ(runCommand(std::string("pactl list short sinks | grep -c ") + ReplayHoldSink).output, "0\n")
            << "the output loaded for the replay is left";
        EXPECT_EQ(sourceMute("mic"), "Mute: no\n");
        EXPECT_FALSE(readMuteNote());
    }
}

// The line's card: the fake card of the tests' own control plugin, for alsa-lib in this process and the commands
// it runs.
class CardLine : public MuteLineTest {
protected:
    void SetUp() override
    {
        MuteLineTest::SetUp();
        const QString config = QDir(home_.path()).filePath("asound.conf");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("ctl_type.ruvotest { lib \"%1\" }\n"
                                  "ctl.hw { @args [ CARD ] @args.CARD { type string } type ruvotest dir \"%2\" card $CARD }\n")
                       .arg(QStringLiteral(FAKE_CARD_PLUGIN), home_.path())
                       .toUtf8());
        file.close();
        ::setenv("ALSA_CONFIG_PATH", config.toLocal8Bit().constData(), 1);
        setCard("1 1", "1 1");
        // The line in, made anew with the card behind it.
        unplugged_.emplace("linein");
        const bool pipewire = runCommand("pactl info").output.find("PipeWire") != std::string::npos;
        module_ = runCommand(pipewire ? "pactl load-module module-null-sink sink_name=cardline media.class=Audio/Source/Virtual "
                                        "'sink_properties=device.description=CardLine alsa.card=5'"
                                      : "pactl load-module module-remap-source master=mic source_name=cardline "
                                        "\"source_properties='device.description=CardLine alsa.card=5'\"")
                      .output;
        ASSERT_FALSE(module_.empty()) << "no line with a card";
        for (int tries = 0; tries < 200 && sourceMute("cardline").empty(); ++tries)
            QTest::qWait(25);
    }
    void TearDown() override
    {
        runCommand("pactl unload-module " + module_);
        unplugged_.reset();
        ::unsetenv("ALSA_CONFIG_PATH");
        MuteLineTest::TearDown();
    }

    QString cardFile() const { return QDir(home_.path()).filePath("card5"); }
    // The card's line and microphone pass-through, a value for each channel, and a switch of another kind.
    void setCard(const char *line, const char *mic) const
    {
        QFile file(cardFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("Line Capture Switch\t1 1\nLine Playback Switch\t%1\nMic Playback Switch\t%2\n"
                                  "Headphone Playback Switch\t1 1\n")
                       .arg(QLatin1String(line), QLatin1String(mic))
                       .toUtf8());
    }
    std::string card() const
    {
        QFile file(cardFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    static std::string cardWith(const char *line)
    {
        return std::string("Line Capture Switch\t1 1\nLine Playback Switch\t") + line
               + "\nMic Playback Switch\t1 1\nHeadphone Playback Switch\t1 1\n";
    }

    std::optional<SourceUnloaded> unplugged_;
    std::string module_;
};

TEST_F(CardLine, TheCardsPassThroughIsTurnedOffForTheReplayAndTheLineKeepsRecording)
{
    const Result muted = MuteMixerLine(1, LineIn, {});
    EXPECT_TRUE(muted.ok()) << muted.text().toStdString();
    EXPECT_EQ(muted.text().toStdString(), "Muted the card's Line Playback Switch");
    EXPECT_EQ(card(), cardWith("0 0")) << "not the line's pass-through alone, on every channel";
    EXPECT_EQ(sourceMute("cardline"), "Mute: no\n") << "the line itself was muted";
    EXPECT_TRUE(MuteMixerLine(0, LineIn, {}).ok());
    EXPECT_EQ(card(), cardWith("1 1"));
    EXPECT_FALSE(readMuteNote());
}

TEST_F(CardLine, APassThroughTurnedOffByTheUserStaysOffAndAKilledReplayIsMended)
{
    setCard("0 0", "1 1");
    EXPECT_TRUE(MuteMixerLine(1, LineIn, {}).ok());
    EXPECT_EQ(sourceMute("cardline"), "Mute: no\n") << "the line is not heard live: nothing to mute";
    EXPECT_FALSE(readMuteNote());
    EXPECT_TRUE(MuteMixerLine(0, LineIn, {}).ok());
    EXPECT_EQ(card(), cardWith("0 0")) << "not as the user had it";

    setCard("1 1", "1 1");
    ASSERT_TRUE(MuteMixerLine(1, LineIn, {}).ok());
    ASSERT_EQ(card(), cardWith("0 0"));
    const NoteRestore restore = restoreNotedSource(); // the next start's
    EXPECT_EQ(restore.outcome, NoteRestore::Outcome::Done);
    EXPECT_EQ(restore.unmuted, "the card's Line Playback Switch");
    EXPECT_EQ(card(), cardWith("1 1"));
    EXPECT_FALSE(readMuteNote());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
