// The audio library against the private sound server: playback and capture
// bit-exact, gapless hand-over, capture stopping for good, bad handles, a
// stop ending a wait, an output slow to start or lost, calls from many threads.
#include "Bass.h"
#include "Process.h"
#include "Signal.h"
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

// Frames per second. A frame is two interleaved 16-bit values, so a buffer of one second holds
// rate * 2 values, while the signal lengths and positions below count frames.
constexpr std::size_t rate = 44100;

// Shared ground for the tests: the library is opened once per suite and the temporary directory
// made afresh per test. The tests of a suite therefore share one output and one capture state, and
// each has to free its streams and end its captures before the next begins. Suites derived from
// this class open and close the library for themselves.
class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
        // The output runs at the rate of the test signals. A bit-exact comparison needs that,
        // since resampling would change the samples.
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
        // The process id keeps two test programs running at once apart. Tests within one program
        // use the same name in turn, which works because TearDown removes the directory.
        dir_ = std::filesystem::temp_directory_path() / ("ruvo-engine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    // Records what reaches the default sink while `play` runs.
    Samples recordOutput(const std::function<void()> &play)
    {
        const std::string file = path("out.raw");
        // The redirection needs a shell, and exec makes parec take that shell's place, so that
        // stopping the process stops the recorder itself. It listens to the monitor of the sink
        // "out", so it hears what the sink is given.
        BackgroundProcess recorder("exec parec --device=out.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=20 > "
                                   + file);
        std::this_thread::sleep_for(300ms); // let the recorder settle before anything plays
        play();
        std::this_thread::sleep_for(1000ms); // the output's buffer and the monitor's latency
        // Stopped before the file is read, so that the file no longer grows under the reader.
        recorder.stop();
        return readRawFile(file);
    }

    static void waitToEnd(HSTREAM stream)
    {
        // A wait gives up after a second, so a longer stream takes several rounds. Any state other
        // than playing ends the loop, a handle that names nothing included.
        while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING)
            BASS_ChannelWaitStopped(stream, 1000);
    }

    static void playToEnd(HSTREAM stream)
    {
        // TRUE starts from the beginning. A failed assertion leaves only this helper, skipping the
        // wait; the calling test carries on.
        ASSERT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
        waitToEnd(stream);
    }

    // What is heard of `first` and `second` played one after the other, `between` running in between, `meanwhile`
    // right after the first has started.
    Samples playInTurn(const Samples &first, const Samples &second, const std::function<void()> &between,
                       const std::function<void()> &meanwhile = [] {})
    {
        // Both images stay in scope until the streams are freed at the end, so the streams cannot
        // outlive the memory they were made from.
        const auto firstImage = makeWaveImage(first);
        const auto secondImage = makeWaveImage(second);
        const HSTREAM a = BASS_StreamCreateFile(TRUE, firstImage.data(), 0, firstImage.size(), 0);
        // The second stream is made before the first plays, so that only `between` and the call to
        // play lie between the two, not the time to create a stream.
        const HSTREAM b = BASS_StreamCreateFile(TRUE, secondImage.data(), 0, secondImage.size(), 0);
        EXPECT_NE(a, 0u);
        EXPECT_NE(b, 0u);
        // A failed assertion in here returns from the lambda alone. The recording still finishes
        // and the streams are still freed.
        const Samples heard = recordOutput([&] {
            ASSERT_NE(BASS_ChannelPlay(a, TRUE), FALSE);
            meanwhile();
            // Returns when the stream has been rendered, which is earlier than when it has been
            // heard: the output still holds its last part. The tests of gaps and tails depend on
            // that difference.
            waitToEnd(a);
            between();
            playToEnd(b);
            // The result is ignored: the recorder runs for another second anyway, and the
            // comparison shows whatever is missing.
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

    // The recording opens with an unknown stretch of silence, so the signal is located first and
    // then compared frame by frame from there. Only a count equal to the full length, here 22050
    // frames, passes.
    const auto at = findFrames(heard, signal);
    ASSERT_TRUE(at) << "the signal never reached the sink";
    EXPECT_EQ(matchingFrames(heard, *at, signal, 0), rate / 2);
}

TEST_F(Engine, StreamStartedWhenThePreviousStopsFollowsWithoutAGap)
{
    // Also when the next start comes late, as from a busy user-interface thread.
    for (const auto lateBy : {0ms, 60ms, 300ms}) {
        // The two signals are made with different numbers so that one cannot be taken for the
        // other in the recording.
        const Samples first = makeSignal(rate, 2);
        const Samples second = makeSignal(rate, 3);
        const Samples heard = playInTurn(first, second, [&] { std::this_thread::sleep_for(lateBy); });

        const auto at = findFrames(heard, first);
        ASSERT_TRUE(at);
        ASSERT_EQ(matchingFrames(heard, *at, first, 0), rate) << "the first stream was not heard whole";
        // The second stream is looked for at one exact place, not searched for. If the first
        // begins at frame 13000, the second has to begin at 13000 + 44100 = 57100; a single frame
        // of silence between them fails the test.
        EXPECT_EQ(matchingFrames(heard, *at + rate, second, 0), rate)
            << "the second stream, started " << lateBy.count() << " ms late, does not start on the sample after the first ends";
    }
}

TEST_F(Engine, OutputGivenUpOnLeavesNoTailAheadOfTheNextStream)
{
    const Samples first = makeSignal(rate, 4);
    const Samples second = makeSignal(rate / 2, 5);
    // The wait in between runs out after 5 ms while the output still holds much of the first
    // stream. After that the rest has to be dropped, not played ahead of the second.
    const Samples heard = playInTurn(first, second, [] {
        // Far too short for the buffered end of the first to be heard.
        EXPECT_EQ(BASS_WaitOutputHeard(5), FALSE);
    });

    // The last tenth of a second: 4410 frames, which is 8820 values. It cannot have been heard by
    // the time the short wait gave up, so finding it in the recording means that the old buffer
    // was played after all.
    const Samples firstTail(first.end() - long(rate / 10 * 2), first.end());
    EXPECT_FALSE(findFrames(heard, firstTail)) << "the first stream's end, given up on, came out later";
    // Searched for on its own, since the place where the first stream was cut off is not known.
    const auto at = findFrames(heard, second);
    ASSERT_TRUE(at) << "the second stream was not heard";
    EXPECT_EQ(matchingFrames(heard, *at, second, 0), rate / 2);
}

// What a capture delivers, kept as it comes, for one test at a time.
struct Captured {
    // Static because the capture callback is a lambda without captures, passed as a plain
    // function. The mutex guards `samples` between the callback and the test, and a test that
    // holds it also holds back delivery.
    static inline std::mutex mutex;
    static inline Samples samples;
    // Starts a capture into `samples`, emptied first.
    static HRECORD start()
    {
        // Done without the mutex, so no earlier capture may still be delivering when this is
        // called.
        samples.clear();
        // Room for four seconds, 352800 values, so that captures up to that length do not make the
        // callback reallocate and copy.
        samples.reserve(rate * 2 * 4);
        return BASS_RecordStart(
            rate, 2, 0,
            [](HRECORD, const void *buffer, DWORD length, DWORD) -> BOOL {
                std::lock_guard lock(mutex);
                const auto *block = static_cast<const std::int16_t *>(buffer);
                // The length is in bytes and a value takes two: a block of 1764 bytes adds 882
                // values, or 441 frames.
                samples.insert(samples.end(), block, block + length / 2);
                // TRUE asks for the capture to go on; FALSE would end it.
                return TRUE;
            },
            0);
    }
};

TEST_F(Engine, CaptureDeliversTheInputBitExactAndContiguous)
{
    const Samples signal = makeSignal(rate * 2, 4);
    writeRawFile(path("in.raw"), signal);

    std::mutex &mutex = Captured::mutex;
    Samples &captured = Captured::samples;
    const HRECORD channel = Captured::start();
    ASSERT_NE(channel, 0u);
    // The capture has to be running before the signal begins, or its first frames would be missed.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(runCommand("pacat --playback --device=live --format=s16le --rate=44100 --channels=2 " + path("in.raw"))
                  .exitCode,
              0);
    // pacat has finished, but the end of the signal may still be on its way through the device to
    // the callback. Stopping at once could cut it off.
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(BASS_ChannelStop(channel), FALSE);

    std::lock_guard lock(mutex);
    const auto at = findFrames(captured, signal);
    ASSERT_TRUE(at) << "the signal never reached the callback";
    // One unbroken match over all 88200 frames also shows that no block was lost, repeated or
    // delivered out of order.
    EXPECT_EQ(matchingFrames(captured, *at, signal, 0), rate * 2);
}

TEST_F(Engine, NoCallbackOnceChannelStopHasReturned)
{
    // Static because the callback cannot capture, and therefore set again below in case the test
    // is repeated in one process.
    static std::atomic<int> calls{0};
    static std::atomic<bool> inside{false};
    calls = 0;
    // Ten seconds of tone outlast the roughly one second this test takes, so input keeps coming
    // after the stop and a late callback would have something to deliver.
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
    // Read straight after the stop. Had it returned in the middle of a callback, the pause in
    // there would most likely leave this flag still set.
    EXPECT_FALSE(inside.load()) << "the callback was still running when Stop returned";
    const int atStop = calls.load();
    // Without this, a capture that never delivered anything would pass the checks for silence
    // after the stop.
    EXPECT_GT(atStop, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(calls.load(), atStop) << "the callback ran after Stop returned";
    EXPECT_EQ(BASS_ChannelStop(channel), FALSE) << "a stopped channel is no channel";
}

TEST_F(Engine, RecordEndReturnsBeforeTheLastBlockWhichStillComesBitExact)
{
    // Ended while the signal plays: the block under way at the end holds the input up to it.
    const Samples signal = makeSignal(rate * 4, 6);
    // Four seconds of signal against a capture ended after about two, so the signal is still
    // playing when the capture ends.
    writeRawFile(path("in.raw"), signal);
    std::mutex &mutex = Captured::mutex;
    Samples &captured = Captured::samples;
    BackgroundProcess input("exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 "
                            + path("in.raw"));
    const HRECORD channel = Captured::start();
    ASSERT_NE(channel, 0u);
    std::this_thread::sleep_for(2000ms);

    std::size_t atReturn = 0;
    {
        std::lock_guard lock(mutex); // no block is delivered from here until it is counted
        // Called with the mutex held, so a callback that wants to deliver has to wait. If this
        // call waited for the last block, neither could go on; returning at all shows that it does
        // not wait.
        ASSERT_NE(BASS_RecordEnd(channel), FALSE);
        atReturn = captured.size();
    }
    EXPECT_EQ(BASS_ChannelIsActive(channel), DWORD(BASS_ACTIVE_PLAYING)) << "the last block is still to come";
    // The end is seen from the channel's state, which turns to stopped only after the last block
    // has been delivered.
    ASSERT_NE(BASS_ChannelWaitStopped(channel, 2000), FALSE) << "capture did not end after its last block";
    EXPECT_EQ(BASS_ChannelIsActive(channel), DWORD(BASS_ACTIVE_STOPPED));
    std::size_t atEnd = 0;
    {
        std::lock_guard lock(mutex);
        atEnd = captured.size();
    }
    EXPECT_GT(atEnd, atReturn) << "the block under way at the end never came";
    std::this_thread::sleep_for(300ms);
    // Held until the test ends, since everything below reads the captured samples.
    std::lock_guard lock(mutex);
    EXPECT_EQ(captured.size(), atEnd) << "the callback ran after the channel stopped";
    EXPECT_EQ(BASS_ChannelStop(channel), FALSE) << "a stopped channel is no channel";

    // What came, the last block included, is the input unbroken up to the end, which falls inside the signal.
    const auto span = audibleSpan(captured);
    ASSERT_TRUE(span) << "the signal never reached the callback";
    // The span counts frames and the buffer values, hence the half. The last captured frame has to
    // be audible still: silence after it would mean that the capture ran past the signal.
    EXPECT_EQ(span->end, captured.size() / 2) << "the capture ended after the signal";
    // The capture may have begun in the middle of the signal, so its place is found from the first
    // 64 audible frames. With the span starting at frame 1000, these are the values 2000 to 2127.
    const Samples probe(captured.begin() + long(span->begin * 2), captured.begin() + long((span->begin + 64) * 2));
    const auto at = findFrames(signal, probe, 0, 64);
    ASSERT_TRUE(at) << "what came is not the signal";
    // Compared from the place found in the signal, and the match has to cover the whole audible
    // span, across every block border and into the last block.
    EXPECT_EQ(matchingFrames(captured, span->begin, signal, *at), span->frames())
        << "samples were dropped, repeated or changed";
}

TEST_F(Engine, RecordStartRightAfterRecordEndWaitsForTheLastBlock)
{
    static std::mutex mutex;
    static int firstCalls = 0;
    // Set only once the second start has returned. A callback of the first capture that sees it
    // set has come too late.
    static std::atomic<bool> secondStarted{false};
    static std::atomic<bool> firstAfterSecond{false};
    firstCalls = 0;
    secondStarted = false;
    firstAfterSecond = false;
    BackgroundProcess input("exec sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 10 sine 440 | "
                            "pacat --playback --device=live --format=s16le --rate=44100 --channels=2");
    const HRECORD first = BASS_RecordStart(
        rate, 2, 0,
        [](HRECORD, const void *, DWORD, DWORD) -> BOOL {
            std::lock_guard lock(mutex);
            ++firstCalls;
            // Once true it stays true, so a single late callback is enough to fail the test,
            // whatever follows.
            firstAfterSecond = firstAfterSecond || secondStarted;
            return TRUE;
        },
        0);
    ASSERT_NE(first, 0u);
    std::this_thread::sleep_for(500ms);
    int atEnd = 0;
    {
        std::lock_guard lock(mutex); // no block is delivered from here until it is counted
        ASSERT_NE(BASS_RecordEnd(first), FALSE);
        atEnd = firstCalls;
    }
    // Has to hold until the first capture has delivered its last block. Its own callback only
    // keeps the capture going, so `firstCalls` counts the first capture alone.
    const HRECORD second = BASS_RecordStart(rate, 2, 0, [](HRECORD, const void *, DWORD, DWORD) -> BOOL { return TRUE; }, 0);
    secondStarted = true;
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    {
        std::lock_guard lock(mutex);
        // The count was taken with delivery held back, so any increase is a block that came after
        // the end was asked for and before this second look.
        EXPECT_GT(firstCalls, atEnd) << "the first capture's last block was not delivered before the second began";
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(firstAfterSecond.load()) << "the first capture's callback ran after the second had started";
    EXPECT_EQ(BASS_ChannelIsActive(first), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_NE(BASS_ChannelStop(second), FALSE);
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
    // Flips one bit in the upper half of the handle and leaves the lower half, the slot, as it
    // was: 0x00020001 would become 0x00030001. The slot number alone must not be enough to name a
    // stream.
    EXPECT_EQ(BASS_ChannelPlay(stream ^ 0x00010000u, TRUE), FALSE) << "a forged generation was accepted";
}

TEST_F(Engine, BareHeaderStreamIsOverAtOnce)
{
    // A valid header with no samples after it. Playing it succeeds, yet it has stopped by the time
    // the call returns, so a loop that waits for its end finishes at once.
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
    // The format tag of a WAVE header starts at byte 20, low byte first; 1 is PCM and 3 is
    // floating point.
    image[20] = 3; // not PCM
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0), 0u);
    // Twenty bytes end just before the format tag, so this one is refused for being cut short and
    // not for the tag changed above.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, image.data(), 0, 20, 0), 0u);
    // Correct PCM, but not at the output's 44100: it is refused, not resampled.
    const auto otherRate = makeWaveImage(makeSignal(100, 6), 48000);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, otherRate.data(), 0, otherRate.size(), 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "file.wav", 0, 0, 0), 0u);
}

TEST_F(Engine, LoadFigureIsAPercentage)
{
    const auto image = makeWaveImage(makeSignal(rate, 8));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    // A full second is played first, so that there is rendering time to measure. The figure is
    // read after the stream is gone and still has to be above zero.
    playToEnd(stream);
    BASS_StreamFree(stream);
    const float load = BASS_GetCPU();
    EXPECT_GT(load, 0.0f) << "rendering a second of audio took no time at all";
    EXPECT_LT(load, 100.0f);
}

// What a stream's end sync was told, and a wait for it.
struct EndSeen {
    // Guards the fields that `proc` writes on the library's thread. The sync holds a bare pointer
    // to this object, so it has to live for as long as the sync can still come.
    std::mutex mutex;
    std::condition_variable signal;
    int calls = 0;
    HSYNC sync = 0;
    // `data` starts at 1 because the sync is expected to pass 0; a field never written would
    // otherwise look right.
    DWORD channel = 0, data = 1;
    std::thread::id thread;
    DWORD activeAfterwards = BASS_ACTIVE_PLAYING; // what the stream reports once the sync has come

    static void proc(HSYNC sync, DWORD channel, DWORD data, void *user)
    {
        auto *seen = static_cast<EndSeen *>(user);
        const std::lock_guard lock(seen->mutex);
        ++seen->calls;
        seen->sync = sync;
        seen->channel = channel;
        seen->data = data;
        seen->thread = std::this_thread::get_id();
        seen->signal.notify_all();
    }

    // Waits for the first call, then asks the stream what it reports.
    bool wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a sync that came before the wait began
        // counts too, and a spurious wake-up does not. On a time-out `activeAfterwards` keeps its
        // starting value.
        if (!signal.wait_for(lock, timeout, [this] { return calls > 0; }))
            return false;
        // Asked as soon as the sync has let go of the mutex, so the library has to mark the stream
        // as stopped before it calls the sync, not after.
        activeAfterwards = BASS_ChannelIsActive(channel);
        return true;
    }
};

// How a stream's playing ends: at its end, or before it.
struct Ending {
    const char *name;
    std::function<void(HSTREAM)> end; // nothing: it plays to its end
};

// GoogleTest finds this by the argument's type and uses it to name the parameter in its messages,
// in place of dumping its bytes.
void PrintTo(const Ending &ending, std::ostream *os)
{
    *os << ending.name;
}

class EndSync : public Engine, public testing::WithParamInterface<Ending> {};

TEST_P(EndSync, ComesOnceOnTheAudioThreadWhenTheLastSampleIsRenderedAndNeverOnAnEarlyEnd)
{
    // Longer than the output buffers, so that an early end comes before the last sample is rendered.
    const auto image = makeWaveImage(makeSignal(rate * 2, 17));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    EndSeen seen;
    const HSYNC sync = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &EndSeen::proc, &seen);
    ASSERT_NE(sync, 0u);
    ASSERT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
    // An empty function counts as false, which selects the case that plays to its end.
    if (const auto &end = GetParam().end) {
        std::this_thread::sleep_for(100ms);
        end(stream);
        // Here the time-out is the good outcome. The wait covers about 0.1 s to 1.6 s after the
        // start, and rendering runs ahead of what is heard, so a stream of 2 s that was not really
        // ended would be about done by then.
        EXPECT_FALSE(seen.wait(1500ms)) << "the sync came though the stream was ended early";
    } else {
        ASSERT_TRUE(seen.wait(4000ms)) << "no sync at the stream's end";
        EXPECT_EQ(seen.activeAfterwards, BASS_ACTIVE_STOPPED) << "the sync came before the stream stopped";
        // Leaves time for a wrong second call to arrive before the calls are counted.
        std::this_thread::sleep_for(500ms);
        const std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.sync, sync);
        EXPECT_EQ(seen.channel, stream);
        EXPECT_EQ(seen.data, 0u);
        EXPECT_NE(seen.thread, std::this_thread::get_id()) << "not on the engine's audio thread";
    }
    BASS_WaitOutputHeard(2000);
    // In the case that ends with StreamFree the handle is already gone; this second call then just
    // returns FALSE, which is ignored.
    BASS_StreamFree(stream);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores. BASS_Stop ends all output, so that case has no use for the handle.
INSTANTIATE_TEST_SUITE_P(Endings, EndSync,
                         testing::Values(Ending{"PlayedToItsEnd", {}},
                                         Ending{"ChannelStop", [](HSTREAM s) { BASS_ChannelStop(s); }},
                                         Ending{"StreamFree", [](HSTREAM s) { BASS_StreamFree(s); }},
                                         Ending{"Stop", [](HSTREAM) { BASS_Stop(); }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Engine, StreamStartedFromThePreviousOnesEndSyncFollowsWithoutAGap)
{
    // As a replay driven by events does it: the sync wakes another thread, which starts the next stream.
    const Samples first = makeSignal(rate, 18);
    const Samples second = makeSignal(rate, 19);
    const auto firstImage = makeWaveImage(first);
    const auto secondImage = makeWaveImage(second);
    const HSTREAM a = BASS_StreamCreateFile(TRUE, firstImage.data(), 0, firstImage.size(), 0);
    const HSTREAM b = BASS_StreamCreateFile(TRUE, secondImage.data(), 0, secondImage.size(), 0);
    EndSeen seen;
    // Set before the stream plays, so that its end cannot be missed.
    ASSERT_NE(BASS_ChannelSetSync(a, BASS_SYNC_END, 0, &EndSeen::proc, &seen), 0u);
    const Samples heard = recordOutput([&] {
        ASSERT_NE(BASS_ChannelPlay(a, TRUE), FALSE);
        // The sync only wakes this thread, and the next stream is started from here, not from
        // inside the callback. The first stream's buffered end has to cover the time that takes.
        ASSERT_TRUE(seen.wait(3000ms));
        ASSERT_NE(BASS_ChannelPlay(b, TRUE), FALSE);
        waitToEnd(b);
        BASS_WaitOutputHeard(2000);
    });
    BASS_StreamFree(a);
    BASS_StreamFree(b);

    const auto at = findFrames(heard, first);
    ASSERT_TRUE(at);
    ASSERT_EQ(matchingFrames(heard, *at, first, 0), rate) << "the first stream was not heard whole";
    EXPECT_EQ(matchingFrames(heard, *at + rate, second, 0), rate) << "the second stream does not start on the sample after the first ends";
}

TEST_F(Engine, ASyncIsSetOnlyOnAStreamForItsEnd)
{
    const auto image = makeWaveImage(makeSignal(rate / 10, 20));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    EndSeen seen;
    EXPECT_EQ(BASS_ChannelSetSync(0, BASS_SYNC_END, 0, &EndSeen::proc, &seen), 0u);
    // The stream is alive at this point, so the slot is in use and only the changed upper half of
    // the handle can get it refused.
    EXPECT_EQ(BASS_ChannelSetSync(stream ^ 0x00010000u, BASS_SYNC_END, 0, &EndSeen::proc, &seen), 0u) << "a forged handle";
    EXPECT_EQ(BASS_ChannelSetSync(stream, 99, 0, &EndSeen::proc, &seen), 0u) << "a type it does not know";
    EXPECT_EQ(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, nullptr, &seen), 0u) << "nothing to call";
    // The same arguments twice give two syncs with handles of their own; the second neither
    // replaces the first nor is merged with it.
    const HSYNC first = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &EndSeen::proc, &seen);
    const HSYNC second = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &EndSeen::proc, &seen);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    ASSERT_NE(BASS_StreamFree(stream), FALSE);
    EXPECT_EQ(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &EndSeen::proc, &seen), 0u) << "a freed stream";
}

TEST_F(Engine, BareHeaderStreamReachesItsEndWithinPlay)
{
    const auto image = makeWaveImage({});
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    EndSeen seen;
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &EndSeen::proc, &seen), 0u);
    EXPECT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
    // No waiting here: the sync has to have come before the call to play returned.
    const std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.calls, 1) << "a stream with nothing to play never told its end";
    BASS_StreamFree(stream);
}

TEST_F(Engine, AStopEndsAWaitForTheOutputToBeHeardAtOnce)
{
    const auto image = makeWaveImage(makeSignal(rate, 11));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    std::atomic<bool> waiting{false};
    // Starts as TRUE so that only a real FALSE from the wait passes. This and `returned` are plain
    // variables, written by the waiter and read only after it has been joined.
    BOOL heard = TRUE;
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
        playToEnd(stream);
        waiting = true;
        heard = BASS_WaitOutputHeard(5000);
        returned = std::chrono::steady_clock::now();
    });
    while (!waiting)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms); // the output still holds about 350 ms to play
    const auto stopped = std::chrono::steady_clock::now();
    // Nothing starts the output again afterwards; later tests simply play a stream, which has to
    // be enough to bring it back.
    BASS_Stop();
    waiter.join();
    BASS_StreamFree(stream);

    const auto after = std::chrono::duration<double, std::milli>(returned - stopped).count();
    std::printf("BASS_WaitOutputHeard returned %.1f ms after BASS_Stop\n", after);
    // Needed besides the time limit: a wait that ignored the stop and saw the buffer run dry would
    // return after about 350 ms, within the limit, but with TRUE.
    EXPECT_EQ(heard, FALSE) << "a stopped output counts as heard";
    EXPECT_LT(after, 500.0) << "the wait went on after the stop";
}

// The rows of `pactl list short WHAT`, split at its tabs.
std::vector<std::vector<std::string>> shortList(const std::string &what)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(runCommand("pactl list short " + what).output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // An empty last column yields no field, so rows can be shorter than expected and callers
        // check the size before they index.
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

// A device slow to start (Bluetooth, HDMI) for the scope: the engine's output
// plays to a sink that writes into a pipe nobody reads for `slowFor`, so that
// it takes nothing from its streams meanwhile, its server answering as usual;
// then the pipe is read at the pace of real time, as a device plays.
class SlowSink {
public:
    SlowSink(const std::filesystem::path &pipe, std::chrono::milliseconds slowFor)
    {
        const auto loaded = runCommand("pactl load-module module-pipe-sink sink_name=slow format=s16le rate=44100 "
                                       "channels=2 sink_properties=device.description=Slow file=" + pipe.string());
        // pactl prints the number of the module it loaded; the destructor unloads it by that
        // number.
        module_ = loaded.output.substr(0, loaded.output.find('\n'));
        EXPECT_EQ(loaded.exitCode, 0);
        // Moves a stream that already exists, so the library has to be connected to the server by
        // now. If no stream matches, nothing is moved and nothing is reported.
        moveOutput("slow");
        // Started last, when the members declared after the thread exist too. The path is copied
        // because the thread outlives the constructor's argument.
        reader_ = std::thread([this, pipe, slowFor] { read(pipe, slowFor); });
    }
    ~SlowSink()
    {
        // The order matters: the reader ends first, then the output goes back to the sink that
        // recordOutput listens to, and only then is the slow sink removed, with no stream of the
        // engine left on it.
        stop();
        moveOutput("out");
        runCommand("pactl unload-module " + module_);
    }

    // What the sink has played so far.
    Samples heard()
    {
        // The reader is joined before the samples are handed out, so they need no lock. Nothing
        // drains the pipe after this, which makes it a call for the end of a test.
        stop();
        return heard_;
    }

private:
    // The engine's output stream to the sink `name` (the server names a client after its program).
    static void moveOutput(const std::string &name)
    {
        std::string client;
        // The columns are the index, the driver and the program name for a client, and the index,
        // the sink and the client's index for a sink input. The client's index links the two
        // lists.
        for (const auto &row : shortList("clients"))
            if (row.size() > 2 && row[2] == program_invocation_short_name)
                client = row[0];
        for (const auto &row : shortList("sink-inputs"))
            if (row.size() > 2 && row[2] == client) {
                EXPECT_EQ(runCommand("pactl move-sink-input " + row[0] + " " + name).exitCode, 0);
            }
    }

    void read(const std::filesystem::path &pipe, std::chrono::milliseconds slowFor)
    {
        const auto started = std::chrono::steady_clock::now() + slowFor;
        // Waits in short steps and watches `done_`, so that stopping early does not have to sit
        // out the whole delay.
        while (!done_ && std::chrono::steady_clock::now() < started)
            std::this_thread::sleep_for(10ms);
        // Without O_NONBLOCK an empty pipe would hold the thread in a read, where it could not
        // notice `done_`.
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::size_t frames = 0;
        while (!done_) {
            const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * rate;
            std::int16_t block[2 * 441];
            // Frames due by now less those already read, at most 441 (10 ms) at a time. With 1000
            // due and 882 read it asks for 118; with 2000 due, for 441. The inner minimum keeps
            // the unsigned difference from wrapping: with 800 due and 882 read it is 0.
            const std::size_t wanted = std::min(std::size_t(due) - std::min(std::size_t(due), frames), std::size_t(441));
            const ssize_t got = wanted ? ::read(fd, block, wanted * bytesPerFrame) : 0;
            if (got > 0) {
                // `got` counts bytes: half of it is the number of values, a quarter the number of
                // frames. Nothing due, an empty pipe and an error all go to the short sleep and
                // another try.
                heard_.insert(heard_.end(), block, block + got / 2);
                frames += std::size_t(got) / bytesPerFrame;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        ::close(fd);
    }

    void stop()
    {
        done_ = true;
        // Runs twice when a test has called `heard`, the second time from the destructor; a thread
        // already joined is left alone.
        if (reader_.joinable())
            reader_.join();
    }

    static constexpr std::size_t bytesPerFrame = 4;
    std::string module_;
    std::thread reader_;
    std::atomic<bool> done_{false};
    Samples heard_;
};

TEST_F(Engine, AnOutputSlowToStartKeepsEveryStream)
{
    if (runCommand("pactl info").output.find("PipeWire") != std::string::npos)
        GTEST_SKIP() << "PipeWire's pipe sink plays on the graph's clock, dropping what nobody reads: it is never slow";
    const Samples first = makeSignal(rate, 12);
    const Samples second = makeSignal(rate, 13);
    const auto firstImage = makeWaveImage(first);
    const auto secondImage = makeWaveImage(second);
    const HSTREAM a = BASS_StreamCreateFile(TRUE, firstImage.data(), 0, firstImage.size(), 0);
    const HSTREAM b = BASS_StreamCreateFile(TRUE, secondImage.data(), 0, secondImage.size(), 0);
    // Made after the streams and before anything plays, so that both streams go entirely to the
    // slow sink. When the test ends, its destructor moves the output back.
    SlowSink sink(dir_ / "slow.pipe", 3000ms); // far longer than a server that answers nothing is given
    ASSERT_NE(BASS_ChannelPlay(a, TRUE), FALSE);
    // The sink takes nothing for the first three seconds, so a stream of one second stays active
    // for much longer than its length. The loop waits for as long as that lasts.
    waitToEnd(a);
    ASSERT_NE(BASS_ChannelPlay(b, TRUE), FALSE) << "the output was given up on";
    waitToEnd(b);
    BASS_WaitOutputHeard(2000);
    const Samples heard = sink.heard();
    BASS_StreamFree(a);
    BASS_StreamFree(b);

    const auto at = findFrames(heard, first);
    ASSERT_TRUE(at) << "the first stream was lost while the output started";
    EXPECT_EQ(matchingFrames(heard, *at, first, 0), rate) << "the first stream was not heard whole";
    // Delay must not turn into loss: the second stream has to follow on the very next frame, as it
    // does on a prompt output.
    EXPECT_EQ(matchingFrames(heard, *at + rate, second, 0), rate) << "the second stream does not follow the first";
}

// How the server goes: hung (it keeps the connection and answers nothing), or ended.
struct ServerLoss {
    const char *name;
    std::function<void()> lose, restore;
};

void PrintTo(const ServerLoss &loss, std::ostream *os)
{
    *os << loss.name;
}

class LostServer : public Engine, public testing::WithParamInterface<ServerLoss> {};

TEST_P(LostServer, EndsThePlayingStreamAndTheNextStreamPlaysOnceItIsBack)
{
    // Ten seconds, so that a stop seen within the wait of eight can only come from the loss of the
    // server, not from the stream's own end.
    const auto image = makeWaveImage(makeSignal(rate * 10, 14));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    ASSERT_NE(stream, 0u);
    ASSERT_NE(BASS_ChannelPlay(stream, TRUE), FALSE);
    std::this_thread::sleep_for(500ms);
    const auto lost = std::chrono::steady_clock::now();
    GetParam().lose();
    const BOOL ended = BASS_ChannelWaitStopped(stream, 8000); // the stream has 9.5 s to play
    const auto after = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();
    // Restored before the results are judged, so that the server is back for the rest of this test
    // and for the tests after it, however this one turns out.
    GetParam().restore();
    std::printf("the output counted as lost %.2f s after the server %s\n", after, GetParam().name);
    EXPECT_NE(ended, FALSE) << "a stream plays on without a server";
    BASS_StreamFree(stream);

    const Samples signal = makeSignal(rate / 2, 15);
    const auto again = makeWaveImage(signal);
    const Samples heard = recordOutput([&] {
        // Made only now, with the server back, and by the same library instance: nothing is
        // initialised again in between.
        const HSTREAM next = BASS_StreamCreateFile(TRUE, again.data(), 0, again.size(), 0);
        ASSERT_NE(next, 0u) << "no output once the server is back";
        playToEnd(next);
        BASS_WaitOutputHeard(2000);
        BASS_StreamFree(next);
    });
    const auto at = findFrames(heard, signal);
    ASSERT_TRUE(at) << "nothing heard once the server is back";
    EXPECT_EQ(matchingFrames(heard, *at, signal, 0), rate / 2);
}

// SIGSTOP freezes the server with its connections open, so the library sees no error, only
// silence; killing it closes them. The names are worded for the printed sentence, and "was killed"
// has a space, so the test names are mapped separately.
INSTANTIATE_TEST_SUITE_P(
    Ways, LostServer,
    testing::Values(ServerLoss{"froze", [] { EXPECT_TRUE(signalSoundServer(SIGSTOP)); }, [] { signalSoundServer(SIGCONT); }},
                    ServerLoss{"was killed", [] { killSoundServer(); }, [] { startSoundServer(); }}),
    [](const auto &info) { return std::string(info.param.name) == "froze" ? "Frozen" : "Killed"; });

TEST_F(Engine, StreamsMadePlayedAndFreedOnSeveralThreadsAtOnce)
{
    // As a session's worker makes the next stream while the window's thread
    // starts, watches and stops the one before.
    const auto image = makeWaveImage(makeSignal(rate / 20, 16));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    std::atomic<int> played{0};
    // Three threads with thirty streams each give the 90 successful plays expected at the end; a
    // single refused play fails the test.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
                if (BASS_ChannelPlay(stream, TRUE) != FALSE)
                    ++played;
                // At most 10 ms for a stream of 50 ms, so many are still playing when they are
                // stopped or freed. Every third is stopped first, ten per thread; the others are
                // freed as they are.
                BASS_ChannelWaitStopped(stream, 10);
                if (i % 3 == 0)
                    BASS_ChannelStop(stream);
                BASS_StreamFree(stream);
            }
        });
    threads.emplace_back([&] {
        while (!done) {
            // Shift binds before or, so these are the handles 0x00010001 to 0x00010004, built by
            // hand. Each may name a live stream, a freed one or nothing at the moment it is asked
            // about; the answer does not matter, only that asking disturbs nobody.
            for (DWORD slot = 1; slot <= 4; ++slot)
                BASS_ChannelIsActive(slot | 1u << 16);
            BASS_GetCPU();
        }
    });
    // Joins all but the last thread, the watcher, which runs until `done` is set. Joining it in
    // this loop would never return.
    for (std::size_t t = 0; t + 1 < threads.size(); ++t)
        threads[t].join();
    done = true;
    threads.back().join();
    EXPECT_EQ(played.load(), 90);
}

} // namespace
