// The ring filled by a capture-like thread while this thread advances it.
#include "RingCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using namespace ruvo;
using ruvo::test::bytesOf;
using ruvo::test::finalizedHeader;

namespace {

constexpr std::size_t BlockCount = 4000;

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

// Shorter blocks for a test that reads segments while capture fills them:
// every segment stays within the room reserved for it, as in the program.
std::size_t shortBlockLength(std::size_t block)
{
    return 4 * (1 + block * 7919 % 256);
}

} // namespace

TEST(SegmentRingThreads, CaptureDuringAdvancesKeepsEveryByteInOrder)
{
    SegmentRing ring;
    ring.seed();

    std::vector<std::uint8_t> stream;
    std::set<std::size_t> blockEnds; // offsets in the stream where a block ends
    for (std::size_t block = 0; block < BlockCount; ++block) {
        for (std::size_t i = 0, n = blockLength(block); i < n; ++i)
            stream.push_back(streamByte(stream.size()));
        blockEnds.insert(stream.size());
    }

    // Counts blocks for pacing only; the capture side never waits on this thread.
    std::atomic<std::size_t> appended{0};
    std::thread capture([&] {
        std::size_t offset = 0;
        for (std::size_t block = 0; block < BlockCount; ++block) {
            const std::size_t length = blockLength(block);
            ring.append(stream.data() + offset, length);
            offset += length;
            appended.store(block + 1, std::memory_order_release);
        }
    });
    // Nine advances spread over the capture; a tenth would come back to
    // segment 0, which only a one-second timer keeps clear of a late block.
    for (std::size_t step = 1; step < SegmentCount; ++step) {
        while (appended.load(std::memory_order_acquire) < step * BlockCount / SegmentCount)
            std::this_thread::yield();
        ring.advance();
    }
    capture.join();

    ring.finalize();
    ASSERT_EQ(ring.CurrentSegment.load(), 9);
    std::vector<std::uint8_t> replayed;
    for (const int32_t index : ring.replayOrder()) {
        SCOPED_TRACE("segment " + std::to_string(index));
        const std::vector<std::uint8_t> image = bytesOf(ring.Segments[index]);
        ASSERT_GE(image.size(), 44u);
        const std::vector<std::uint8_t> head(image.begin(), image.begin() + 44);
        EXPECT_EQ(head, finalizedHeader(static_cast<std::uint32_t>(image.size())));
        replayed.insert(replayed.end(), image.begin() + 44, image.end());
        // A block is never split between segments.
        EXPECT_TRUE(replayed.empty() || blockEnds.count(replayed.size()) == 1);
    }
    EXPECT_EQ(replayed.size(), stream.size());
    EXPECT_TRUE(replayed == stream);
}

TEST(SegmentRingThreads, SnapshotsDuringCaptureHoldEveryPublishedBlockUnbroken)
{
    SegmentRing ring;
    ring.seed();

    std::vector<std::uint8_t> stream;
    std::vector<std::size_t> blockEnds{0}; // blockEnds[b]: where block b starts
    for (std::size_t block = 0; block < BlockCount; ++block) {
        for (std::size_t i = 0, n = shortBlockLength(block); i < n; ++i)
            stream.push_back(streamByte(stream.size()));
        blockEnds.push_back(stream.size());
    }

    // Capture runs like a sound card's against a timer: never more than a
    // little past the next advance, so that no segment outgrows its room.
    constexpr std::size_t BlocksPerSegment = BlockCount / SegmentCount;
    constexpr std::size_t Late = 50;
    std::atomic<std::size_t> appended{0};
    std::atomic<std::size_t> advanced{0};
    std::thread capture([&] {
        for (std::size_t block = 0; block < BlockCount; ++block) {
            while (block >= (advanced.load(std::memory_order_acquire) + 1) * BlocksPerSegment + Late)
                std::this_thread::yield();
            ring.append(stream.data() + blockEnds[block], blockEnds[block + 1] - blockEnds[block]);
            appended.store(block + 1, std::memory_order_release);
        }
    });
    // The block count is read relaxed: only the ring's own atomics order what
    // this thread reads, so that ThreadSanitizer sees one that is missing.
    std::size_t snapshots = 0;
    for (std::size_t step = 1; step < SegmentCount; ++step) {
        // Snapshots while capture fills the current segment, then an advance.
        while (appended.load(std::memory_order_relaxed) < step * BlocksPerSegment) {
            const std::size_t before = appended.load(std::memory_order_relaxed);
            const std::vector<std::int16_t> audio = ring.snapshot();
            const std::size_t after = appended.load(std::memory_order_relaxed);
            const std::size_t bytes = audio.size() * sizeof(std::int16_t);
            ++snapshots;
            // It ends on a block that capture had published by then (the
            // count lags the ring by the block being counted), holds at least
            // every block finished before it started, and is an unbroken
            // stretch of the stream (all of it: no segment has been reused yet).
            bool found = false;
            for (std::size_t end = before; end <= std::min(after + 1, BlockCount) && !found; ++end)
                found = blockEnds[end] == bytes
                        && (bytes == 0 || std::memcmp(audio.data(), stream.data(), bytes) == 0);
            EXPECT_TRUE(found) << "snapshot of " << bytes << " bytes between blocks " << before << " and " << after
                               << " (" << blockEnds[before] << ", " << blockEnds[after] << ")";
            if (!found)
                break;
        }
        ring.advance();
        advanced.store(step, std::memory_order_release);
    }
    capture.join();
    EXPECT_GT(snapshots, 0u);

    const std::vector<std::int16_t> audio = ring.snapshot();
    ASSERT_EQ(audio.size() * sizeof(std::int16_t), stream.size());
    EXPECT_EQ(std::memcmp(audio.data(), stream.data(), stream.size()), 0);
}

// Lengths changing while capture appends: the ring keeps a run of the stream
// without a hole, up to the last byte appended.
TEST(SegmentRingThreads, LengthChangesDuringCaptureKeepTheNewestInOrder)
{
    SegmentRing ring;
    ring.seed();
    std::atomic<bool> capturing{true};
    std::atomic<std::size_t> appended{0};
    std::thread capture([&] {
        std::vector<std::uint8_t> block(4096);
        std::size_t offset = 0;
        for (std::size_t b = 0; capturing.load(std::memory_order_acquire); ++b) {
            const std::size_t length = blockLength(b);
            for (std::size_t i = 0; i < length; ++i)
                block[i] = streamByte(offset + i);
            ring.append(block.data(), length);
            offset += length;
            appended.store(offset, std::memory_order_release);
        }
    });
    const int32_t lengths[] = {1, 600, 2, 37, 600, 10, 1, 5};
    for (int round = 0; round < 40; ++round) {
        ring.setLength(lengths[round % std::size(lengths)]);
        const std::size_t before = appended.load(std::memory_order_acquire);
        while (appended.load(std::memory_order_acquire) < before + 20000)
            std::this_thread::yield();
        ring.advance();
    }
    capturing.store(false, std::memory_order_release);
    capture.join();

    ring.finalize();
    std::vector<std::uint8_t> held;
    for (const int32_t index : ring.replayOrder()) {
        const std::vector<std::uint8_t> image = bytesOf(ring.Segments[index]);
        held.insert(held.end(), image.begin() + WaveHeaderSize, image.end());
    }
    const std::size_t total = appended.load();
    ASSERT_LE(held.size(), total);
    ASSERT_GT(held.size(), 0u);
    const std::size_t first = total - held.size();
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(held[i], streamByte(first + i)) << "byte " << i << " of " << held.size();
}
