// Where sounds begin and end in recorded audio: a sound begins with the first sample above a threshold and ends
// once every sample has stayed below it for a hang time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ruvo {

class SoundTrigger {
public:
    struct Event {
        enum class Kind { Began, Ended } kind;
        std::uint64_t at; // the byte of the stream it happens at: the first loud frame, or the end of the hang
        bool operator==(const Event &) const = default;
    };

    // Sound is louder than `thresholdDb` dBFS, on either channel; it has ended after `hangBytes` of stream
    // without.
    SoundTrigger(double thresholdDb, std::uint64_t hangBytes);

    // Judges `samples` (interleaved stereo, whole frames), which begin at the byte `at` of the stream and follow
    // on from the last ones judged; appends what began or ended among them to `events`, in order.
    void judge(std::uint64_t at, std::span<const std::int16_t> samples, std::vector<Event> &events);
    // Forgets a sound under way, as the stream breaks off.
    void reset() { sounding_ = false; }

    bool sounding() const { return sounding_; }
    // While sounding, where the sound ends unless it rises again: the hang after its last loud frame.
    std::uint64_t endsBy() const { return loudEnd_ + hang_; }

private:
    int limit_;          // the largest magnitude still below the threshold
    std::uint64_t hang_;
    bool sounding_ = false;
    std::uint64_t loudEnd_ = 0; // the byte after the last loud frame
};

} // namespace ruvo
