// Deterministic test signals, WAV images of them, and finding them again in a recording.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ruvo::test {

using Samples = std::vector<std::int16_t>; // interleaved stereo

// Stereo noise that never repeats within hours and is never silent for long,
// so that any stretch of it can be found and compared sample by sample.
inline Samples makeSignal(std::size_t frames, std::uint32_t seed)
{
    Samples samples(frames * 2);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto &sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = std::int16_t((state >> 16) & 0x3FFF) - 0x2000; // -8192..8191, never clips when summed
        if (sample == 0)
            sample = 1;
    }
    return samples;
}

// A 16-bit stereo 44.1 kHz WAV file image of `samples`.
inline std::vector<std::uint8_t> makeWaveImage(const Samples &samples, std::uint32_t rate = 44100)
{
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> image(44 + dataBytes);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = std::uint8_t(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        image[at] = std::uint8_t(v);
        image[at + 1] = std::uint8_t(v >> 8);
    };
    std::memcpy(image.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(image.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(image.data() + 36, "data", 4);
    put32(40, dataBytes);
    if (dataBytes > 0)
        std::memcpy(image.data() + 44, samples.data(), dataBytes);
    return image;
}

inline Samples readRawFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Samples samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

inline void writeRawFile(const std::string &path, const Samples &samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size() * 2));
}

// The frame index in `recording` at which the first `probeFrames` frames of
// `wanted` (from its frame `from`) appear, if they do.
inline std::optional<std::size_t> findFrames(const Samples &recording, const Samples &wanted, std::size_t from = 0,
                                             std::size_t probeFrames = 32)
{
    const std::size_t probe = probeFrames * 2;
    const std::size_t start = from * 2;
    if (wanted.size() < start + probe || recording.size() < probe)
        return std::nullopt;
    for (std::size_t at = 0; at + probe <= recording.size(); at += 2)
        if (std::memcmp(&recording[at], &wanted[start], probe * 2) == 0)
            return at / 2;
    return std::nullopt;
}

// How many frames from recording[at] on equal wanted[from] on, in a row.
inline std::size_t matchingFrames(const Samples &recording, std::size_t at, const Samples &wanted, std::size_t from)
{
    std::size_t n = 0;
    while ((at + n) * 2 + 1 < recording.size() && (from + n) * 2 + 1 < wanted.size()
           && recording[(at + n) * 2] == wanted[(from + n) * 2]
           && recording[(at + n) * 2 + 1] == wanted[(from + n) * 2 + 1])
        ++n;
    return n;
}

// The frames [begin, end) of a recording from its first to its last frame
// that is not silence.
struct Span {
    std::size_t begin;
    std::size_t end;
    std::size_t frames() const { return end - begin; }
};

inline std::optional<Span> audibleSpan(const Samples &recording)
{
    auto silent = [&](std::size_t frame) { return recording[frame * 2] == 0 && recording[frame * 2 + 1] == 0; };
    const std::size_t frames = recording.size() / 2;
    std::size_t begin = 0;
    while (begin < frames && silent(begin))
        ++begin;
    if (begin == frames)
        return std::nullopt;
    std::size_t end = frames;
    while (silent(end - 1))
        --end;
    return Span{begin, end};
}

// A sine tone of `hz` at 44.1 kHz, the same on both channels, its peaks at
// `peak` of full scale (by default half).
inline Samples makeTone(std::size_t frames, double hz, double peak = 0.5)
{
    Samples samples(frames * 2);
    for (std::size_t f = 0; f < frames; ++f)
        samples[f * 2] = samples[f * 2 + 1] =
            std::int16_t(std::lround(32768 * peak * std::sin(2 * M_PI * hz * double(f) / 44100)));
    return samples;
}

// The level of the left channel of frames [from, to) in dB of full scale (RMS).
inline double levelDb(const Samples &audio, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t f = from; f < to; ++f)
        sum += double(audio[f * 2]) * audio[f * 2];
    return 10 * std::log10(sum / double(to - from) / (32768.0 * 32768.0));
}

// The frequency of a tone in the left channel of frames [from, to), from its
// upward zero crossings, each placed between two samples by interpolation.
inline double toneFrequency(const Samples &audio, std::size_t from, std::size_t to)
{
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (std::size_t f = from + 1; f < to && f * 2 < audio.size(); ++f) {
        const double before = audio[(f - 1) * 2];
        const double now = audio[f * 2];
        if (before < 0 && now >= 0) {
            last = double(f - 1) + before / (before - now);
            first = first.value_or(last);
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * 44100.0 / (last - *first) : 0.0;
}

// Silence of `frames` frames with bursts of noise at `bursts` ([first frame, end frame) each); a burst's first
// and last frames are loud whatever the noise, so that where it begins and ends is plain.
inline Samples makeBursts(std::size_t frames, const std::vector<Span> &bursts, std::uint32_t seed)
{
    Samples samples(frames * 2, 0);
    const Samples noise = makeSignal(frames, seed);
    for (const Span &burst : bursts) {
        std::copy(noise.begin() + long(burst.begin * 2), noise.begin() + long(burst.end * 2),
                  samples.begin() + long(burst.begin * 2));
        samples[burst.begin * 2] = samples[burst.end * 2 - 1] = 5000;
    }
    return samples;
}

} // namespace ruvo::test
