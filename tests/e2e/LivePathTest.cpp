// A replay silences what the user hears live, not what Ruvo records, with the real window on the test's sound
// server: a line heard through a loopback has the loopback muted and goes on recording through the replay; a
// program's sound is held where nobody hears it for the replay, recorded throughout, and back on its own output after.
#include "Bass.h"
#include "InputDialog.h"
#include "LineMend.h"
#include "MuteNote.h"
#include "OwnServer.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace ruvo::test;

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What pactl tells of a playback stream: whether it is muted, and its output's name.
struct StreamState {
    bool muted = false;
    std::string sink;
};

std::optional<StreamState> streamState(const std::string &index)
{
    std::map<std::string, std::string> sinks;
    std::istringstream sinkLines(runCommand("pactl list short sinks").output);
    for (std::string line; std::getline(sinkLines, line);) {
        std::istringstream fields(line);
        std::string id, name;
        if (fields >> id >> name)
            sinks[id] = name;
    }
    std::istringstream lines(runCommand("pactl list sink-inputs").output);
    std::optional<StreamState> state;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #")) {
            if (state)
                break;
            if (line.substr(12) == index)
                state.emplace();
        } else if (state && line.starts_with("\tMute: ")) {
            state->muted = line == "\tMute: yes";
        } else if (state && line.starts_with("\tSink: ")) {
            state->sink = sinks[line.substr(7)];
        }
    }
    return state;
}

// The index of the first playback stream whose listing has a line that `wanted` takes (a property, the owner).
std::string streamWhere(const std::function<bool(const std::string &)> &wanted)
{
    std::istringstream lines(runCommand("pactl list sink-inputs").output);
    std::string index;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #"))
            index = line.substr(12);
        else if (wanted(line))
            return index;
    }
    return {};
}

std::string waitForStream(const std::function<bool(const std::string &)> &wanted)
{
    std::string index;
    for (int tries = 0; tries < 200 && (index = streamWhere(wanted)).empty(); ++tries)
        QTest::qWait(25);
    return index;
}

// Unloads the module that made the input `name`, for good: its place as the first of its kind goes to the test's.
void unloadSource(const std::string &name)
{
    std::istringstream lines(runCommand("pactl list short modules").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (line.find("_name=" + name + " ") != std::string::npos) {
            EXPECT_EQ(runCommand("pactl unload-module " + id).exitCode, 0);
        }
    }
}

// A stretch of a recording that is the signal sample for sample: where it starts in the recording, how long it
// is, and how far the signal is ahead of the recording there.
struct Stretch {
    std::size_t at = 0, frames = 0;
    long shift = 0;
};

std::vector<Stretch> runsOf(const Samples &audio, const Samples &signal)
{
    std::vector<Stretch> runs;
    const auto audible = audibleSpan(audio);
    constexpr std::size_t probeFrames = 64;
    for (std::size_t at = audible ? audible->begin : audio.size(); at + probeFrames < audio.size() / 2;) {
        const Samples probe(audio.begin() + long(at * 2), audio.begin() + long((at + probeFrames) * 2));
        const auto from = std::ranges::all_of(probe, [](std::int16_t sample) { return sample == 0; })
                              ? std::nullopt
                              : findFrames(signal, probe, 0, probeFrames);
        if (!from) {
            at += probeFrames;
            continue;
        }
        const std::size_t frames = matchingFrames(audio, at, signal, *from);
        runs.push_back({at, frames, long(*from) - long(at)});
        at += frames;
    }
    return runs;
}

class LivePath : public AudioWindowTest {
protected:
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", QDir(state_.path()).filePath("state").toLocal8Bit().constData(), 1);
        ruvo::removeMuteNote();
    }
    void TearDown() override
    {
        AudioWindowTest::TearDown();
        for (auto module = modules_.rbegin(); module != modules_.rend(); ++module)
            runCommand("pactl unload-module " + *module);
        ruvo::removeMuteNote();
    }

    std::string load(const std::string &arguments)
    {
        const std::string module = trimmed(runCommand("pactl load-module " + arguments).output);
        EXPECT_FALSE(module.empty()) << arguments;
        if (!module.empty())
            modules_.push_back(module);
        return module;
    }

    // Stops recording, plays the replay through and looks once while it plays; recording goes on after it, as
    // Keep recording has it.
    void replayThrough(TMainForm *form, const std::function<void()> &look)
    {
        bool looked = false;
        const auto looker = onceWhilePlaying(form, [&] {
            look();
            looked = true;
        });
        clickAndSettle(form, form->StopBtn);
        EXPECT_TRUE(looked) << "no replay";
        QTest::qWait(1000);
    }

    // Ends the recording with one more replay, Keep recording off, so that the ring stands still to be read.
    Samples endRecording(TMainForm *form)
    {
        form->KeepRecordingCheckBox->setChecked(false);
        clickAndSettle(form, form->StopBtn);
        return ringAudio(form);
    }

    QTemporaryDir state_;
    std::vector<std::string> modules_;
};

TEST_F(LivePath, ALineHeardThroughALoopbackHasTheLoopbackMutedAndGoesOnRecording)
{
    // The line carries the signal played into "live", and a loopback plays it to the output.
    const std::string line = load("module-remap-source master=live.monitor source_name=radio "
                                  "\"source_properties='device.description=\\\"Radio Line\\\"'\"");
    const std::string module = load("module-loopback source=radio sink=out latency_msec=60");
    const std::string loopback = waitForStream([&](const std::string &line) { return line == "\tOwner Module: " + module; });
    ASSERT_FALSE(loopback.empty()) << "no loopback";
    runCommand("pactl set-sink-input-mute " + loopback + " 0");
    const Samples signal = makeSignal(rate * 60, 71);
    const auto player = feed(signal);
    unloadSource("linein");
    writeSettings("[Ruvo]\r\nRegler=2\r\nKeepRecording=1\r\nInput=radio\r\n");
    TMainForm *form = open();
    QTest::qWait(3000);

    std::optional<bool> loopbackMuted, lineMuted;
    std::optional<DWORD> capture;
    replayThrough(form, [&] {
        loopbackMuted = streamState(loopback).value_or(StreamState{}).muted;
        lineMuted = runCommand("pactl get-source-mute radio").output == "Mute: yes\n";
        capture = BASS_ChannelIsActive(form->Session->recordChannel());
    });
    EXPECT_EQ(loopbackMuted, true) << "the loopback was heard over the replay";
    EXPECT_EQ(lineMuted, false) << "the line itself was muted";
    EXPECT_EQ(capture, BASS_ACTIVE_PLAYING) << "recording stopped for the replay";
    EXPECT_EQ(noticeText(form).toStdString(), "Muted the loopback Radio Line \u2192 Out");
    EXPECT_EQ(streamState(loopback).value_or(StreamState{true, {}}).muted, false) << "still muted after the replay";
    EXPECT_EQ(form->StatusLabel->text().toStdString(), "recording");

    // What came during the replay is in the ring, with nothing missing.
    const Samples ring = endRecording(form);
    const Match recorded = matchSignal(ring, signal);
    EXPECT_GT(recorded.audible, rate * 5) << "the replay's span is not held";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded << ": a gap where the replay played";
    EXPECT_FALSE(ruvo::readMuteNote());
}

TEST_F(LivePath, AProgramIsSilentForTheUserDuringTheReplayRecordedThroughoutAndBackOnItsOutputAfter)
{
    const Samples signal = makeSignal(rate * 60, 72);
    // A player asks for a short latency, as players do (a null sink left to itself renders seconds at a time).
    writeRawFile(path("alpha.raw"), signal);
    const BackgroundProcess player("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                                   "--latency-msec=50 --property=application.name=Alpha " + path("alpha.raw") + " 2>/dev/null");
    const std::string stream = waitForStream([](const std::string &line) {
        return line.find("application.name = \"Alpha\"") != std::string::npos;
    });
    ASSERT_FALSE(stream.empty()) << "the program does not play";
    writeSettings("[Ruvo]\r\nRegler=3\r\nKeepRecording=1\r\nInput=program:Alpha\r\n");
    TMainForm *form = open();
    QTest::qWait(3000);

    std::optional<StreamState> during;
    std::optional<DWORD> capture;
    replayThrough(form, [&] {
        during = streamState(stream);
        capture = BASS_ChannelIsActive(form->Session->recordChannel());
    });
    ASSERT_TRUE(during);
    EXPECT_EQ(during->sink, ruvo::ReplayHoldSink) << "the program was heard over the replay";
    EXPECT_FALSE(during->muted) << "muted, it would be recorded as silence";
    EXPECT_EQ(capture, BASS_ACTIVE_PLAYING) << "recording stopped for the replay";
    EXPECT_EQ(noticeText(form).toStdString(), "Muted Alpha's sound");
    EXPECT_EQ(streamState(stream).value_or(StreamState{}).sink, "live") << "not back on its own output";
    EXPECT_EQ(runCommand(std::string("pactl list short sinks | grep -c ") + ruvo::ReplayHoldSink).output, "0\n")
        << "the output loaded for the replay is left";

    // Held in order throughout. The server ends a stream's monitor as the stream moves (PulseAudio), or links it
    // anew (PipeWire, a graph cycle later), and capture takes it up again a moment after: at each of the two moves
    // a few milliseconds may be missing or heard twice, and a cycle's silence come between.
    const Samples ring = endRecording(form);
    const std::vector<Stretch> runs = runsOf(ring, signal);
    ASSERT_FALSE(runs.empty()) << "the program was not recorded";
    std::ostringstream told; // where it broke, should it fail
    for (const Stretch &stretch : runs)
        told << " " << double(stretch.at) / rate << " s +" << double(stretch.frames) / rate << " s;";
    std::size_t held = runs.front().frames;
    long lost = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const Stretch &before = runs[i - 1], &after = runs[i];
        held += after.frames;
        const long between = long(after.at) - long(before.at + before.frames);
        const long skipped = (long(after.at) + after.shift) - (long(before.at + before.frames) + before.shift);
        lost += std::abs(skipped);
        EXPECT_LT(std::abs(skipped), long(rate / 20)) << "at " << double(after.at) / rate << " s: "
                                                      << double(skipped) / rate << " s of the program lost;" << told.str();
        EXPECT_LT(between, long(rate * 3 / 20)) << "at " << double(after.at) / rate << " s: " << double(between) / rate
                                                << " s of something else recorded;" << told.str();
    }
    EXPECT_LT(lost, long(rate / 10)) << "lost or heard twice, in all;" << told.str();
    EXPECT_GT(held, rate * 5) << "the replay's span is not held";
    EXPECT_FALSE(ruvo::readMuteNote());
}

} // namespace
