// The ring of one-second in-memory WAV segments that holds the last seconds of input.
#include "SegmentRing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ruvo {

namespace {

// A segment's storage: its header and exactly one second of audio, in whole words.
constexpr std::size_t SegmentWords
    = (WaveHeaderSize + BytesPerSecond + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

// The cycle word's fields: segment, position and count take 10 bits each.
static_assert(MaxSegments <= 1 << 10);
constexpr int PositionShift = 10;
constexpr int CountShift = 20;
constexpr int OrderShift = 30;
constexpr int VersionShift = 31;
constexpr std::uint64_t FieldMask = (1 << 10) - 1;

// Audio moves in and out of a segment by atomic accesses, whole words where
// the segment's alignment allows: a reader may be copying a segment while
// capture writes into it again a lap later, and learns so only afterwards.
// Stores release and loads acquire, so that what capture wrote before a
// byte (where the segment's audio begins) is seen by a reader that read it.
// Calls `byte(i)` or `word(i)` for the pieces of `count` bytes at `shared`.
template <class Byte, class Word>
void inPieces(const std::uint8_t *shared, std::size_t count, Byte byte, Word word)
{
    std::size_t i = 0;
    for (; i < count && reinterpret_cast<std::uintptr_t>(shared + i) % sizeof(std::uint64_t) != 0; ++i)
        byte(i);
    for (; i + sizeof(std::uint64_t) <= count; i += sizeof(std::uint64_t))
        word(i);
    for (; i < count; ++i)
        byte(i);
}

void storeBytes(std::uint8_t *to, const std::uint8_t *from, std::size_t count)
{
    inPieces(
        to, count, [&](std::size_t i) { std::atomic_ref(to[i]).store(from[i], std::memory_order_release); },
        [&](std::size_t i) {
            std::uint64_t word;
            std::memcpy(&word, from + i, sizeof word);
            std::atomic_ref(*reinterpret_cast<std::uint64_t *>(to + i)).store(word, std::memory_order_release);
        });
}

void loadBytes(std::uint8_t *to, const std::uint8_t *from, std::size_t count)
{
    auto *shared = const_cast<std::uint8_t *>(from); // atomic_ref takes no const; nothing is written
    inPieces(
        from, count, [&](std::size_t i) { to[i] = std::atomic_ref(shared[i]).load(std::memory_order_acquire); },
        [&](std::size_t i) {
            const std::uint64_t word
                = std::atomic_ref(*reinterpret_cast<std::uint64_t *>(shared + i)).load(std::memory_order_acquire);
            std::memcpy(to + i, &word, sizeof word);
        });
}

std::int64_t microsecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::uint64_t SegmentRing::pack(const Cycle &cycle)
{
    return std::uint64_t(cycle.segment) | std::uint64_t(cycle.position) << PositionShift
           | std::uint64_t(cycle.count) << CountShift | std::uint64_t(cycle.order) << OrderShift
           | std::uint64_t(cycle.version) << VersionShift;
}

SegmentRing::Cycle SegmentRing::unpack(std::uint64_t word)
{
    return {int32_t(word & FieldMask), int32_t(word >> PositionShift & FieldMask),
            int32_t(word >> CountShift & FieldMask), int32_t(word >> OrderShift & 1),
            std::uint32_t(word >> VersionShift)};
}

SegmentRing::SegmentRing() : cycle_(pack(Cycle{}))
{
    for (int32_t index = 0; index < segmentsFor(SegmentCount); ++index)
        orders_[0][std::size_t(index)].store(index, std::memory_order_relaxed);
}

SegmentRing::~SegmentRing() = default;

int32_t SegmentRing::segmentAt(const Cycle &cycle, int32_t position) const
{
    return orders_[std::size_t(cycle.order)][std::size_t(position)].load(std::memory_order_relaxed);
}

std::uint8_t *SegmentRing::imageOf(int32_t index) const
{
    return reinterpret_cast<std::uint8_t *>(storage_[std::size_t(index)].get());
}

int32_t SegmentRing::segmentCount() const
{
    return cycle().count;
}

int32_t SegmentRing::currentSegment() const
{
    return cycle().segment;
}

std::vector<int32_t> SegmentRing::replayOrder() const
{
    return orderOf(cycle());
}

std::vector<int32_t> SegmentRing::orderOf(const Cycle &cycle) const
{
    std::vector<int32_t> order;
    order.reserve(std::size_t(cycle.count));
    for (int32_t step = 1; step <= cycle.count; ++step)
        order.push_back(segmentAt(cycle, (cycle.position + step) % cycle.count));
    return order;
}

int32_t SegmentRing::nextSegment(int32_t index) const
{
    const std::vector<int32_t> order = replayOrder();
    const auto at = std::ranges::find(order, index);
    return at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
}

void SegmentRing::join(int32_t index)
{
    auto &storage = storage_[std::size_t(index)];
    if (!storage)
        storage = std::make_unique_for_overwrite<std::uint64_t[]>(SegmentWords);
    writeWaveHeader({imageOf(index), WaveHeaderSize});
    begins_[std::size_t(index)].store(0, std::memory_order_relaxed);
    audioBytes_[std::size_t(index)].store(0, std::memory_order_relaxed);
}

bool SegmentRing::publishOrder(const std::vector<int32_t> &order, std::uint64_t &word)
{
    const Cycle now = unpack(word);
    const Cycle next{order.back(), int32_t(order.size()) - 1, int32_t(order.size()), 1 - now.order, now.version + 1};
    for (std::size_t position = 0; position < order.size(); ++position)
        orders_[std::size_t(next.order)][position].store(order[position], std::memory_order_relaxed);
    return cycle_.compare_exchange_strong(word, pack(next), std::memory_order_acq_rel, std::memory_order_acquire);
}

void SegmentRing::seed()
{
    std::vector<int32_t> order = replayOrder();
    std::ranges::sort(order);
    std::rotate(order.begin(), order.begin() + 1, order.end()); // the lowest current, so last
    for (const int32_t index : order)
        join(index);
    kept_.store(0, std::memory_order_relaxed);
    dropped_.store(0, std::memory_order_relaxed);
    handedOut_.store(false, std::memory_order_relaxed);
    seenBegins_ = 0;
    std::uint64_t word = cycle_.load(std::memory_order_acquire);
    publishOrder(order, word); // capture is stopped: nothing changes the cycle meanwhile
}

void SegmentRing::setLength(int32_t seconds)
{
    length_.store(std::clamp(seconds, MinLength, MaxLength), std::memory_order_relaxed);
    if (lent()) {
        lengthWaits_ = true;
        return;
    }
    applyLength();
}

void SegmentRing::applyLength()
{
    const auto count = std::size_t(segmentsFor(length()));
    // Capture never changes which segments are in the cycle, only which is
    // current: those that join are ready before it can reach them.
    std::uint64_t word = cycle_.load(std::memory_order_acquire);
    std::vector<int32_t> order = orderOf(unpack(word));
    std::vector<int32_t> joining;
    if (count > order.size()) {
        std::array<bool, MaxSegments> inCycle{};
        for (const int32_t index : order)
            inCycle[std::size_t(index)] = true;
        for (int32_t index = 0; order.size() + joining.size() < count; ++index) {
            if (inCycle[std::size_t(index)])
                continue;
            join(index);
            joining.push_back(index);
        }
    }
    // Built on the cycle as it stands, and built again should capture have
    // advanced meanwhile: the newest always stay, the current last.
    std::vector<int32_t> leaving;
    for (;;) {
        const auto drop = std::ptrdiff_t(order.size() + joining.size() - count);
        leaving.assign(order.begin(), order.begin() + drop);
        order.erase(order.begin(), order.begin() + drop);
        order.insert(order.begin(), joining.begin(), joining.end());
        if (publishOrder(order, word))
            break;
        order = orderOf(unpack(word));
    }
    // Out of capture's reach now: the cycle it advances through no longer names them.
    for (const int32_t index : leaving) {
        storage_[std::size_t(index)].reset();
        begins_[std::size_t(index)].store(0, std::memory_order_relaxed);
        audioBytes_[std::size_t(index)].store(0, std::memory_order_relaxed);
    }
}

bool SegmentRing::advance(std::uint64_t &word)
{
    Cycle next = unpack(word);
    next.position = (next.position + 1) % next.count;
    next.segment = segmentAt(next, next.position);
    if (!cycle_.compare_exchange_strong(word, pack(next), std::memory_order_acq_rel, std::memory_order_acquire))
        return false;
    word = pack(next);
    // Where its audio begins changes before any of it is overwritten: a
    // reader still copying what it held a lap ago sees the change afterwards.
    begins_[std::size_t(next.segment)].store(kept_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    audioBytes_[std::size_t(next.segment)].store(0, std::memory_order_release);
    return true;
}

void SegmentRing::append(const void *block, std::size_t length)
{
    const auto *bytes = static_cast<const std::uint8_t *>(block);
    std::uint64_t word = cycle_.load(std::memory_order_acquire);
    if (handedOut_.load(std::memory_order_acquire) || !storage_[std::size_t(unpack(word).segment)]) {
        // Only this thread stores the count.
        dropped_.store(dropped_.load(std::memory_order_relaxed) + length, std::memory_order_relaxed);
        return;
    }
    std::uint64_t kept = kept_.load(std::memory_order_relaxed);
    while (length > 0) {
        const auto index = std::size_t(unpack(word).segment);
        const std::size_t held = audioBytes_[index].load(std::memory_order_relaxed);
        if (held == BytesPerSecond) {
            advance(word); // or, should a length change have come first, try again on the new cycle
            continue;
        }
        const std::size_t part = std::min(length, BytesPerSecond - held);
        // The block came just now: its first byte left here was captured the rest of it ago.
        if (held == 0)
            capturedAt_[index].store(microsecondsNow() - std::int64_t(length * 1000000 / BytesPerSecond),
                                     std::memory_order_release);
        storeBytes(imageOf(int32_t(index)) + WaveHeaderSize + held, bytes, part);
        audioBytes_[index].store(held + part, std::memory_order_release);
        kept += part;
        kept_.store(kept, std::memory_order_release);
        bytes += part;
        length -= part;
    }
}

template <class Part>
void SegmentRing::walkBack(std::uint64_t to, Part part) const
{
    const Cycle cycle = this->cycle();
    std::uint64_t end = to; // where the next older segment's audio must end
    for (int32_t step = 0; step < cycle.count; ++step) {
        const int32_t index = segmentAt(cycle, (cycle.position + cycle.count - step) % cycle.count);
        const std::uint64_t begins = begins_[std::size_t(index)].load(std::memory_order_acquire);
        const std::size_t bytes = audioBytes_[std::size_t(index)].load(std::memory_order_acquire);
        if (begins < end && end <= begins + bytes) {
            if (!part(index, begins, bytes))
                return;
            end = begins;
        } else if (end != to) {
            return; // older than a gap: not the stream that ends at `to`
        }
        // Before the segment that holds `to`: one capture entered after `to`
        // was read, or has just entered and not yet emptied.
    }
}

SegmentRing::Stretch SegmentRing::held() const
{
    Stretch held;
    held.from = held.to = kept_.load(std::memory_order_acquire);
    walkBack(held.to, [&held](int32_t, std::uint64_t begins, std::size_t) {
        held.from = begins;
        return true;
    });
    // From the right byte of the oldest segment: the length, to the sample.
    const std::uint64_t length = std::uint64_t(this->length()) * BytesPerSecond;
    held.from = std::max(held.from, held.to - std::min(held.to, length));
    return held;
}

std::uint64_t SegmentRing::copy(std::uint64_t from, std::uint64_t to, std::uint8_t *into) const
{
    std::uint64_t good = to;
    if (from >= to)
        return good;
    walkBack(to, [&](int32_t index, std::uint64_t begins, std::size_t) {
        const std::uint64_t start = std::max(from, begins);
        loadBytes(into + (start - from), imageOf(index) + WaveHeaderSize + (start - begins), good - start);
        if (begins_[std::size_t(index)].load(std::memory_order_relaxed) != begins)
            return false; // capture came round and began to fill it again meanwhile
        good = start;
        return good > from;
    });
    return good;
}

std::chrono::system_clock::time_point SegmentRing::capturedAt(std::uint64_t byte) const
{
    std::chrono::system_clock::time_point at;
    walkBack(kept_.load(std::memory_order_acquire), [&](int32_t index, std::uint64_t begins, std::size_t) {
        if (byte < begins)
            return true;
        // Read before the check, so that a stamp of capture's next lap shows as a segment begun anew.
        const std::int64_t first = capturedAt_[std::size_t(index)].load(std::memory_order_acquire);
        if (begins_[std::size_t(index)].load(std::memory_order_acquire) == begins)
            at = std::chrono::system_clock::time_point(std::chrono::microseconds(
                first + std::int64_t((byte - begins) * 1000000 / BytesPerSecond)));
        return false;
    });
    return at;
}

std::vector<std::int16_t> SegmentRing::snapshot(std::uint64_t *from) const
{
    const Stretch held = this->held();
    const std::uint64_t to = held.from + (held.to - held.from) / FrameBytes * FrameBytes; // whole frames only
    std::vector<std::int16_t> audio((to - held.from) / sizeof(std::int16_t));
    const std::uint64_t good = copy(held.from, to, reinterpret_cast<std::uint8_t *>(audio.data()));
    // A lap came round while it was copied: the ring holds the rest.
    audio.erase(audio.begin(), audio.begin() + std::ptrdiff_t((good - held.from) / sizeof(std::int16_t)));
    if (from)
        *from = good;
    return audio;
}

bool SegmentRing::advanceWhenFull()
{
    const std::uint64_t begins = begins_[std::size_t(currentSegment())].load(std::memory_order_acquire);
    return std::exchange(seenBegins_, begins) != begins;
}

std::chrono::milliseconds SegmentRing::untilFull() const
{
    // Capture hands audio over in blocks of a few tens of milliseconds: a
    // segment just short of a second is looked at again once the next block
    // can be there, not every few milliseconds until it is.
    constexpr std::chrono::milliseconds nextBlock{30};
    const std::size_t held = audioBytes_[std::size_t(currentSegment())].load(std::memory_order_acquire);
    // Rounded up: a tick that comes early finds the segment short of a second.
    return std::max(nextBlock, std::chrono::milliseconds((BytesPerSecond - held) * 1000 / BytesPerSecond + 1));
}

std::size_t SegmentRing::reservedBytes() const
{
    return std::size_t(std::ranges::count_if(storage_, [](const auto &storage) { return storage != nullptr; }))
           * SegmentWords * sizeof(std::uint64_t);
}

void SegmentRing::finalize()
{
    handedOut_.store(true, std::memory_order_release);
    for (const int32_t index : replayOrder()) {
        const std::span<const std::uint8_t> image = handOut(index);
        if (!image.empty())
            writeWaveHeader({imageOf(index), image.size()});
    }
}

void SegmentRing::continueRecording()
{
    if (lent()) {
        recordingWaits_ = true;
        return;
    }
    handedOut_.store(false, std::memory_order_release);
}

SegmentRing::Lease SegmentRing::lend()
{
    if (!handedOut_.load(std::memory_order_acquire))
        finalize();
    ++leases_;
    return Lease(this);
}

SegmentRing::Lease::Lease(Lease &&other) noexcept
    : ring_(std::exchange(other.ring_, nullptr)), alive_(std::move(other.alive_))
{
}

SegmentRing::Lease &SegmentRing::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        giveBack();
        ring_ = std::exchange(other.ring_, nullptr);
        alive_ = std::move(other.alive_);
    }
    return *this;
}

void SegmentRing::Lease::giveBack()
{
    SegmentRing *ring = std::exchange(ring_, nullptr);
    if (!ring || alive_.expired() || --ring->leases_ > 0)
        return;
    // What waited for the segments to come back, in the order it would have come.
    if (std::exchange(ring->lengthWaits_, false))
        ring->applyLength();
    if (std::exchange(ring->recordingWaits_, false))
        ring->continueRecording();
}

std::span<const std::uint8_t> SegmentRing::handOut(int32_t index) const
{
    if (!storage_[std::size_t(index)])
        return {};
    return {imageOf(index), WaveHeaderSize + audioBytes_[std::size_t(index)].load(std::memory_order_acquire)};
}

} // namespace ruvo
