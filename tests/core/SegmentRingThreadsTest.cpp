// The ring filled by a capture-like thread while this thread, the window's, reads it (also run under ThreadSanitizer).
#include "ReplayExcerpt.h"
#include "RingCheck.h"
#include "RingCursor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <thread>

using namespace ruvo;
using ruvo::test::bytesOf;
using ruvo::test::finalizedHeader;
using ruvo::test::frameNumber;
using ruvo::test::numberedFrames;
using ruvo::test::unbroken;

namespace {

constexpr std::size_t BlockCount = 4000;
constexpr std::size_t LongestBlock = 1024; // frames in one append of NumberedCapture

// Every byte of the captured stream differs from its neighbours and depends on
// its offset, so a lost, doubled or misplaced byte shows.
std::uint8_t streamByte(std::size_t offset)
{
    std::uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<std::uint8_t>(x ^ (x >> 8));
}

// Block lengths vary like the sound server's fragments: 4 to 4096 bytes.
std::size_t blockLength(std::size_t block)
{
    return 4 * (1 + block * 7919 % 1024);
}

// A capture thread that appends numbered frames in blocks of 1 to 1024
// frames, pausing `pause` after each, until it has appended `limit` frames
// or is told to stop; `frames` counts what it has appended, published after
// each block. A pause of 50 us is some 200 times faster than a sound card.
class NumberedCapture {
public:
    NumberedCapture(SegmentRing &ring, std::chrono::microseconds pause, std::uint32_t limit = UINT32_MAX)
        : thread_([this, &ring, pause, limit] {
              std::uint32_t next = 0;
              for (std::size_t block = 0; next < limit && running_.load(std::memory_order_acquire); ++block) {
                  const std::vector<std::uint32_t> frames
                      = numberedFrames(next, std::min<std::size_t>(1 + block * 7919 % LongestBlock, limit - next));
                  ring.append(frames.data(), frames.size() * sizeof(std::uint32_t));
                  next += std::uint32_t(frames.size());
                  frames_.store(next, std::memory_order_release);
                  std::this_thread::sleep_for(pause);
              }
              running_.store(false, std::memory_order_release);
          })
    {
    }
    ~NumberedCapture() { stop(); }
    void stop()
    {
        running_.store(false, std::memory_order_release);
        if (thread_.joinable())
            thread_.join();
    }
    bool running() const { return running_.load(std::memory_order_acquire); }
    std::uint32_t frames() const { return frames_.load(std::memory_order_acquire); }
    void waitFor(std::uint32_t frames) const
    {
        while (this->frames() < frames)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> running_{true};
    std::atomic<std::uint32_t> frames_{0};
    std::thread thread_;
};

// What this thread's readers must never see: a break in the numbered frames,
// frames not yet appended, more than the ring holds, or less than the ring
// surely still held when the read began. Capture counts a block once it is
// appended: the ring may hold one block more than the count says.
void expectHeldRun(std::span<const std::int16_t> audio, std::uint32_t appendedBefore, std::uint32_t appendedAfter,
                   std::size_t segments, const char *reader)
{
    const std::size_t frames = audio.size() / 2;
    ASSERT_TRUE(unbroken(audio)) << reader << ": torn or out of order";
    ASSERT_LE(frames, segments * std::size_t(SampleRate)) << reader;
    if (frames == 0)
        return;
    const std::uint32_t end = frameNumber(audio, frames - 1) + 1;
    ASSERT_GE(end, appendedBefore) << reader << ": missing what was published before it began";
    ASSERT_LE(end, appendedAfter + LongestBlock) << reader << ": frames from the future";
}

} // namespace

TEST(SegmentRingThreads, CaptureAdvancingItselfKeepsEveryByteInOrder)
{
    SegmentRing ring;
    ring.seed();

    std::vector<std::uint8_t> stream;
    for (std::size_t block = 0; block < BlockCount; ++block)
        for (std::size_t i = 0, n = blockLength(block); i < n; ++i)
            stream.push_back(streamByte(stream.size()));

    std::atomic<bool> captured{false};
    std::thread capture([&] {
        std::size_t offset = 0;
        for (std::size_t block = 0; block < BlockCount; ++block) {
            const std::size_t length = blockLength(block);
            ring.append(stream.data() + offset, length);
            offset += length;
        }
        captured.store(true, std::memory_order_release);
    });
    // The window's timer meanwhile: it looks, paces itself, and changes nothing.
    std::size_t ticks = 0;
    while (!captured.load(std::memory_order_acquire)) {
        ring.advanceWhenFull();
        EXPECT_GE(ring.untilFull().count(), 30);
        ++ticks;
    }
    capture.join();
    EXPECT_GT(ticks, 0u);

    ring.finalize();
    // 46 seconds and a bit: ten whole seconds behind the current segment's part, in eleven segments.
    const std::size_t partial = stream.size() % BytesPerSecond;
    ASSERT_EQ(ring.currentSegment(), int32_t(stream.size() / BytesPerSecond % segmentsFor(SegmentCount)));
    std::vector<std::uint8_t> replayed;
    for (const int32_t index : ring.replayOrder()) {
        SCOPED_TRACE("segment " + std::to_string(index));
        const std::vector<std::uint8_t> image = bytesOf(ring.handOut(index));
        ASSERT_EQ(image.size(), 44 + (index == ring.currentSegment() ? partial : BytesPerSecond));
        const std::vector<std::uint8_t> head(image.begin(), image.begin() + 44);
        EXPECT_EQ(head, finalizedHeader(static_cast<std::uint32_t>(image.size())));
        replayed.insert(replayed.end(), image.begin() + 44, image.end());
    }
    ASSERT_EQ(replayed.size(), 10 * BytesPerSecond + partial);
    EXPECT_TRUE(std::equal(replayed.begin(), replayed.end(), stream.end() - std::ptrdiff_t(replayed.size())));
}

// The window stalls longer than ever before (a drag, swapping, a debugger):
// capture goes on for seconds with no tick, while this thread snapshots and
// follows the ring with a cursor. The segments' storage never moves, and no
// reader sees a frame out of place.
TEST(SegmentRingThreads, AStalledWindowNeverMovesTheSegmentsUnderItsReaders)
{
    SegmentRing ring;
    ring.seed();
    std::map<int32_t, const std::uint8_t *> storage;
    for (const int32_t index : ring.replayOrder())
        storage[index] = ring.handOut(index).data();

    constexpr std::uint32_t Stall = 3 * SampleRate; // no tick for three seconds of audio
    NumberedCapture capture(ring, std::chrono::microseconds(200), Stall);
    RingCursor cursor;
    cursor.startAtNewest(ring);
    std::int64_t followed = -1; // the number of the last frame the cursor handed out
    while (capture.running()) {
        const std::uint32_t before = capture.frames();
        const std::vector<std::int16_t> audio = ring.snapshot();
        expectHeldRun(audio, before, capture.frames(), SegmentCount, "snapshot");
        const bool read = cursor.read(ring, [&](std::span<const std::int16_t> part) {
            ASSERT_TRUE(unbroken(part)) << "cursor: torn";
            if (followed >= 0) {
                ASSERT_EQ(frameNumber(part, 0), followed + 1) << "cursor: a gap or a repeat";
            }
            followed = frameNumber(part, part.size() / 2 - 1);
        });
        ASSERT_TRUE(read) << "the cursor lost its place in a ring that has not lapped";
        if (testing::Test::HasFatalFailure())
            return;
    }
    capture.stop();
    for (const auto &[index, where] : storage)
        EXPECT_EQ(ring.handOut(index).data(), where) << "segment " << index << " moved";
    const std::vector<std::int16_t> audio = ring.snapshot();
    ASSERT_EQ(audio.size() / 2, std::size_t(Stall)) << "audio lost without a lap";
    EXPECT_TRUE(unbroken(audio));
    EXPECT_EQ(frameNumber(audio, 0), 0u);
}

// This thread and the threads it starts from now on run on one processor
// only, while it lives: the scheduler then stops a reader in the middle of
// its copies and lets capture run on meanwhile, as when the window's thread
// is descheduled.
class OneProcessor {
public:
    OneProcessor()
    {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~OneProcessor() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

// A ring of two segments laps every two seconds of audio, and capture, as
// fast as it goes, laps it many times while the reader waits for the
// processor in the middle of a copy: capture overwrites what snapshots,
// cursors and copied excerpts are copying. What they hand out is the ring's
// audio, never a mix of two laps; where a lap overtook a copy, it is cut,
// not passed off.
TEST(SegmentRingThreads, ReadersOvertakenByALapNeverHandOutTornAudio)
{
    SegmentRing ring;
    ring.setLength(MinLength);
    ring.seed();
    const OneProcessor shared;
    NumberedCapture capture(ring, std::chrono::microseconds(0));
    RingCursor cursor;
    cursor.startAtOldest(ring);
    std::int64_t followed = -1;
    std::size_t rounds = 0, cut = 0, restarts = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        ++rounds;
        const std::uint32_t before = capture.frames();
        const std::vector<std::int16_t> audio = ring.snapshot();
        const std::uint32_t after = capture.frames();
        expectHeldRun(audio, before, after, 2, "snapshot");
        // Cut short when a lap came round during the copy: less than the
        // whole second the ring holds at any time once it has one.
        cut += audio.size() / 2 < std::min<std::size_t>(before, SampleRate);

        {
            const ReplayExcerpt excerpt(ring, newestOf(ring, std::nullopt));
            ASSERT_EQ(excerpt.images().size(), 1u);
            const auto image = excerpt.images()[0];
            ASSERT_EQ(std::memcmp(image.data() + 8, ruvo::test::ExpectedHeader.data() + 8, 32), 0);
            const std::span<const std::int16_t> copied(reinterpret_cast<const std::int16_t *>(image.data() + 44),
                                                       (image.size() - 44) / 2);
            expectHeldRun(copied, after, capture.frames(), 2, "copied excerpt");
        }

        const bool read = cursor.read(ring, [&](std::span<const std::int16_t> part) {
            ASSERT_TRUE(unbroken(part)) << "cursor: torn";
            if (followed >= 0) {
                ASSERT_EQ(frameNumber(part, 0), followed + 1) << "cursor: a gap or a repeat";
            }
            followed = frameNumber(part, part.size() / 2 - 1);
        });
        if (!read) { // overtaken: it starts over, and may skip
            ++restarts;
            cursor.startAtOldest(ring);
            followed = -1;
        }
        if (testing::Test::HasFatalFailure())
            return;
    }
    capture.stop();
    std::printf("%zu rounds over %u laps: %zu snapshots cut short by a lap, %zu cursor restarts\n", rounds,
                capture.frames() / (2 * std::uint32_t(SampleRate)), cut, restarts);
    EXPECT_GT(rounds, 0u);
}

// Lengths changing while capture appends: the ring keeps a run of the stream
// without a hole, up to the last byte appended, and readers see it whole.
TEST(SegmentRingThreads, LengthChangesDuringCaptureKeepTheNewestInOrder)
{
    SegmentRing ring;
    ring.seed();
    NumberedCapture capture(ring, std::chrono::microseconds(50));
    const int32_t lengths[] = {1, 600, 2, 37, 600, 10, 1, 5};
    for (int round = 0; round < 40; ++round) {
        const int32_t length = lengths[round % std::size(lengths)];
        ring.setLength(length);
        ASSERT_EQ(ring.segmentCount(), segmentsFor(length));
        const std::uint32_t before = capture.frames();
        const std::vector<std::int16_t> audio = ring.snapshot();
        expectHeldRun(audio, before, capture.frames(), std::size_t(ring.segmentCount()), "snapshot");
        capture.waitFor(before + 5000);
    }
    capture.stop();

    ring.finalize();
    std::vector<std::int16_t> held;
    for (const int32_t index : ring.replayOrder()) {
        const auto image = ring.handOut(index).subspan(WaveHeaderSize);
        const auto *samples = reinterpret_cast<const std::int16_t *>(image.data());
        held.insert(held.end(), samples, samples + image.size() / 2);
    }
    ASSERT_GT(held.size(), 0u);
    EXPECT_TRUE(unbroken(held));
    EXPECT_EQ(frameNumber(held, held.size() / 2 - 1) + 1, capture.frames()) << "the newest audio is not the last";
    EXPECT_EQ(ring.droppedBytes(), 0u);
}
