// A slower replay at the same pitch: the replay's audio stretched by Rubber Band, piece by piece.
#include "TimeStretch.h"

#include "AudioFormat.h"
#include "WaveHeader.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

using RubberBand::RubberBandStretcher;

constexpr std::size_t BlockFrames = 1024;
// A quarter of a second: the first sound waits only for the first piece, and
// each next one is made long before the output has played the one before.
constexpr std::size_t PieceFrames = SampleRate / 4;

// Real-time mode, so the first output comes after a few blocks of input; the
// finer engine with its short window: natural speech at a fraction of the
// standard window's processor time; the channels kept in step.
constexpr auto Options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner
                         | RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionChannelsTogether;

std::span<const std::uint8_t> audioOf(std::span<const std::uint8_t> image)
{
    return image.size() > WaveHeaderSize ? image.subspan(WaveHeaderSize) : std::span<const std::uint8_t>{};
}

void putSample(std::vector<std::uint8_t> &bytes, float value)
{
    const auto sample = std::uint16_t(std::int16_t(std::clamp(std::lround(value * 32768.0f), -32768L, 32767L)));
    bytes.push_back(std::uint8_t(sample));
    bytes.push_back(std::uint8_t(sample >> 8));
}

} // namespace

TimeStretch::TimeStretch(std::span<const std::span<const std::uint8_t>> images, int32_t speed)
    : images_(images), stretcher_(std::make_unique<RubberBandStretcher>(SampleRate, Channels, Options, 100.0 / speed))
{
    std::uint64_t inputFrames = 0;
    for (const auto image : images)
        inputFrames += audioOf(image).size() / FrameBytes;
    framesLeft_ = inputFrames * 100 / std::uint64_t(speed);
    stretcher_->setMaxProcessSize(BlockFrames);
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        input_[channel].assign(BlockFrames, 0.0f);
        output_[channel].assign(BlockFrames, 0.0f);
    }
    for (auto &piece : pieces_)
        piece.reserve(WaveHeaderSize + (PieceFrames + BlockFrames) * FrameBytes);
    // Silence ahead of the audio, and as much dropped from the output: the
    // stretched audio starts with the first sample, not the stretcher's delay.
    const float *silence[Channels] = {input_[0].data(), input_[1].data()};
    for (std::size_t pad = stretcher_->getPreferredStartPad(); pad > 0;) {
        const std::size_t frames = std::min(pad, BlockFrames);
        stretcher_->process(silence, frames, false);
        pad -= frames;
    }
    delayLeft_ = stretcher_->getStartDelay();
}

TimeStretch::~TimeStretch() = default;

std::span<const std::uint8_t> TimeStretch::next()
{
    if (images_.empty())
        return {};
    std::vector<std::uint8_t> &piece = pieces_[piece_ % 2];
    piece.assign(WaveHeaderSize, 0); // written once the piece is made
    while (framesLeft_ > 0 && piece.size() < WaveHeaderSize + PieceFrames * FrameBytes) {
        if (inputEnded_ && stretcher_->available() <= 0)
            break; // all out: a little short of the stretched length
        if (!inputEnded_)
            feed();
        collect(piece);
    }
    if (piece.size() == WaveHeaderSize)
        return {};
    writeWaveHeader(piece);
    ++piece_;
    return piece;
}

void TimeStretch::feed()
{
    std::size_t frames = 0;
    while (frames < BlockFrames && image_ < images_.size()) {
        const auto audio = audioOf(images_[image_]);
        const std::size_t count = std::min(BlockFrames - frames, (audio.size() - offset_) / FrameBytes);
        const std::uint8_t *bytes = audio.data() + offset_;
        for (std::size_t i = 0; i < count; ++i, bytes += FrameBytes) {
            input_[0][frames + i] = float(std::int16_t(bytes[0] | bytes[1] << 8)) / 32768.0f;
            input_[1][frames + i] = float(std::int16_t(bytes[2] | bytes[3] << 8)) / 32768.0f;
        }
        frames += count;
        offset_ += count * FrameBytes;
        if (audio.size() - offset_ < FrameBytes) {
            ++image_;
            offset_ = 0;
        }
    }
    inputEnded_ = image_ == images_.size();
    const float *input[Channels] = {input_[0].data(), input_[1].data()};
    stretcher_->process(input, frames, inputEnded_);
}

void TimeStretch::collect(std::vector<std::uint8_t> &piece)
{
    float *output[Channels] = {output_[0].data(), output_[1].data()};
    for (int available = stretcher_->available(); available > 0 && framesLeft_ > 0;
         available = stretcher_->available()) {
        const std::size_t frames = stretcher_->retrieve(output, std::min(std::size_t(available), BlockFrames));
        const std::size_t dropped = std::min(frames, delayLeft_);
        delayLeft_ -= dropped;
        for (std::size_t i = dropped; i < frames && framesLeft_ > 0; ++i, --framesLeft_) {
            putSample(piece, output[0][i]);
            putSample(piece, output[1][i]);
        }
    }
}

} // namespace ruvo
