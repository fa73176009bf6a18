// The audio library against the private sound server: playback and capture
// bit-exact, gapless hand-over, capture stopping for good, bad handles.
#include "Bass.h"
#include "Process.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t rate = 44100;

class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
        ASSERT_NE(BASS_Init(1, rate, 0, nullptr, nullptr), FALSE);
        ASSERT_NE(BASS_RecordInit(0), FALSE);
    }
    static void TearDownTestSuite()
    {
        BASS_Stop();
        BASS_RecordFree();
        BASS_Free();
    }

    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("ruvo-engine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    // Records what reaches the default sink while `play` runs.
    Samples recordOutput(const std::function<void()> &play)
    {
        const std::string file = path("out.raw");
        BackgroundProcess recorder("exec parec --device=out.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=20 > "
                                   + file);
        std::this_thread::sleep_for(300ms); // let the recorder settle before anything plays
        play();
        std::this_thread::sleep_for(1000ms); // the output's buffer and the monitor's latency
        recorder.stop();
        return readRawFile(file);
    }

    static void playToEnd(HSTREAM stream)
    {
        ASSERT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
        while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING)
            BASS_ChannelWaitStopped(stream, 1000);
    }

    // What is heard of `first` and `second` played one after the other, `between` running in between.
    Samples playInTurn(const Samples &first, const Samples &second, const std::function<void()> &between)
    {
        const auto firstImage = makeWaveImage(first);
        const auto secondImage = makeWaveImage(second);
        const HSTREAM a = BASS_StreamCreateFile(TRUE, firstImage.data(), 0, firstImage.size(), 0);
        const HSTREAM b = BASS_StreamCreateFile(TRUE, secondImage.data(), 0, secondImage.size(), 0);
        EXPECT_NE(a, 0u);
        EXPECT_NE(b, 0u);
        const Samples heard = recordOutput([&] {
            playToEnd(a);
            between();
            playToEnd(b);
            BASS_WaitOutputHeard(2000);
        });
        BASS_StreamFree(a);
        BASS_StreamFree(b);
        return heard;
    }

    std::filesystem::path dir_;
};

TEST_F(Engine, ImagePlayedFromMemoryArrivesBitExact)
{
    const Samples signal = makeSignal(rate / 2, 1);
    const auto image = makeWaveImage(signal);
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);

    const Samples heard = recordOutput([&] {
        playToEnd(stream);
        BASS_WaitOutputHeard(2000);
    });
    BASS_StreamFree(stream);

    const auto at = findFrames(heard, signal);
    ASSERT_TRUE(at) << "the signal never reached the sink";
    EXPECT_EQ(matchingFrames(heard, *at, signal, 0), rate / 2);
}

TEST_F(Engine, StreamStartedWhenThePreviousStopsFollowsWithoutAGap)
{
    // Also when the next start comes late, as from a busy user-interface thread.
    for (const auto lateBy : {0ms, 60ms, 300ms}) {
        const Samples first = makeSignal(rate, 2);
        const Samples second = makeSignal(rate, 3);
        const Samples heard = playInTurn(first, second, [&] { std::this_thread::sleep_for(lateBy); });

        const auto at = findFrames(heard, first);
        ASSERT_TRUE(at);
        ASSERT_EQ(matchingFrames(heard, *at, first, 0), rate) << "the first stream was not heard whole";
        EXPECT_EQ(matchingFrames(heard, *at + rate, second, 0), rate)
            << "the second stream, started " << lateBy.count() << " ms late, does not start on the sample after the first ends";
    }
}

TEST_F(Engine, OutputGivenUpOnLeavesNoTailAheadOfTheNextStream)
{
    const Samples first = makeSignal(rate, 4);
    const Samples second = makeSignal(rate / 2, 5);
    const Samples heard = playInTurn(first, second, [] {
        // Far too short for the buffered end of the first to be heard.
        EXPECT_EQ(BASS_WaitOutputHeard(5), FALSE);
    });

    const Samples firstTail(first.end() - long(rate / 10 * 2), first.end());
    EXPECT_FALSE(findFrames(heard, firstTail)) << "the first stream's end, given up on, came out later";
    const auto at = findFrames(heard, second);
    ASSERT_TRUE(at) << "the second stream was not heard";
    EXPECT_EQ(matchingFrames(heard, *at, second, 0), rate / 2);
}

TEST_F(Engine, CaptureDeliversTheInputBitExactAndContiguous)
{
    const Samples signal = makeSignal(rate * 2, 4);
    writeRawFile(path("in.raw"), signal);

    static std::mutex mutex;
    static Samples captured;
    captured.clear();
    captured.reserve(rate * 2 * 4);
    const HRECORD channel = BASS_RecordStart(
        rate, 2, 0,
        [](HRECORD, const void *buffer, DWORD length, DWORD) -> BOOL {
            std::lock_guard lock(mutex);
            const auto *samples = static_cast<const std::int16_t *>(buffer);
            captured.insert(captured.end(), samples, samples + length / 2);
            return TRUE;
        },
        0);
    ASSERT_NE(channel, 0u);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(runCommand("pacat --playback --device=live --format=s16le --rate=44100 --channels=2 " + path("in.raw"))
                  .exitCode,
              0);
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(BASS_ChannelStop(channel), FALSE);

    std::lock_guard lock(mutex);
    const auto at = findFrames(captured, signal);
    ASSERT_TRUE(at) << "the signal never reached the callback";
    EXPECT_EQ(matchingFrames(captured, *at, signal, 0), rate * 2);
}

TEST_F(Engine, NoCallbackOnceChannelStopHasReturned)
{
    static std::atomic<int> calls{0};
    static std::atomic<bool> inside{false};
    calls = 0;
    BackgroundProcess input("exec sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 10 sine 440 | "
                            "pacat --playback --device=live --format=s16le --rate=44100 --channels=2");
    const HRECORD channel = BASS_RecordStart(
        rate, 2, 0,
        [](HRECORD, const void *, DWORD, DWORD) -> BOOL {
            inside = true;
            std::this_thread::sleep_for(2ms); // widen the window in which Stop could overlap
            ++calls;
            inside = false;
            return TRUE;
        },
        0);
    ASSERT_NE(channel, 0u);
    std::this_thread::sleep_for(500ms);
    ASSERT_NE(BASS_ChannelStop(channel), FALSE);
    EXPECT_FALSE(inside.load()) << "the callback was still running when Stop returned";
    const int atStop = calls.load();
    EXPECT_GT(atStop, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(calls.load(), atStop) << "the callback ran after Stop returned";
    EXPECT_EQ(BASS_ChannelStop(channel), FALSE) << "a stopped channel is no channel";
}

TEST_F(Engine, BadHandlesNameNothing)
{
    EXPECT_NE(BASS_ChannelIsActive(0), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_StreamFree(0), FALSE);
    EXPECT_EQ(BASS_ChannelPlay(0, TRUE), FALSE);

    const auto image = makeWaveImage(makeSignal(rate, 5));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    ASSERT_NE(BASS_StreamFree(stream), FALSE);
    EXPECT_EQ(BASS_ChannelPlay(stream, TRUE), FALSE) << "a freed handle still plays";
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_StreamFree(stream), FALSE);
    EXPECT_EQ(BASS_ChannelPlay(stream ^ 0x00010000u, TRUE), FALSE) << "a forged generation was accepted";
}

TEST_F(Engine, BareHeaderStreamIsOverAtOnce)
{
    const auto image = makeWaveImage({});
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    EXPECT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    BASS_StreamFree(stream);
}

TEST_F(Engine, ImagesThatCannotBePlayedAreRefused)
{
    auto image = makeWaveImage(makeSignal(100, 6));
    image[20] = 3; // not PCM
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, image.data(), 0, 20, 0), 0u);
    const auto otherRate = makeWaveImage(makeSignal(100, 6), 48000);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, otherRate.data(), 0, otherRate.size(), 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "file.wav", 0, 0, 0), 0u);
}

TEST_F(Engine, LoadFigureIsAPercentage)
{
    const auto image = makeWaveImage(makeSignal(rate, 8));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    playToEnd(stream);
    BASS_StreamFree(stream);
    const float load = BASS_GetCPU();
    EXPECT_GT(load, 0.0f) << "rendering a second of audio took no time at all";
    EXPECT_LT(load, 100.0f);
}

} // namespace
