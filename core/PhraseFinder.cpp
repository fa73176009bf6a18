// The phrases in the kept audio: stretches of sound between silences, judged against the input's own noise floor.
#include "PhraseFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ruvo {

namespace {

constexpr double BlocksPerSecond = double(SampleRate) / double(PhraseFinder::BlockFrames);
constexpr auto blocksOf(double seconds)
{
    return std::int64_t(seconds * BlocksPerSecond + 0.5);
}
constexpr std::int64_t GapBlocks = blocksOf(PhraseFinder::Gap);
constexpr std::int64_t ShortestBlocks = blocksOf(PhraseFinder::ShortestSound);
constexpr std::int64_t PadBlocks = blocksOf(PhraseFinder::Pad);
constexpr std::int64_t WindowBlocks = blocksOf(PhraseFinder::FloorWindow);
// Below this a block counts as no sound at all (digital silence), whatever the floor.
constexpr double Quietest = -80.0;
// The floor moves by this much before the open stretch is judged again.
constexpr double Rejudge = 3.0;
// The tenth percentile of the window's levels is the floor.
constexpr std::int64_t FloorPercent = 10;

} // namespace

bool PhraseFinder::follow(const SegmentRing &ring)
{
    if (ring.length() != length_) {
        startOver(ring);
        return true;
    }
    const std::size_t before = phrases_.size();
    const bool sounding = soundFrom_.has_value();
    if (!cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(samples); })) {
        startOver(ring);
        return true;
    }
    bool changed = phrases_.size() != before || soundFrom_.has_value() != sounding;
    // What left the ring: phrases gone, or cut at their start.
    oldest_ = std::max(oldest_, ring.held().from);
    while (!phrases_.empty() && phrases_.front().to <= oldest_) {
        phrases_.pop_front();
        changed = true;
    }
    for (Phrase &phrase : phrases_) {
        if (phrase.from >= oldest_)
            break;
        phrase = {oldest_, phrase.to, true};
        changed = true;
    }
    return changed;
}

void PhraseFinder::startOver(const SegmentRing &ring)
{
    length_ = ring.length();
    cursor_.startAtOldest(ring);
    origin_ = oldest_ = cursor_.position();
    partialPower_ = 0;
    partialFrames_ = 0;
    blocks_ = 0;
    bins_ = {};
    window_.assign(std::size_t(WindowBlocks), 0);
    inWindow_ = 0;
    levels_.clear();
    openFrom_ = 0;
    judgedAt_ = std::numeric_limits<double>::infinity(); // the first block is judged against the floor it sets
    soundFrom_.reset();
    soundBlocks_ = 0;
    phrases_.clear();
    if (!cursor_.read(ring, [this](std::span<const std::int16_t> samples) { take(samples); }))
        length_ = 0; // capture came round over the oldest audio meanwhile: again at the next follow
}

void PhraseFinder::take(std::span<const std::int16_t> samples)
{
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        partialPower_ += double(samples[i]) * samples[i] + double(samples[i + 1]) * samples[i + 1];
        if (++partialFrames_ < BlockFrames)
            continue;
        const double meanSquare = partialPower_ / double(BlockFrames * Channels) / (32768.0 * 32768.0);
        addBlock(meanSquare > 0 ? std::max(-100.0, 10 * std::log10(meanSquare)) : -100.0);
        partialPower_ = 0;
        partialFrames_ = 0;
    }
}

void PhraseFinder::addBlock(double level)
{
    const auto bin = std::uint8_t(std::clamp(std::lround(-level), 0L, 100L));
    std::uint8_t &slot = window_[std::size_t(blocks_ % WindowBlocks)];
    if (inWindow_ == WindowBlocks)
        --bins_[slot];
    else
        ++inWindow_;
    slot = bin;
    ++bins_[bin];
    levels_.push_back(float(level));
    const std::int64_t block = blocks_++;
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
    // The quietest bins first, until a tenth of the window is counted.
    std::int64_t counted = 0;
    for (int bin = int(bins_.size()) - 1; bin >= 0; --bin) {
        counted += bins_[std::size_t(bin)];
        if (counted * 100 >= inWindow_ * FloorPercent && counted > 0)
            return -double(bin);
    }
    return -100.0;
}

double PhraseFinder::threshold() const
{
    return std::max(std::min(floor(), FloorCeiling), Quietest) + Margin;
}

void PhraseFinder::judge(std::int64_t block)
{
    const bool sound = levels_[std::size_t(block - openFrom_)] > judgedAt_;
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
            const bool cut = *soundFrom_ == 0 && origin_ > 0; // sounding already where following began
            phrases_.push_back({std::max(offsetOf(from), oldest_), offsetOf(soundTo_ + PadBlocks), cut});
        }
        soundFrom_.reset();
        keepFrom = block + 1;
    }
    if (keepFrom > openFrom_) {
        levels_.erase(levels_.begin(), levels_.begin() + std::ptrdiff_t(keepFrom - openFrom_));
        openFrom_ = keepFrom;
    }
}

std::optional<PhraseFinder::Phrase> PhraseFinder::underWay() const
{
    if (!soundFrom_)
        return std::nullopt;
    const std::uint64_t from = offsetOf(std::max<std::int64_t>(*soundFrom_ - PadBlocks, 0));
    return Phrase{std::max(from, oldest_), cursor_.position(), (*soundFrom_ == 0 && origin_ > 0) || from < oldest_};
}

} // namespace ruvo
