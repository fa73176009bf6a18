// Fuzzes the segment ring: blocks of any size, length changes and replays between them.
#include "SegmentRing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using ruvo::BytesPerSecond;
using ruvo::SegmentRing;
using ruvo::WaveHeaderSize;

namespace {

// RIFF/WAVE, PCM, 2 channels, 44,100 Hz, 16 bits, with the two sizes for a segment of `size` bytes.
std::array<std::uint8_t, 44> headerFor(std::uint32_t size)
{
    std::array<std::uint8_t, 44> header = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = std::uint8_t((size - 8) >> (8 * i));
        header[40 + i] = std::uint8_t((size - 44) >> (8 * i));
    }
    return header;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr std::size_t smallBlock = 4096; // capture fragments run from 1 to 1024 frames
constexpr std::size_t largeBlock = 300000; // longer than a segment: it fills one and goes on in the next
// Bounded so that one input stays quick; it still laps a short ring.
constexpr std::size_t budget = 1 << 20;
// Longer rings only cost time: little laps them within the budget.
constexpr int32_t longestLength = 4;

// Everything ever appended is a prefix of this: pseudo-random bytes, so a
// lost, doubled or moved byte shows.
const std::vector<std::uint8_t> &streamBytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> all(budget + largeBlock);
        std::uint32_t state = 1;
        for (std::uint8_t &byte : all) {
            state = state * 1664525 + 1013904223;
            byte = std::uint8_t(state >> 24);
        }
        return all;
    }();
    return bytes;
}

// The ring beside a plain model of it: how much has been appended, and how
// the cycle's segments stand: those still empty (oldest in replay order),
// those holding a whole second, and the current one's bytes.
struct Run {
    SegmentRing *ring;
    std::size_t appended = 0;
    std::size_t empty = std::size_t(ring->segmentCount() - 1);
    std::size_t full = 0;
    std::size_t current = 0;
    std::size_t length = std::size_t(ring->length()); // the seconds it holds once full

    void append(std::size_t length)
    {
        ring->append(streamBytes().data() + appended, length);
        appended += length;
        for (std::size_t left = length; left > 0;) {
            if (current == BytesPerSecond) { // the current segment joins the full ones; the oldest is entered
                if (empty > 0) {
                    --empty;
                    ++full;
                }
                current = 0;
            }
            const std::size_t part = std::min(left, BytesPerSecond - current);
            current += part;
            left -= part;
        }
    }

    void setLength(int32_t seconds)
    {
        const auto count = std::size_t(ruvo::segmentsFor(seconds));
        length = std::size_t(seconds);
        const std::size_t now = empty + full + 1;
        ring->setLength(seconds);
        check(std::size_t(ring->segmentCount()) == count);
        if (count >= now) {
            empty += count - now;
            return;
        }
        std::size_t drop = now - count; // the oldest: empty ones first
        const std::size_t emptied = std::min(drop, empty);
        empty -= emptied;
        full -= drop - emptied;
    }

    // Finalize, then check every segment as the replay hands it out: the
    // template header with its sizes, and in replay order the empty ones,
    // the full ones, then the current one, whose audio taken together is the
    // end of the stream.
    void replay()
    {
        ring->finalize();
        const auto order = ring->replayOrder();
        check(order.size() == empty + full + 1 && order.back() == ring->currentSegment());
        std::size_t at = appended - full * BytesPerSecond - current;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto image = ring->handOut(order[k]);
            const std::size_t audio = k < empty ? 0 : k + 1 < order.size() ? BytesPerSecond : current;
            check(image.size() == WaveHeaderSize + audio);
            check(std::memcmp(image.data(), headerFor(std::uint32_t(image.size())).data(), WaveHeaderSize) == 0);
            check(std::memcmp(image.data() + WaveHeaderSize, streamBytes().data() + at, audio) == 0);
            at += audio;
        }
        // What it holds: all of that, but no more than its length, to the byte.
        check(ring->held().to - ring->held().from == std::min(full * BytesPerSecond + current, length * BytesPerSecond));
        check(ring->droppedBytes() == 0);
        ring->continueRecording();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One ring for every input: seeding starts it afresh, and its memory stays
    // allocated (a new ring per input spent most of its time in the kernel).
    static SegmentRing ring;
    ring.seed();
    FuzzedDataProvider input(data, size);
    Run run{&ring};
    while (input.remaining_bytes() > 0 && run.appended < budget) {
        const int op = input.ConsumeIntegralInRange(0, 63);
        if (op == 0) // rare: a length change costs the ring an allocation or a free per segment
            run.setLength(input.ConsumeIntegralInRange(ruvo::MinLength, longestLength));
        else if (op == 1)
            run.replay();
        else
            run.append(input.ConsumeIntegralInRange<std::size_t>(0, op < 8 ? largeBlock : smallBlock));
    }
    run.replay();
    return 0;
}
