// The ring of ten in-memory WAV segments that holds the last ten seconds of input.
#include "SegmentRing.h"

#include <algorithm>
#include <cstring>

namespace ruvo {

namespace {

// A segment advances once it holds a second; the rest is room for a tick
// that comes late (a busy window), so that appending stays free of
// allocation.
constexpr std::size_t SegmentReserve = WaveHeaderSize + BytesPerSecond * 5 / 2;

constexpr std::size_t FrameBytes = 4;
constexpr std::size_t RiffSizeOffset = 4;
constexpr std::size_t DataSizeOffset = 40;

void putLittleEndian(std::uint8_t *at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void writeLittleEndian32(MemoryStream &stream, std::uint32_t value)
{
    std::uint8_t bytes[4];
    putLittleEndian(bytes, value, 4);
    stream.write(bytes, sizeof bytes);
}

} // namespace

int32_t NextSegment(int32_t index)
{
    return index + 1 > SegmentCount - 1 ? 0 : index + 1;
}

void SegmentRing::seed()
{
    // PCM, 2 channels, 44,100 Hz, 16 bits; sizes as for an image without data.
    std::uint8_t *h = WaveHeader.data();
    std::copy_n("RIFF", 4, h);
    putLittleEndian(h + 4, WaveHeaderSize - 8, 4);
    std::copy_n("WAVEfmt ", 8, h + 8);
    putLittleEndian(h + 16, 16, 4);
    putLittleEndian(h + 20, 1, 2);
    putLittleEndian(h + 22, 2, 2);
    putLittleEndian(h + 24, 44100, 4);
    putLittleEndian(h + 28, BytesPerSecond, 4);
    putLittleEndian(h + 32, 4, 2);
    putLittleEndian(h + 34, 16, 2);
    std::copy_n("data", 4, h + 36);
    putLittleEndian(h + 40, 0, 4);

    for (int32_t index = 0; index < SegmentCount; ++index) {
        MemoryStream &segment = Segments[index];
        segment.clear();
        segment.reserve(SegmentReserve);
        segment.write(WaveHeader.data(), WaveHeader.size());
        published[index].store(segment.size(), std::memory_order_release);
    }
    CurrentSegment.store(0, std::memory_order_release);
}

void SegmentRing::append(const void *block, std::size_t length)
{
    const int32_t index = CurrentSegment.load(std::memory_order_acquire);
    MemoryStream &segment = Segments[index];
    segment.write(block, length);
    published[index].store(segment.size(), std::memory_order_release);
    // Only this thread stores the count.
    blocksAppended.store(blocksAppended.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SegmentRing::advance()
{
    blocksAppended.load(std::memory_order_acquire);
    // Only this thread stores CurrentSegment, so its own view is current.
    const int32_t next = NextSegment(CurrentSegment.load(std::memory_order_relaxed));
    MemoryStream &segment = Segments[next];
    segment.clear();
    segment.write(WaveHeader.data(), WaveHeader.size());
    published[next].store(segment.size(), std::memory_order_release);
    CurrentSegment.store(next, std::memory_order_release);
}

std::size_t SegmentRing::currentAudioBytes() const
{
    // Only the UI thread stores CurrentSegment, and it is the one asking.
    return published[CurrentSegment.load(std::memory_order_relaxed)].load(std::memory_order_acquire) - WaveHeaderSize;
}

bool SegmentRing::advanceWhenFull()
{
    if (currentAudioBytes() < BytesPerSecond)
        return false;
    advance();
    return true;
}

std::chrono::milliseconds SegmentRing::untilFull() const
{
    const std::size_t held = std::min(currentAudioBytes(), BytesPerSecond);
    // Rounded up: a tick that comes early finds the segment short of a second.
    return std::chrono::milliseconds((BytesPerSecond - held) * 1000 / BytesPerSecond + 1);
}

void SegmentRing::finalize()
{
    for (MemoryStream &segment : Segments) {
        const auto size = static_cast<std::uint32_t>(segment.size());
        segment.seek(RiffSizeOffset);
        writeLittleEndian32(segment, size - 8);
        segment.seek(DataSizeOffset);
        writeLittleEndian32(segment, size - WaveHeaderSize);
        segment.seek(0);
    }
}

void SegmentRing::continueRecording()
{
    MemoryStream &segment = Segments[CurrentSegment.load(std::memory_order_relaxed)];
    segment.seek(segment.size());
}

std::array<int32_t, SegmentCount> SegmentRing::replayOrder() const
{
    std::array<int32_t, SegmentCount> order{};
    int32_t i = CurrentSegment.load(std::memory_order_relaxed);
    for (int32_t &index : order) {
        i = NextSegment(i);
        index = i;
    }
    return order;
}

std::span<const std::uint8_t> SegmentRing::handOut(int32_t index) const
{
    const MemoryStream &segment = Segments[index];
    return {segment.data(), segment.size()};
}

std::vector<std::int16_t> SegmentRing::snapshot() const
{
    // The counts are read newest segment first: a block published in a newer
    // segment was appended after every block of an older one, so the acquire
    // of its count makes those visible too, and the copy has no hole.
    const auto order = replayOrder();
    std::array<std::size_t, SegmentCount> ends{};
    std::size_t bytes = 0;
    for (int32_t k = SegmentCount - 1; k >= 0; --k) {
        // An unseeded segment counts as a bare header.
        ends[k] = std::max(published[order[k]].load(std::memory_order_acquire), WaveHeaderSize);
        bytes += ends[k] - WaveHeaderSize;
    }
    if (bytes == 0)
        return {};
    std::vector<std::int16_t> audio((bytes + 1) / sizeof(std::int16_t));
    auto *to = reinterpret_cast<std::uint8_t *>(audio.data());
    for (int32_t k = 0; k < SegmentCount; ++k) {
        const std::size_t length = ends[k] - WaveHeaderSize;
        std::memcpy(to, Segments[order[k]].data() + WaveHeaderSize, length);
        to += length;
    }
    audio.resize(bytes / FrameBytes * 2); // whole frames only
    return audio;
}

} // namespace ruvo
