// The ring of one-second in-memory WAV segments that holds the last seconds of input.
#pragma once

#include "AudioFormat.h"
#include "WaveHeader.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ruvo {

// Threads: append() runs on the capture thread; everything else on the UI
// thread, and finalize()/lend()/handOut()/continueRecording() only while capture is
// stopped. No lock, and nothing on the capture path allocates or frees:
//
// - Every segment in the cycle has storage of its own for its header and
//   exactly one second of audio, allocated on the UI thread when it joins the
//   cycle (seed, setLength) and freed there when it leaves; it never moves.
// - Capture advances the ring itself: a block that fills the current segment
//   goes on in the next one, which it empties first.
// - The cycle (its order, the current segment) is one atomic word: capture
//   moves the current segment on with a compare-and-swap, and a length change
//   publishes a new order with one too, built aside, so that either sees the
//   other's change whole. Capture only ever writes into the segment that word
//   names, and a length change never drops that one.
// - Readers never work out what is complete themselves: they ask held() for
//   the stream's extent and copy() what they want of it. Each segment carries
//   where its audio begins in the stream of everything kept since seed(); a
//   copy checks it after copying, so audio that capture overwrote while it
//   was copied (a lap came round) is never passed off as what it was.
// - What plays the segments in place holds a Lease: while one is out, the
//   ring frees, moves and lets capture overwrite none of them. A length
//   change or a new recording asked meanwhile is carried out as the last
//   lease comes back.
struct SegmentRing {
    // A stretch of the ring's stream, in bytes: every byte kept since seed()
    // has its offset in it, from 0.
    struct Stretch {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
    };

    // A loan of the finalized ring's segments, in place; move-only, given
    // back when destroyed (on the UI thread), which may come after the ring is
    // gone (an answer still queued as the program ends): it then gives back nothing.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        ~Lease() { giveBack(); }
        // The ring lent; null for an empty lease.
        const SegmentRing *ring() const { return ring_; }

    private:
        friend struct SegmentRing;
        explicit Lease(SegmentRing *ring) : ring_(ring), alive_(ring->alive_) {}
        void giveBack();
        SegmentRing *ring_ = nullptr;
        std::weak_ptr<const bool> alive_;
    };

    // A cycle of SegmentCount segments, holding no memory until seeded.
    SegmentRing();
    ~SegmentRing();
    SegmentRing(const SegmentRing &) = delete;
    SegmentRing &operator=(const SegmentRing &) = delete;

    // Gives every segment of the cycle its storage and a bare header, empties
    // them, makes the lowest current and starts the stream over at 0.
    void seed();
    // Keeps `seconds` (MinLength..MaxLength) from now on, recording or not:
    // segments added come right after the current one, to be filled next;
    // a shorter ring drops the oldest. Memory is allocated or freed here;
    // while the ring is lent, only once the last lease has come back.
    void setLength(int32_t seconds);
    // The length asked for last, whether or not a lease still holds it back.
    int32_t length() const { return length_.load(std::memory_order_relaxed); }
    // The segments in the cycle: segmentsFor() the length, so that an
    // advance never empties any of the length held.
    int32_t segmentCount() const;
    // The segment capture appends to.
    int32_t currentSegment() const;
    // The segment after `index` in the cycle.
    int32_t nextSegment(int32_t index) const;
    // The cycle's indices oldest first: from the one after the current to the current.
    std::vector<int32_t> replayOrder() const;

    // Capture: writes a block behind what the current segment holds; what
    // does not fit goes on in the next segment, which the ring advances to.
    // Dropped instead, and counted, while the ring cannot take it: before
    // the first seed(), and between finalize() and continueRecording().
    void append(const void *block, std::size_t length);

    // What the ring holds of its stream, as far as capture has published it:
    // the newest length() seconds, once that much has been recorded.
    Stretch held() const;
    // Copies the stream's bytes [from, to) to `into` (`into[0]` is the byte
    // at `from`). Returns the offset from which `into` holds them: bytes
    // before it the ring no longer held, or capture overwrote while they were
    // copied, and what stands in their place is not to be used.
    std::uint64_t copy(std::uint64_t from, std::uint64_t to, std::uint8_t *into) const;
    // A copy of the ring's audio as a replay would play it (replay order,
    // headers left out), up to the newest block capture has published;
    // interleaved 16-bit stereo. Should a lap overtake the copy, it starts
    // where the ring's audio began once the lap had come round. `from`, if
    // given, is told where the copy begins in the ring's stream.
    std::vector<std::int16_t> snapshot(std::uint64_t *from = nullptr) const;
    // The wall-clock time at which the stream's byte `byte` was captured:
    // capture stamps each segment as it writes its first byte, and the bytes
    // after it follow at the capture rate. The clock's epoch when the ring no
    // longer holds that byte.
    std::chrono::system_clock::time_point capturedAt(std::uint64_t byte) const;

    // For the window's segment timer: whether capture has advanced the ring
    // since the last call (capture advances it, the timer only looks).
    bool advanceWhenFull();
    // How long until the current segment holds a second at the capture rate,
    // and at least until capture's next block: when to look again.
    std::chrono::milliseconds untilFull() const;
    // The bytes append() could not keep since seed().
    std::uint64_t droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }
    // The memory the segments' storage takes.
    std::size_t reservedBytes() const;

    // Patches every segment's RIFF and data sizes, so that each is a WAV
    // image of its own to hand out; capture keeps off them until
    // continueRecording().
    void finalize();
    // Finalizes the ring and lends its segments in place: capture keeps off
    // them, and nothing of them is freed, until every lease has come back.
    [[nodiscard]] Lease lend();
    bool lent() const { return leases_ > 0; }
    // Lets a new recording go on behind what the current segment holds; while
    // the ring is lent, once the last lease has come back.
    void continueRecording();
    // A segment's whole image in place, header included: a WAV image of its
    // own once finalized (its sizes are not patched as capture goes on).
    std::span<const std::uint8_t> handOut(int32_t index) const;

private:
    // The atomic word's parts: the current segment, its position in the
    // order, the order's length and which of the two orders holds it, and a
    // version that every change of order counts, so that capture never takes
    // a stale order for the present one.
    struct Cycle {
        int32_t segment = 0;
        int32_t position = 0;
        int32_t count = segmentsFor(SegmentCount);
        int32_t order = 0;
        std::uint32_t version = 0;
    };
    static std::uint64_t pack(const Cycle &cycle);
    static Cycle unpack(std::uint64_t word);
    Cycle cycle() const { return unpack(cycle_.load(std::memory_order_acquire)); }
    int32_t segmentAt(const Cycle &cycle, int32_t position) const;
    // The cycle's indices oldest first.
    std::vector<int32_t> orderOf(const Cycle &cycle) const;
    // Capture: moves the current segment on from `word` and empties it.
    // False when the UI thread changed the cycle meanwhile: `word` then
    // holds the new one.
    bool advance(std::uint64_t &word);
    // Publishes `order` (the cycle's indices, oldest first, the current last)
    // in place of the cycle `word`. False when capture advanced meanwhile:
    // `word` then holds the cycle as it is now.
    bool publishOrder(const std::vector<int32_t> &order, std::uint64_t &word);
    // Makes the cycle hold segmentsFor(length_) segments.
    void applyLength();
    // Gives a segment joining the cycle its storage and a bare header.
    void join(int32_t index);
    std::uint8_t *imageOf(int32_t index) const;
    // Calls `part(index, begins, bytes)` for the segments that hold the stream
    // up to `to`, newest first, for as long as each ends where the newer one
    // begins and `part` returns true.
    template <class Part>
    void walkBack(std::uint64_t to, Part part) const;

    std::atomic<int32_t> length_{SegmentCount}; // read by held() on any thread
    std::atomic<std::uint64_t> cycle_;
    // Two orders: the one the cycle word names, and room to build the next.
    std::array<std::array<std::atomic<int32_t>, MaxSegments>, 2> orders_{};
    // Storage in words, so that capture and readers can move audio a word at
    // a time with atomic accesses; null outside the cycle.
    std::array<std::unique_ptr<std::uint64_t[]>, MaxSegments> storage_;
    // Where each segment's audio begins in the stream, changed by capture
    // before it overwrites any of the segment and checked by a reader after
    // copying; and how many bytes of it are published, stored after them.
    std::array<std::atomic<std::uint64_t>, MaxSegments> begins_{};
    std::array<std::atomic<std::size_t>, MaxSegments> audioBytes_{};
    // When each segment's first byte was captured, in microseconds of the system clock; stored by capture
    // before the byte is published.
    std::array<std::atomic<std::int64_t>, MaxSegments> capturedAt_{};
    std::atomic<std::uint64_t> kept_{0};    // the stream's end
    std::atomic<std::uint64_t> dropped_{0}; // stored by capture only
    std::atomic<bool> handedOut_{false};
    std::uint64_t seenBegins_ = 0; // advanceWhenFull(): where the current segment began when last asked
    int leases_ = 0;               // out now
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true); // what a lease outliving the ring finds gone
    bool lengthWaits_ = false;     // a length change waits for the leases
    bool recordingWaits_ = false;  // a new recording waits for the leases
};

} // namespace ruvo
