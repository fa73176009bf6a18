// Writing 16-bit stereo audio to a sound file that appears complete or not at all.
#include "AudioFile.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvo {

namespace {

constexpr int Channels = 2;
// Ogg Opus in libsndfile takes 8, 12, 16, 24 or 48 kHz only.
constexpr int OpusRate = 48000;
// Encoded a piece at a time, so that progress shows and abandoning is quick.
constexpr std::size_t ChunkFrames = 16384;
// How far " (n)" counts before a folder is taken as full of such names.
constexpr int LastNumber = 9999;
// A temporary file untouched for this long belongs to no save in progress, in
// this program or another: every write and the rename come well within it.
constexpr auto StaleAge = std::chrono::hours(1);

struct FormatInfo {
    AudioFormat format;
    std::string_view suffix;
    int sndfileFormat;
    int rate; // the file's, when the format takes only some; 0: the audio's own
    // Handed floats: lossy encoders work on them, and libsndfile 1.2.0's MP3
    // encoder turns 16-bit integers into noise.
    bool floats;
};

constexpr std::array<FormatInfo, 4> Formats{{
    {AudioFormat::Flac, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, false},
    {AudioFormat::Wav, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, false},
    {AudioFormat::Opus, "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, OpusRate, true},
    {AudioFormat::Mp3, "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0, true},
}};

const FormatInfo &infoOf(AudioFormat format)
{
    return *std::ranges::find(Formats, format, &FormatInfo::format);
}

std::string systemReason(int error)
{
    return std::generic_category().message(error);
}

// The temporary file behind libsndfile's virtual I/O; it keeps the first
// system error, which says more than libsndfile's own message.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    int error = 0;

    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }

    // Gives up the file: it has been renamed.
    void release() { path.clear(); }

    void fail(int e)
    {
        if (error == 0)
            error = e;
    }
};

sf_count_t fileLength(void *user)
{
    struct stat status {};
    return ::fstat(static_cast<TempFile *>(user)->fd, &status) == 0 ? status.st_size : -1;
}

sf_count_t seekFile(sf_count_t offset, int whence, void *user)
{
    return ::lseek(static_cast<TempFile *>(user)->fd, offset, whence);
}

sf_count_t tellFile(void *user)
{
    return ::lseek(static_cast<TempFile *>(user)->fd, 0, SEEK_CUR);
}

sf_count_t readFile(void *to, sf_count_t count, void *user)
{
    auto *file = static_cast<TempFile *>(user);
    const ssize_t n = ::read(file->fd, to, std::size_t(count));
    if (n < 0)
        file->fail(errno);
    return std::max<ssize_t>(n, 0);
}

sf_count_t writeFile(const void *from, sf_count_t count, void *user)
{
    auto *file = static_cast<TempFile *>(user);
    const auto *bytes = static_cast<const char *>(from);
    sf_count_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(file->fd, bytes + written, std::size_t(count - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            file->fail(n < 0 ? errno : ENOSPC);
            break;
        }
        written += n;
    }
    return written;
}

// The temporary files' names: ".Take.flac.ruvo-<process>-<serial>.part".
const std::regex TempName(R"(\..+\.ruvo-[0-9]+-[0-9]+\.part)");

// A new file in `folder` that no one else writes, with the permissions the user's umask gives.
bool createTempFile(TempFile &temp, const std::filesystem::path &folder, const std::string &name)
{
    static std::atomic<unsigned> serial{0};
    for (;;) {
        const std::string tempName =
            '.' + name + ".ruvo-" + std::to_string(::getpid()) + '-' + std::to_string(serial++) + ".part";
        temp.fd = ::open((folder / tempName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0) {
            temp.path = folder / tempName;
            return true;
        }
        if (errno != EEXIST) {
            temp.fail(errno);
            return false;
        }
    }
}

// Removes what an earlier writer that never finished (a crash, a power loss)
// left in `folder`: our temporary files only, and only those long untouched.
void removeStaleTempFiles(const std::filesystem::path &folder)
{
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (!std::regex_match(entry->path().filename().string(), TempName) || !entry->is_regular_file(ignored))
            continue;
        if (const auto touched = entry->last_write_time(ignored); !ignored && now - touched > StaleAge)
            std::filesystem::remove(entry->path(), ignored);
    }
}

bool writeFrames(SNDFILE *file, const std::int16_t *samples, std::size_t frames)
{
    return sf_writef_short(file, samples, sf_count_t(frames)) == sf_count_t(frames);
}

bool writeFrames(SNDFILE *file, const float *samples, std::size_t frames)
{
    return sf_writef_float(file, samples, sf_count_t(frames)) == sf_count_t(frames);
}

// Hands the samples to the encoder a chunk at a time, as they are or as
// floats; false when a write failed or the writer was told to abandon.
bool encodeLinear(SNDFILE *file, std::span<const std::int16_t> samples, bool floats, WriteProgress *progress)
{
    std::vector<float> converted(floats ? ChunkFrames * Channels : 0);
    const std::size_t frames = samples.size() / Channels;
    for (std::size_t done = 0; done < frames;) {
        if (progress && progress->abandon.load(std::memory_order_relaxed))
            return false;
        const std::size_t n = std::min(ChunkFrames, frames - done);
        const std::int16_t *chunk = samples.data() + done * Channels;
        if (floats)
            src_short_to_float_array(chunk, converted.data(), int(n * Channels));
        if (!(floats ? writeFrames(file, converted.data(), n) : writeFrames(file, chunk, n)))
            return false;
        done += n;
        if (progress)
            progress->framesDone.store(done, std::memory_order_relaxed);
    }
    return true;
}

// The same at another rate, through libsamplerate.
bool encodeResampled(SNDFILE *file, std::span<const std::int16_t> samples, double ratio, WriteProgress *progress,
                     std::string &error)
{
    int status = 0;
    const std::unique_ptr<SRC_STATE, decltype(&src_delete)> resampler(
        src_new(SRC_SINC_MEDIUM_QUALITY, Channels, &status), &src_delete);
    if (!resampler) {
        error = src_strerror(status);
        return false;
    }
    std::vector<float> in(ChunkFrames * Channels);
    std::vector<float> out((std::size_t(ChunkFrames * ratio) + 256) * Channels);
    const std::size_t frames = samples.size() / Channels;
    std::size_t done = 0;
    do {
        if (progress && progress->abandon.load(std::memory_order_relaxed))
            return false;
        const std::size_t n = std::min(ChunkFrames, frames - done);
        src_short_to_float_array(samples.data() + done * Channels, in.data(), int(n * Channels));
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = long(n);
        data.end_of_input = done + n == frames;
        data.src_ratio = ratio;
        // Until this chunk is used up and, at the end, the resampler's tail is out.
        do {
            data.data_out = out.data();
            data.output_frames = long(out.size() / Channels);
            if ((status = src_process(resampler.get(), &data)) != 0) {
                error = src_strerror(status);
                return false;
            }
            if (!writeFrames(file, out.data(), std::size_t(data.output_frames_gen)))
                return false;
            data.data_in += data.input_frames_used * Channels;
            data.input_frames -= data.input_frames_used;
        } while (data.input_frames > 0 || (data.end_of_input && data.output_frames_gen > 0));
        done += n;
        if (progress)
            progress->framesDone.store(done, std::memory_order_relaxed);
    } while (done < frames);
    return true;
}

// `name`, or "stem (number).suffix" from the second on.
std::string numberedName(const std::string &name, int number)
{
    if (number == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stemEnd) + " (" + std::to_string(number) + ')' + name.substr(stemEnd);
}

// Gives the finished temporary file the first free name; never replaces one.
std::filesystem::path publish(TempFile &temp, const std::filesystem::path &folder, const std::string &name)
{
    for (int number = 1; number <= LastNumber; ++number) {
        const std::filesystem::path target = folder / numberedName(name, number);
        if (::renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            temp.release();
            return target;
        }
        int error = errno;
        // File systems without that kind of rename: a hard link never replaces either.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            if (::link(temp.path.c_str(), target.c_str()) == 0)
                return target; // the temporary name goes with `temp`
            error = errno;
        }
        if (error != EEXIST) {
            temp.fail(error);
            return {};
        }
    }
    temp.fail(EEXIST);
    return {};
}

// Puts the folder's new entry on the disk, so that a power loss cannot lose the name.
bool syncFolder(TempFile &temp, const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        temp.fail(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

std::string_view formatSuffix(AudioFormat format)
{
    return infoOf(format).suffix;
}

std::optional<AudioFormat> formatFromSuffix(std::string_view suffix)
{
    for (const FormatInfo &info : Formats)
        if (std::ranges::equal(suffix, info.suffix, [](char a, char b) { return std::tolower(a) == b; }))
            return info.format;
    return std::nullopt;
}

WriteOutcome writeAudioFile(std::span<const std::int16_t> samples, int rate, AudioFormat format,
                            const std::filesystem::path &folder, const std::string &name, WriteProgress *progress)
{
    const FormatInfo &info = infoOf(format);
    const int fileRate = info.rate != 0 ? info.rate : rate;
    WriteOutcome outcome;
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        outcome.error = created.message();
        return outcome;
    }
    removeStaleTempFiles(folder);
    TempFile temp;
    if (!createTempFile(temp, folder, name)) {
        outcome.error = systemReason(temp.error);
        return outcome;
    }

    SF_VIRTUAL_IO io{fileLength, seekFile, readFile, writeFile, tellFile};
    SF_INFO sfInfo{};
    sfInfo.samplerate = fileRate;
    sfInfo.channels = Channels;
    sfInfo.format = info.sndfileFormat;
    std::string error;
    bool written = false;
    if (SNDFILE *file = sf_open_virtual(&io, SFM_WRITE, &sfInfo, &temp)) {
        written = fileRate != rate ? encodeResampled(file, samples, double(fileRate) / rate, progress, error)
                                   : encodeLinear(file, samples, info.floats, progress);
        if (!written && error.empty())
            error = sf_strerror(file);
        // Closing writes what the encoder still holds, and the final headers;
        // libsndfile may call that a success though a write failed.
        if (sf_close(file) != 0 && written) {
            written = false;
            error = sf_strerror(nullptr);
        }
    } else {
        error = sf_strerror(nullptr);
    }
    if (temp.error != 0)
        written = false;
    if (progress && progress->abandon.load(std::memory_order_relaxed))
        return outcome;
    // Only a file whose every byte is on the disk takes its name.
    if (written && ::fsync(temp.fd) != 0) {
        temp.fail(errno);
        written = false;
    }
    if (written) {
        const int fd = std::exchange(temp.fd, -1);
        if (::close(fd) != 0) {
            temp.fail(errno);
            written = false;
        }
    }
    if (written)
        outcome.path = publish(temp, folder, name);
    // The new name must reach the disk too; a file that could lose it is no save.
    if (!outcome.path.empty() && !syncFolder(temp, folder)) {
        ::unlink(outcome.path.c_str());
        outcome.path.clear();
    }
    if (outcome.path.empty())
        outcome.error = temp.error != 0 ? systemReason(temp.error) : error;
    return outcome;
}

} // namespace ruvo
