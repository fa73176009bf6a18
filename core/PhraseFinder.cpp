// The phrases in the kept audio: stretches of sound between silences, judged against the input's own noise floor.
#include "PhraseFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ruvo {

namespace {

constexpr std::int64_t BlocksPerSecond = SampleRate / PhraseFinder::BlockFrames;
constexpr auto blocksOf(double seconds)
{
    return std::int64_t(seconds * double(BlocksPerSecond) + 0.5);
}
constexpr std::int64_t GapBlocks = blocksOf(PhraseFinder::Gap);
constexpr std::int64_t ShortestBlocks = blocksOf(PhraseFinder::ShortestSound);
constexpr std::int64_t PadBlocks = blocksOf(PhraseFinder::Pad);
constexpr std::int64_t WindowBlocks = blocksOf(PhraseFinder::FloorWindow);
constexpr std::int64_t SteadyBlocks = blocksOf(PhraseFinder::SteadyWindow);
static_assert(SteadyBlocks <= WindowBlocks, "the steady window is the newest part of the floor's");
// Below this a block counts as no sound at all (digital silence), whatever the floor.
constexpr double Quietest = -80.0;
// The floor moves by this much before the open stretch is judged again.
constexpr double Rejudge = 3.0;
// The tenth percentile of the window's levels is the floor.
constexpr std::int64_t FloorPercent = 10;

// In a window's 1 dB bins (bin n holds the blocks at -n dBFS): its quietest bin, and the bin where its quietest
// tenth ends; -1 for an empty window.
struct QuietPart {
    int bin = -1;
    int tenth = -1;
};
QuietPart quietestOf(const std::array<int, 101> &bins, std::int64_t blocks)
{
    QuietPart quietest;
    std::int64_t counted = 0;
    for (int bin = int(bins.size()) - 1; bin >= 0; --bin) {
        if (bins[std::size_t(bin)] == 0)
            continue;
        if (quietest.bin < 0)
            quietest.bin = bin;
        counted += bins[std::size_t(bin)];
        if (counted * 100 >= blocks * FloorPercent) {
            quietest.tenth = bin;
            break;
        }
    }
    return quietest;
}

} // namespace

bool PhraseFinder::follow(const SegmentRing &ring)
{
    bool changed = false;
    if (ring.length() != length_) {
        startOver(ring);
        changed = true;
    }
    const std::size_t before = phrases_.size();
    const bool sounding = soundFrom_.has_value();
    const auto take = [this](std::span<const std::int16_t> samples) { this->take(samples); };
    if (!cursor_.read(ring, take)) {
        startOver(ring);
        changed = true;
        if (!cursor_.read(ring, take)) {
            length_ = 0; // capture came round over the oldest audio meanwhile: again at the next follow
            return true;
        }
    }
    changed = changed || phrases_.size() != before || soundFrom_.has_value() != sounding;
    // What left the ring: phrases gone, or cut at their start. The ring holds its length back from its end, and
    // drops its oldest segment as capture enters a new one: that, it is asked only once the newest audio read has
    // reached into another second, so that a follow costs the same whatever the length.
    const std::uint64_t end = ring.end();
    std::uint64_t oldest = std::max(oldest_, end - std::min(end, std::uint64_t(ring.length()) * BytesPerSecond));
    if (const std::uint64_t entered = (cursor_.position() + BytesPerSecond - 1) / BytesPerSecond;
        entered != heldAsked_) {
        heldAsked_ = entered;
        oldest = std::max(oldest, ring.held().from);
    }
    if (oldest == oldest_)
        return changed;
    oldest_ = oldest;
    while (!phrases_.empty() && phrases_.front().to <= oldest_) {
        phrases_.pop_front();
        changed = true;
    }
    // A phrase cut at its start changes nothing shown: what is shown begins where the ring does.
    for (Phrase &phrase : phrases_) {
        if (phrase.from >= oldest_)
            break;
        const bool cut = phrase.cut;
        phrase = {oldest_, phrase.to, true};
        changed = changed || !cut;
    }
    return changed;
}

void PhraseFinder::startOver(const SegmentRing &ring)
{
    length_ = ring.length();
    cursor_.startAtOldest(ring);
    origin_ = oldest_ = cursor_.position();
    heldAsked_ = std::numeric_limits<std::uint64_t>::max();
    partialPower_ = 0;
    partialFrames_ = 0;
    blocks_ = 0;
    bins_ = {};
    steadyBins_ = {};
    window_.assign(std::size_t(WindowBlocks), 0);
    // The ring holds at most its segments' seconds: levels older than those and one more are of audio it has lost.
    levels_.assign(std::size_t((ring.segmentCount() + 1) * BlocksPerSecond), 0);
    openFrom_ = 0;
    judgedAt_ = std::numeric_limits<double>::infinity(); // the first block is judged against the floor it sets
    soundFrom_.reset();
    soundBlocks_ = 0;
    phrases_.clear();
}

void PhraseFinder::take(std::span<const std::int16_t> samples)
{
    // Whole blocks in a plain loop: integers, so that it vectorizes.
    for (std::size_t at = 0; at < samples.size();) {
        const std::size_t count = std::min(samples.size() - at, std::size_t(BlockFrames - partialFrames_) * Channels);
        std::uint64_t power = 0;
        for (const std::int16_t sample : samples.subspan(at, count))
            power += std::uint64_t(std::int32_t(sample) * sample);
        partialPower_ += power;
        partialFrames_ += std::int64_t(count / Channels);
        at += count;
        if (partialFrames_ < BlockFrames)
            continue;
        const double meanSquare = double(partialPower_) / double(BlockFrames * Channels) / (32768.0 * 32768.0);
        addBlock(meanSquare > 0 ? std::max(-100.0, 10 * std::log10(meanSquare)) : -100.0);
        partialPower_ = 0;
        partialFrames_ = 0;
    }
}

void PhraseFinder::addBlock(double level)
{
    const std::int64_t block = blocks_++;
    // The floor's windows: the block that leaves the steady one, the one that leaves the whole, and this one.
    if (block >= SteadyBlocks)
        --steadyBins_[window_[std::size_t((block - SteadyBlocks) % WindowBlocks)]];
    std::uint8_t &slot = window_[std::size_t(block % WindowBlocks)];
    if (block >= WindowBlocks)
        --bins_[slot];
    slot = std::uint8_t(std::clamp(std::lround(-level), 0L, 100L));
    ++bins_[slot];
    ++steadyBins_[slot];
    // The open stretch reaches back as far as the ring at most.
    const auto kept = std::int64_t(levels_.size());
    openFrom_ = std::max(openFrom_, block + 1 - kept);
    levels_[std::size_t(block % kept)] = float(level);
    if (const double now = threshold(); std::abs(now - judgedAt_) >= Rejudge) {
        judgedAt_ = now;
        soundFrom_.reset();
        for (std::int64_t b = openFrom_; b <= block; ++b)
            judge(b);
    } else {
        judge(block);
    }
}

double PhraseFinder::floor() const
{
    const QuietPart whole = quietestOf(bins_, std::min(blocks_, WindowBlocks));
    if (whole.tenth < 0)
        return -100.0;
    // A steady floor of late (a hiss's blocks keep within a dB or two of each other) stands above a quieter one
    // the whole window still remembers.
    const QuietPart late = quietestOf(steadyBins_, std::min(blocks_, SteadyBlocks));
    const int bin = late.bin - late.tenth <= SteadySpread ? std::min(whole.tenth, late.tenth) : whole.tenth;
    return -double(bin);
}

double PhraseFinder::threshold() const
{
    return std::max(std::min(floor(), FloorCeiling), Quietest) + Margin;
}

bool PhraseFinder::startsCut(std::int64_t soundFrom) const
{
    // Sounding already where following began, or reaching before what the ring holds.
    return (soundFrom == 0 && origin_ > 0) || offsetOf(std::max<std::int64_t>(soundFrom - PadBlocks, 0)) < oldest_;
}

void PhraseFinder::judge(std::int64_t block)
{
    const float level = levels_[std::size_t(block % std::int64_t(levels_.size()))];
    const bool sound = level > judgedAt_ || (soundFrom_ && level > judgedAt_ - (Margin - Hold));
    if (sound) {
        if (!soundFrom_) {
            soundFrom_ = block;
            soundBlocks_ = 0;
        }
        soundTo_ = block + 1;
        ++soundBlocks_;
        return;
    }
    // Silence: the stretch kept to be judged again reaches back a window at most, or to the phrase just ended.
    std::int64_t keepFrom = block + 1 - WindowBlocks;
    if (soundFrom_) {
        if (block + 1 - soundTo_ < GapBlocks)
            return;
        if (soundBlocks_ >= ShortestBlocks) {
            const std::int64_t from = std::max<std::int64_t>(*soundFrom_ - PadBlocks, 0);
            phrases_.push_back({std::max(offsetOf(from), oldest_), offsetOf(soundTo_ + PadBlocks), startsCut(*soundFrom_)});
        }
        soundFrom_.reset();
        keepFrom = block + 1;
    }
    openFrom_ = std::max(openFrom_, keepFrom);
}

std::optional<PhraseFinder::Phrase> PhraseFinder::underWay() const
{
    if (!soundFrom_)
        return std::nullopt;
    const std::uint64_t from = offsetOf(std::max<std::int64_t>(*soundFrom_ - PadBlocks, 0));
    // In a pause: up to its last sound, as a complete phrase would end.
    const std::uint64_t to = soundTo_ < blocks_ ? std::min(offsetOf(soundTo_ + PadBlocks), cursor_.position())
                                                : cursor_.position();
    return Phrase{std::max(from, oldest_), to, startsCut(*soundFrom_)};
}

} // namespace ruvo
