// Fuzzes the segment ring: blocks of any size with advances and replays between them.
#include "SegmentRing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using ruvo::SegmentRing;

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
constexpr std::size_t largeBlock = 300000; // longer than the room kept for a late tick
// Bounded so that one input stays quick; it still fills a segment past its room.
constexpr std::size_t budget = 1 << 20;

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

// The ring beside a plain model of it: how much has been appended, and where
// in that stream each segment's audio begins and ends.
struct Run {
    SegmentRing *ring;
    std::size_t appended = 0;
    std::array<std::size_t, ruvo::SegmentCount> starts{}; // all 0: every segment holds only a header
    std::array<std::size_t, ruvo::SegmentCount> ends{};
    int32_t current = 0;

    void append(std::size_t length)
    {
        ring->append(streamBytes().data() + appended, length);
        appended += length;
        ends[current] = appended;
    }

    void advance()
    {
        ring->advance();
        current = ring->nextSegment(current);
        check(ring->CurrentSegment.load() == current);
        starts[current] = ends[current] = appended;
        const ruvo::MemoryStream &fresh = ring->Segments[current];
        check(fresh.size() == 44 && std::memcmp(fresh.data(), headerFor(44).data(), 44) == 0);
    }

    // Finalize, then check every segment as the replay hands it out: the
    // template header with its sizes, then exactly its part of the stream.
    // Taken oldest first the parts follow one another up to the stream's end,
    // so every byte appended since the oldest kept segment is there in order.
    void replay()
    {
        ring->finalize();
        const auto order = ring->replayOrder();
        for (int32_t k = 0; k < ruvo::SegmentCount; ++k) {
            const int32_t index = order[std::size_t(k)];
            check(index == (current + 1 + k) % ruvo::SegmentCount);
            const ruvo::MemoryStream &segment = ring->Segments[std::size_t(index)];
            const auto image = ring->handOut(index);
            const std::size_t audio = ends[std::size_t(index)] - starts[std::size_t(index)];
            check(segment.position() == 0 && image.data() == segment.data() && image.size() == 44 + audio);
            check(std::memcmp(image.data(), headerFor(std::uint32_t(image.size())).data(), 44) == 0);
            check(std::memcmp(image.data() + 44, streamBytes().data() + starts[std::size_t(index)], audio) == 0);
        }
        ring->continueRecording();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One ring for every input: seeding starts it afresh, and its memory stays
    // mapped (a new ring per input spent most of its time in the kernel).
    static SegmentRing ring;
    ring.seed();
    FuzzedDataProvider input(data, size);
    Run run{&ring};
    while (input.remaining_bytes() > 0 && run.appended < budget) {
        const int op = input.ConsumeIntegralInRange(0, 15);
        if (op < 3)
            run.advance();
        else if (op == 3)
            run.replay();
        else
            run.append(input.ConsumeIntegralInRange<std::size_t>(0, op == 4 ? largeBlock : smallBlock));
    }
    run.replay();
    return 0;
}
