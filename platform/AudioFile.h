// Writing 16-bit stereo audio to sound files: whole at once, appearing complete or not at all, or a block at a
// time as it is recorded.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Result.h"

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
    // Written, with something the user should know: a folder that could not be synced, so that a power loss
    // might yet lose the file's name. It names the file.
    Result warning;
};

// Creates `folder` and those above it when missing: only for a folder the user did not choose (the default
// one), the writers below creating none. The reason names the folder.
Result createFolder(const std::filesystem::path &folder);

// The wall-clock time of a file's first sample. Every file carries it as its
// date tag (ISO 8601, local time; an MP3's ID3 tag keeps only the year), and
// Ruvo's name as its software tag (WAV, FLAC, Ogg Opus; MP3 has no such tag
// that libsndfile writes).
using WallTime = std::chrono::system_clock::time_point;

// Writes `samples` (interleaved 16-bit stereo at `rate` Hz) in `format` into
// `folder`, which must exist, as `name` ("stem.suffix", kept as given) or,
// when that is taken, the first free one of "stem (2).suffix",
// "stem (3).suffix", …. The file is encoded under a hidden temporary name in
// that folder and takes its name only when every byte is on the disk, never
// replacing a file; on any failure or when abandoned nothing is left behind.
// A file that took its name is kept even when its folder cannot be synced
// afterwards: `warning` says so.
// Temporary files that an earlier writer left there long ago are removed.
// Lossless formats hold the samples exactly; Ogg Opus is resampled to 48 kHz.
// `marks` (frames from the first, oldest first) go into a WAV as cue points,
// the first 100 (libsndfile's limit); beside a file of another format, into
// its label file, labelFile(). A label file that cannot be written leaves
// the audio file as it is, `error` saying why.
WriteOutcome writeAudioFile(std::span<const std::int16_t> samples, int rate, AudioFormat format,
                            const std::filesystem::path &folder, const std::string &name, WallTime start,
                            WriteProgress *progress = nullptr, std::span<const std::size_t> marks = {});
// The label file beside an audio file: its name with ".txt" added ("….flac.txt"), in the tab-separated form
// audio editors import.
std::filesystem::path labelFile(const std::filesystem::path &audioFile);

// A file written as audio comes, on one thread. It is named as writeAudioFile
// names its files, and takes that name as writeAudioFile's do: only once
// finished, every byte on the disk. Until then it is written under a visible
// name of its own, "stem.suffix.part" (numbered as the final names are when
// taken), which a crash leaves behind: a player plays it up to the last
// flush(), the WAV header's sizes being brought up to date there, the other
// formats being streams that play up to their last whole page or frame. It is
// not hidden as a save's temporary file is, and never removed as a stale one:
// after a crash it is what the user has of the recording.
class AudioStreamFile {
public:
    AudioStreamFile();
    // Finishes the file under way, as finish() does.
    ~AudioStreamFile();
    AudioStreamFile(const AudioStreamFile &) = delete;
    AudioStreamFile &operator=(const AudioStreamFile &) = delete;

    // Starts a file in `format` in `folder` (which must exist), to take
    // `name` once finished; 16-bit stereo at `rate` Hz comes in. A WAV goes
    // on past 4 GiB as RF64, staying a plain WAV while it is shorter. False, and
    // nothing left behind, when it cannot be started: error() says why.
    bool open(int rate, AudioFormat format, const std::filesystem::path &folder, const std::string &name,
              WallTime start);
    // The file being written, under its working name; empty when none is.
    const std::filesystem::path &partPath() const;
    // Encodes and writes `samples` (interleaved, whole frames). False once a
    // write has failed (a full disk): the file then ends at the last block
    // written whole, and takes nothing more.
    bool append(std::span<const std::int16_t> samples);
    // Puts what was appended on the disk as a file that plays: a WAV's sizes
    // updated, the data synced. False as append() is.
    bool flush();
    // Ends the file and gives it its name, `marks` (frames from the first,
    // oldest first) in it or beside it as writeAudioFile() puts them. After a
    // failure it is kept, ending at the last block written whole: `path` is
    // set and `error` says what ended it. `path` is empty only when nothing
    // could be kept.
    WriteOutcome finish(std::span<const std::size_t> marks = {});
    // The frames appended and written whole.
    std::size_t frames() const;
    // Why the file could not be started, or why it ended early.
    const std::string &error() const;

private:
    struct Open;
    // Ends the file at the last block written whole, after a failed write.
    void fail();

    std::unique_ptr<Open> open_;
    std::string error_;
};

} // namespace ruvo
