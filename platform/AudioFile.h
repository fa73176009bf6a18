// Writing 16-bit stereo audio to a sound file that appears complete or not at all.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruvo {

enum class AudioFormat { Flac, Wav, Opus, Mp3 };
inline constexpr std::array<AudioFormat, 4> AudioFormats{AudioFormat::Flac, AudioFormat::Wav, AudioFormat::Opus,
                                                         AudioFormat::Mp3};

// The file name suffix, which also names the format in the settings: "flac", "wav", "opus", "mp3".
std::string_view formatSuffix(AudioFormat format);
// The format a suffix names, in any case.
std::optional<AudioFormat> formatFromSuffix(std::string_view suffix);

// Shared between a writer and whoever waits on it, on any threads.
struct WriteProgress {
    std::atomic<std::size_t> framesDone{0};
    std::atomic<bool> abandon{false}; // the writer stops soon and leaves nothing behind
};

struct WriteOutcome {
    std::filesystem::path path; // the file written; empty when none was
    std::string error;          // why not, in the system's words; empty when abandoned
};

// Writes `samples` (interleaved 16-bit stereo at `rate` Hz) in `format` into
// `folder`, created when missing, as `name` ("stem.suffix", kept as given) or,
// when that is taken, the first free one of "stem (2).suffix",
// "stem (3).suffix", …. The file is encoded under a hidden temporary name in
// that folder and takes its name only when every byte is on the disk, never
// replacing a file; on any failure or when abandoned nothing is left behind.
// Temporary files that an earlier writer left there long ago are removed.
// Lossless formats hold the samples exactly; Ogg Opus is resampled to 48 kHz.
WriteOutcome writeAudioFile(std::span<const std::int16_t> samples, int rate, AudioFormat format,
                            const std::filesystem::path &folder, const std::string &name,
                            WriteProgress *progress = nullptr);

} // namespace ruvo
