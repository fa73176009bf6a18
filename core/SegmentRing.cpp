// The ring of one-second in-memory WAV segments that holds the last seconds of input.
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

SegmentRing::SegmentRing()
{
    order_.reserve(MaxLength);
    for (int32_t index = 0; index < SegmentCount; ++index)
        order_.push_back(index);
}

int32_t SegmentRing::nextSegment(int32_t index) const
{
    const auto at = std::ranges::find(order_, index);
    return at + 1 == order_.end() ? order_.front() : *(at + 1);
}

void SegmentRing::headSegment(int32_t index)
{
    MemoryStream &segment = Segments[index];
    segment.clear();
    segment.reserve(SegmentReserve);
    segment.write(WaveHeader.data(), WaveHeader.size());
    published[index].store(segment.size(), std::memory_order_release);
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

    for (const int32_t index : order_)
        headSegment(index);
    std::ranges::sort(order_);
    currentPosition_ = 0;
    CurrentSegment.store(order_.front(), std::memory_order_release);
}

void SegmentRing::setLength(int32_t seconds)
{
    length_ = std::clamp(seconds, MinLength, MaxLength);
    const auto count = std::size_t(std::max(length_, 2));
    if (count > order_.size()) {
        std::array<bool, MaxLength> inCycle{};
        for (const int32_t index : order_)
            inCycle[index] = true;
        auto at = order_.begin() + std::ptrdiff_t(currentPosition_ + 1);
        for (int32_t index = 0; order_.size() < count; ++index) {
            if (inCycle[index])
                continue;
            headSegment(index);
            at = order_.insert(at, index) + 1;
        }
    } else {
        const int32_t current = order_[currentPosition_];
        while (order_.size() > count) {
            const auto oldest = order_.begin() + std::ptrdiff_t((currentPosition_ + 1) % order_.size());
            Segments[*oldest] = MemoryStream();
            published[*oldest].store(0, std::memory_order_release);
            order_.erase(oldest);
            if (currentPosition_ >= order_.size() || order_[currentPosition_] != current)
                currentPosition_ = std::size_t(std::ranges::find(order_, current) - order_.begin());
        }
    }
}

void SegmentRing::append(const void *block, std::size_t length)
{
    const int32_t index = CurrentSegment.load(std::memory_order_acquire);
    MemoryStream &segment = Segments[index];
    segment.write(block, length);
    published[index].store(segment.size(), std::memory_order_release);
    // Only this thread stores the count.
    bytesAppended.store(bytesAppended.load(std::memory_order_relaxed) + length, std::memory_order_release);
}

void SegmentRing::advance()
{
    bytesAppended.load(std::memory_order_acquire);
    currentPosition_ = (currentPosition_ + 1) % order_.size();
    const int32_t next = order_[currentPosition_];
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
    // Capture hands audio over in blocks of a few tens of milliseconds: a
    // segment just short of a second is looked at again once the next block
    // can be there, not every few milliseconds until it is.
    constexpr std::chrono::milliseconds nextBlock{30};
    const std::size_t held = std::min(currentAudioBytes(), BytesPerSecond);
    // Rounded up: a tick that comes early finds the segment short of a second.
    return std::max(nextBlock, std::chrono::milliseconds((BytesPerSecond - held) * 1000 / BytesPerSecond + 1));
}

void SegmentRing::finalize()
{
    for (const int32_t index : order_) {
        MemoryStream &segment = Segments[index];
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

std::vector<int32_t> SegmentRing::replayOrder() const
{
    std::vector<int32_t> order;
    order.reserve(order_.size());
    for (std::size_t step = 1; step <= order_.size(); ++step)
        order.push_back(order_[(currentPosition_ + step) % order_.size()]);
    return order;
}

std::span<const std::uint8_t> SegmentRing::handOut(int32_t index) const
{
    const MemoryStream &segment = Segments[index];
    return {segment.data(), segment.size()};
}

std::vector<std::span<const std::uint8_t>> SegmentRing::publishedImages() const
{
    // The counts are read newest segment first: a block published in a newer
    // segment was appended after every block of an older one, so the acquire
    // of its count makes those visible too, and the images have no hole.
    const auto order = replayOrder();
    std::vector<std::span<const std::uint8_t>> images(order.size());
    for (std::size_t k = order.size(); k-- > 0;)
        images[k] = {Segments[order[k]].data(), published[order[k]].load(std::memory_order_acquire)};
    return images;
}

std::vector<std::int16_t> SegmentRing::snapshot() const
{
    const auto images = publishedImages();
    std::size_t bytes = 0;
    for (const auto image : images)
        bytes += image.size() - std::min(image.size(), WaveHeaderSize); // an unseeded segment holds nothing
    if (bytes == 0)
        return {};
    std::vector<std::int16_t> audio((bytes + 1) / sizeof(std::int16_t));
    auto *to = reinterpret_cast<std::uint8_t *>(audio.data());
    for (const auto image : images) {
        if (image.size() <= WaveHeaderSize)
            continue;
        std::memcpy(to, image.data() + WaveHeaderSize, image.size() - WaveHeaderSize);
        to += image.size() - WaveHeaderSize;
    }
    audio.resize(bytes / FrameBytes * 2); // whole frames only
    return audio;
}

} // namespace ruvo
