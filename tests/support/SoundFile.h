// A sound file read back through libsndfile, as any player would decode it.
#pragma once

#include "Signal.h"

#include <sndfile.h>

#include <filesystem>

namespace ruvo::test {

struct Decoded {
    int rate = 0;
    int channels = 0;
    Samples samples; // interleaved 16-bit; empty when the file cannot be read
};

inline Decoded decode(const std::filesystem::path &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    Samples samples(std::size_t(info.frames * info.channels));
    samples.resize(std::size_t(sf_readf_short(file, samples.data(), info.frames) * info.channels));
    sf_close(file);
    return {info.samplerate, info.channels, samples};
}

} // namespace ruvo::test
