// A sound file read back through libsndfile, as any player would decode it.
#pragma once

#include "Process.h"
#include "Signal.h"

#include <sndfile.h>

#include <filesystem>
#include <map>
#include <string>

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

// A sound file as other programs hear it: decoded by sox (WAV, FLAC), mpg123
// (MP3) or opusdec (Ogg Opus) to 16-bit stereo at 44.1 kHz, through the raw
// file `raw`. `format` ("wav", "flac", "mp3", "opus") names the decoder, so
// that a file whose name does not end in it is heard too. Empty when the
// decoder refuses the file.
inline Samples decodeByOthers(const std::filesystem::path &file, const std::string &format,
                              const std::filesystem::path &raw)
{
    const std::string in = '"' + file.string() + '"';
    const std::string out = '"' + raw.string() + '"';
    const std::map<std::string, std::string> decoders{
        {"wav", "sox -t wav " + in + " -t raw -e signed -b 16 " + out},
        {"flac", "sox -t flac " + in + " -t raw -e signed -b 16 " + out},
        {"mp3", "mpg123 -q -s -e s16 " + in + " > " + out},
        {"opus", "opusdec --quiet --rate 44100 " + in + ' ' + out},
    };
    const auto decoder = decoders.find(format);
    if (decoder == decoders.end() || runCommand(decoder->second + " 2>/dev/null").exitCode != 0)
        return {};
    return readRawFile(raw.string());
}

} // namespace ruvo::test
