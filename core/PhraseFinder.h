// The phrases in the kept audio: stretches of sound between silences, judged against the input's own noise floor.
#pragma once

#include "AudioFormat.h"
#include "RingCursor.h"
#include "SegmentRing.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace ruvo {

// Followed on the UI thread through a cursor, so that each call costs the
// audio published since the last one. The audio is judged in blocks of 10 ms
// by their power (both channels): a block is sound when it stands more than
// `Margin` above the noise floor, and a phrase under way goes on while its
// blocks stand more than `Hold` above it, so that a word fading into the hiss
// does not lengthen the pause after it. The floor is the tenth percentile of
// the blocks of the last `FloorWindow` (a quiet line's hiss, a radio's
// noise), or of the last `SteadyWindow` when their quietest tenth keeps within
// `SteadySpread` of each other: a new, louder hiss (a transmission after a
// long quiet) is the floor within seconds, not sound until the window has
// forgotten the quiet. It is taken as no higher than `FloorCeiling`, so that
// a signal without any pause still counts as sound. A phrase ends once `Gap`
// of silence follows it; shorter pauses (a breath between words) stay inside
// it, and sound shorter than `ShortestSound` in all is a click, no phrase.
//
// The margin: a phrase's span reaches `Pad` beyond its first and last block
// of sound, so that a soft start or fading end is kept, and the blocks are
// 10 ms: its bounds lie within `Pad` + one block outside the sound's own.
//
// Should the floor move by more than a few dB while a phrase is under way
// (the finder has just begun, inside a phrase, or a transmission has come),
// the open stretch is judged again with it: at most `FloorWindow` and the
// phrase under way, and never more than the ring holds.
class PhraseFinder {
public:
    static constexpr std::int64_t BlockFrames = SampleRate / 100;
    static constexpr double Margin = 10.0;         // dB above the floor that begins a phrase
    static constexpr double Hold = 5.0;            // dB above the floor that keeps one going
    static constexpr double FloorCeiling = -40.0;  // dBFS
    static constexpr double FloorWindow = 10.0;    // seconds
    static constexpr double SteadyWindow = 2.0;    // seconds
    static constexpr double SteadySpread = 2.0;    // dB
    static constexpr double Gap = 0.4;             // seconds of silence that end a phrase
    static constexpr double ShortestSound = 0.05;  // seconds
    static constexpr double Pad = 0.05;            // seconds kept around the sound
    static constexpr std::int64_t MarginFrames = std::int64_t(Pad * SampleRate) + BlockFrames;

    // A span of the ring's stream, in bytes (SegmentRing::Stretch's offsets).
    struct Phrase {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        bool cut = false; // began before the oldest audio the ring holds: its start is not there
        bool operator==(const Phrase &) const = default;
    };

    // Takes what the ring published since the last call, starting over from
    // its whole audio when the cursor lost it (a lap, a length change).
    // True when the phrases or the one under way changed.
    bool follow(const SegmentRing &ring);

    // The complete phrases the ring still holds, oldest first.
    const std::deque<Phrase> &phrases() const { return phrases_; }
    // The phrase still sounding at the end of the audio followed, if any. While
    // the newest audio is a pause shorter than a gap, it ends at its last sound:
    // the floor after it is no part of it.
    std::optional<Phrase> underWay() const;
    // The noise floor the audio is judged against now, in dBFS.
    double floor() const;
    // The blocks whose levels are kept to be judged again: never more than the ring's length holds.
    std::size_t keptLevels() const { return std::size_t(blocks_ - openFrom_); }

private:
    void startOver(const SegmentRing &ring);
    void take(std::span<const std::int16_t> samples);
    void addBlock(double level);
    void judge(std::int64_t block);
    double threshold() const;
    bool startsCut(std::int64_t soundFrom) const;
    std::uint64_t offsetOf(std::int64_t block) const { return origin_ + std::uint64_t(block * BlockFrames) * FrameBytes; }

    RingCursor cursor_;
    int32_t length_ = 0;
    std::uint64_t origin_ = 0;   // where block 0 begins in the ring's stream
    std::uint64_t oldest_ = 0;   // the oldest byte the ring held when last asked
    std::uint64_t heldAsked_ = 0; // the seconds of the stream the audio read had entered then
    std::uint64_t partialPower_ = 0; // the block being filled: its sum of squares
    std::int64_t partialFrames_ = 0;
    std::int64_t blocks_ = 0;    // whole blocks taken

    // The floor: the levels of the last FloorWindow blocks as 1 dB bins, in a circle, and how many fall in each
    // bin over the whole window and over its last SteadyWindow.
    std::array<int, 101> bins_{};
    std::array<int, 101> steadyBins_{};
    std::vector<std::uint8_t> window_;

    // The open stretch: levels from `openFrom_` on (a circle as long as the ring), judged against `judgedAt_`.
    std::vector<float> levels_;
    std::int64_t openFrom_ = 0;
    double judgedAt_ = 0;
    std::optional<std::int64_t> soundFrom_; // the phrase under way: its first block of sound
    std::int64_t soundTo_ = 0;              // and the block after its last
    std::int64_t soundBlocks_ = 0;

    std::deque<Phrase> phrases_;
};

} // namespace ruvo
