// A slower replay at the same pitch: the replay's audio stretched by Rubber Band, piece by piece.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace ruvo {

class TimeStretch {
public:
    // `images`: WAV images of 16-bit stereo at 44,100 Hz with the ring's
    // header (as ReplayExcerpt gives them), oldest first, untouched
    // meanwhile. `speed`: percent, below 100.
    TimeStretch(std::span<const std::span<const std::uint8_t>> images, int32_t speed);
    ~TimeStretch();
    TimeStretch(const TimeStretch &) = delete;
    TimeStretch &operator=(const TimeStretch &) = delete;

    // The next piece of the stretched audio as a WAV image, or an empty span
    // once all of it has been handed out. Pieces follow each other without a
    // gap; each stays valid until the one after the next is asked for (a
    // replay holds two streams at a time). Together they last the input's
    // length ÷ speed, give or take a processing block.
    std::span<const std::uint8_t> next();

private:
    // Feeds the stretcher one block of input, or the last of it.
    void feed();
    // Moves what the stretcher has ready into the piece being made, dropping
    // its start delay and anything beyond the stretched length.
    void collect(std::vector<std::uint8_t> &piece);

    std::span<const std::span<const std::uint8_t>> images_;
    std::size_t image_ = 0;    // the image input comes from next
    std::size_t offset_ = 0;   // the byte of its audio input comes from next
    std::size_t delayLeft_ = 0; // output frames still to drop: the stretcher's start delay
    std::uint64_t framesLeft_ = 0; // output frames still to hand out
    bool inputEnded_ = false;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    std::vector<float> input_[2], output_[2]; // one block per channel
    std::vector<std::uint8_t> pieces_[2];
    std::size_t piece_ = 0; // pieces handed out so far
};

} // namespace ruvo
