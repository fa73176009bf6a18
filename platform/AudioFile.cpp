// Writing 16-bit stereo audio to sound files: whole at once, or a block at a time as it is recorded.
#include "AudioFile.h"

#include "Config.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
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
    // Its header tells the audio's length, so a file that is to play before
    // it is finished needs it brought up to date. The others are streams of
    // frames or pages that play as far as they are whole.
    bool sizedHeader;
};

constexpr std::array<FormatInfo, 4> Formats{{
    {AudioFormat::Flac, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, false, false},
    {AudioFormat::Wav, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, false, true},
    {AudioFormat::Opus, "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, OpusRate, true, false},
    {AudioFormat::Mp3, "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0, true, false},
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

// `time` in ISO 8601, local time with its offset from UTC: "2026-12-16T23:11:23+01:00".
std::string isoTime(WallTime time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    std::string iso(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
    if (iso.size() > 2)
        iso.insert(iso.size() - 2, 1, ':'); // "+0100" as the extended form writes it
    return iso;
}

// libsndfile's encoder on one of our files, with the resampler a format's
// rate needs: the one way audio is encoded, for saves and for files written
// as audio comes.
class Encoder {
public:
    Encoder() = default;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder()
    {
        if (file_)
            sf_close(file_);
    }

    // Starts the file `io` works on, tagged with `start` and Ruvo's name;
    // false when libsndfile refuses.
    // `unbounded`: the file may grow past a WAV's 4 GiB (a recording's, not a save of the ring).
    bool open(SF_VIRTUAL_IO &io, void *user, const FormatInfo &info, int rate, WallTime start,
              std::span<const std::size_t> marks = {}, bool unbounded = false)
    {
        const int fileRate = info.rate != 0 ? info.rate : rate;
        const bool rf64 = unbounded && info.format == AudioFormat::Wav;
        SF_INFO sfInfo{};
        sfInfo.samplerate = fileRate;
        sfInfo.channels = Channels;
        sfInfo.format = rf64 ? SF_FORMAT_RF64 | SF_FORMAT_PCM_16 : info.sndfileFormat;
        file_ = sf_open_virtual(&io, SFM_WRITE, &sfInfo, user);
        if (!file_) {
            error_ = sf_strerror(nullptr);
            return false;
        }
        // A plain WAV that any player reads while it is short enough, RF64 once it is not.
        if (rf64 && sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE)
            return failed();
        // Before the first sample, so that a WAV holds them in its header rather than after its audio.
        const std::string date = isoTime(start);
        sf_set_string(file_, SF_STR_SOFTWARE, config::name);
        sf_set_string(file_, SF_STR_DATE, date.c_str());
        if (info.format == AudioFormat::Wav && !marks.empty() && !setCues(marks))
            return false;
        floats_ = info.floats;
        if (fileRate != rate) {
            int status = 0;
            resampler_.reset(src_new(SRC_SINC_MEDIUM_QUALITY, Channels, &status));
            if (!resampler_) {
                error_ = src_strerror(status);
                return false;
            }
            ratio_ = double(fileRate) / rate;
            resampled_.resize((std::size_t(ChunkFrames * ratio_) + 256) * Channels);
        }
        if (floats_ || resampler_)
            converted_.resize(ChunkFrames * Channels);
        return true;
    }

    SNDFILE *file() const { return file_; }
    // libsndfile's or the resampler's reason for the last failure.
    const std::string &error() const { return error_; }

    // Encodes `samples` (interleaved, whole frames) a chunk at a time; false when a write failed.
    bool write(std::span<const std::int16_t> samples)
    {
        const std::size_t frames = samples.size() / Channels;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(ChunkFrames, frames - done);
            const std::int16_t *chunk = samples.data() + done * Channels;
            bool written = false;
            if (floats_ || resampler_)
                src_short_to_float_array(chunk, converted_.data(), int(n * Channels));
            if (resampler_)
                written = resample(converted_.data(), n, false);
            else
                written = floats_ ? writeFrames(file_, converted_.data(), n) : writeFrames(file_, chunk, n);
            if (!written)
                return failed();
            done += n;
        }
        return true;
    }

    // Writes what the resampler and the encoder still hold, and the final
    // headers, and lets the file go. libsndfile may call that a success
    // though a write failed: the file's own errors tell.
    bool close()
    {
        if (!file_)
            return false;
        bool closed = !resampler_ || resample(converted_.data(), 0, true) || failed();
        if (sf_close(std::exchange(file_, nullptr)) != 0 && closed) {
            closed = false;
            error_ = sf_strerror(nullptr);
        }
        return closed;
    }

private:
    // A WAV's marks as cue points in its header, each at its sample.
    bool setCues(std::span<const std::size_t> marks)
    {
        auto cues = std::make_unique<SF_CUES>();
        cues->cue_count = std::uint32_t(std::min(marks.size(), std::size(cues->cue_points)));
        for (std::uint32_t i = 0; i < cues->cue_count; ++i) {
            SF_CUE_POINT &cue = cues->cue_points[i];
            cue.indx = std::int32_t(i + 1);
            cue.position = cue.sample_offset = std::uint32_t(marks[i]);
            cue.fcc_chunk = 'd' | 'a' << 8 | 't' << 16 | std::int32_t('a') << 24; // in the "data" chunk
            std::snprintf(cue.name, sizeof cue.name, "Mark %u", unsigned(i + 1));
        }
        if (sf_command(file_, SFC_SET_CUE, cues.get(), sizeof(SF_CUES)) == SF_TRUE)
            return true;
        return failed();
    }

    bool failed()
    {
        if (error_.empty())
            error_ = sf_strerror(file_);
        return false;
    }

    // Through libsamplerate; `last`: the end of the input, so its tail comes out too.
    bool resample(const float *in, std::size_t frames, bool last)
    {
        SRC_DATA data{};
        data.data_in = in;
        data.input_frames = long(frames);
        data.end_of_input = last;
        data.src_ratio = ratio_;
        // Until the input is used up and, at the end, the resampler's tail is out.
        do {
            data.data_out = resampled_.data();
            data.output_frames = long(resampled_.size() / Channels);
            if (const int status = src_process(resampler_.get(), &data); status != 0) {
                error_ = src_strerror(status);
                return false;
            }
            if (!writeFrames(file_, resampled_.data(), std::size_t(data.output_frames_gen)))
                return false;
            data.data_in += data.input_frames_used * Channels;
            data.input_frames -= data.input_frames_used;
        } while (data.input_frames > 0 || (data.end_of_input && data.output_frames_gen > 0));
        return true;
    }

    SNDFILE *file_ = nullptr;
    bool floats_ = false;
    std::unique_ptr<SRC_STATE, decltype(&src_delete)> resampler_{nullptr, &src_delete};
    double ratio_ = 1;
    std::vector<float> converted_;
    std::vector<float> resampled_;
    std::string error_;
};

SF_VIRTUAL_IO fileIo{fileLength, seekFile, readFile, writeFile, tellFile};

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

// Puts the folder's new entry on the disk, so that a power loss cannot lose the name; the system's error, or 0.
int syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

QString quoted(const std::filesystem::path &path)
{
    return u'"' + QString::fromStdString(path.string()) + u'"';
}

// Marks as a WAV's cue points, in a "cue " chunk added after those the file
// has, each at its frame of the "data" chunk; the RIFF chunk grows by it,
// its size kept in the "ds64" chunk once the file is RF64. Cue points count
// frames in 32 bits: marks past that (27 hours in) are left out.
// False, with errno set, when it could not be written.
bool appendCues(int fd, std::span<const std::size_t> marks)
{
    marks = marks.first(std::size_t(std::ranges::find_if(marks, [](std::size_t mark) { return mark > UINT32_MAX; })
                                    - marks.begin()));
    if (marks.empty())
        return true;
    std::vector<std::uint8_t> chunk;
    const auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            chunk.push_back(std::uint8_t(value >> (8 * i)));
    };
    const auto putTag = [&](const char *tag) { chunk.insert(chunk.end(), tag, tag + 4); };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    if (status.st_size % 2 != 0)
        chunk.push_back(0); // chunks start on an even byte
    putTag("cue ");
    put32(std::uint32_t(4 + 24 * marks.size()));
    put32(std::uint32_t(marks.size()));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        put32(std::uint32_t(i + 1));
        put32(std::uint32_t(marks[i]));
        putTag("data");
        put32(0);
        put32(0);
        put32(std::uint32_t(marks[i]));
    }
    const auto wrote = [](ssize_t written, std::size_t wanted) {
        if (written >= 0 && std::size_t(written) != wanted)
            errno = ENOSPC;
        return written >= 0 && std::size_t(written) == wanted;
    };
    std::array<char, 4> kind{};
    if (!wrote(::pread(fd, kind.data(), kind.size(), 0), kind.size()))
        return false;
    // RF64 keeps the size in 64 bits in its "ds64" chunk, which follows "RF64", its 32-bit size and "WAVE".
    const bool rf64 = std::string_view(kind.data(), kind.size()) == "RF64";
    const std::uint64_t size = std::uint64_t(status.st_size) + chunk.size() - 8;
    if (!rf64 && size > UINT32_MAX) {
        errno = EFBIG; // the file would need to be RF64 for it
        return false;
    }
    std::array<std::uint8_t, 8> riffSize{};
    for (std::size_t i = 0; i < riffSize.size(); ++i)
        riffSize[i] = std::uint8_t(size >> (8 * i));
    const std::size_t sizeBytes = rf64 ? 8 : 4;
    return wrote(::pwrite(fd, chunk.data(), chunk.size(), status.st_size), chunk.size())
           && wrote(::pwrite(fd, riffSize.data(), sizeBytes, rf64 ? 20 : 4), sizeBytes);
}

// Marks as the point labels audio editors import: "start\tend\tlabel" a line, in seconds. Never replaces a file:
// one of that name already there (left by a file since removed) keeps the labels out, and `error` says why.
void writeLabels(const std::filesystem::path &path, std::span<const std::size_t> marks, int rate, std::string &error)
{
    std::string text;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::array<char, 32> seconds{};
        const auto end = std::to_chars(seconds.begin(), seconds.end(), double(marks[i]) / rate,
                                       std::chars_format::fixed, 6).ptr; // a point, whatever the locale
        const std::string at(seconds.begin(), end);
        text += at + '\t' + at + "\tMark " + std::to_string(i + 1) + '\n';
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = systemReason(errno);
        return;
    }
    int failure = 0;
    if (const ssize_t written = ::write(fd, text.data(), text.size()); written != ssize_t(text.size()))
        failure = written < 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(path.c_str());
        error = systemReason(failure);
    }
}

// Puts the finished file on the disk and gives it the first free name; the
// name it took, or empty with the reason in `temp`. A folder that cannot be
// synced after the rename (a failing stick, a network or FUSE file system, a
// drop folder the user may not read) leaves the file where it is, complete,
// and `warning` says that its name might yet be lost.
std::filesystem::path keep(TempFile &temp, const std::filesystem::path &folder, const std::string &name,
                           Result &warning)
{
    // Only a file whose every byte is on the disk takes its name.
    if (::fsync(temp.fd) != 0) {
        temp.fail(errno);
        return {};
    }
    if (::close(std::exchange(temp.fd, -1)) != 0) {
        temp.fail(errno);
        return {};
    }
    std::filesystem::path path = publish(temp, folder, name);
    if (const int error = path.empty() ? 0 : syncFolder(folder); error != 0)
        warning = Result::warning(
            QStringLiteral("%1 is written, but its folder could not be synced (%2): a power loss might yet lose it.")
                .arg(quoted(path), QString::fromStdString(systemReason(error))));
    return path;
}

// Whether `folder` is there to write into, `error` saying why not.
bool isFolder(const std::filesystem::path &folder, std::string &error)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        error = systemReason(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = systemReason(ENOTDIR);
        return false;
    }
    return true;
}

// A visible file "name.part" in `folder`, or the first free "stem (n).suffix.part", which no one else writes.
bool createPartFile(TempFile &temp, const std::filesystem::path &folder, const std::string &name)
{
    for (int number = 1; number <= LastNumber; ++number) {
        const std::filesystem::path path = folder / (numberedName(name, number) + ".part");
        temp.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0) {
            temp.path = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    temp.fail(errno);
    return false;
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

Result createFolder(const std::filesystem::path &folder)
{
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure)
        return Result::system(failure.value(), QStringLiteral("The folder %1 could not be created: %2")
                                                   .arg(quoted(folder), QString::fromStdString(failure.message())));
    return {};
}

std::filesystem::path labelFile(const std::filesystem::path &audioFile)
{
    return std::filesystem::path(audioFile).concat(".txt");
}

WriteOutcome writeAudioFile(std::span<const std::int16_t> samples, int rate, AudioFormat format,
                            const std::filesystem::path &folder, const std::string &name, WallTime start,
                            WriteProgress *progress, std::span<const std::size_t> marks)
{
    WriteOutcome outcome;
    if (!isFolder(folder, outcome.error))
        return outcome;
    removeStaleTempFiles(folder);
    TempFile temp;
    if (!createTempFile(temp, folder, name)) {
        outcome.error = systemReason(temp.error);
        return outcome;
    }
    const auto abandoned = [progress] { return progress && progress->abandon.load(std::memory_order_relaxed); };
    Encoder encoder;
    bool written = encoder.open(fileIo, &temp, infoOf(format), rate, start, marks);
    // A chunk at a time, so that progress shows and abandoning is quick.
    const std::size_t frames = samples.size() / Channels;
    for (std::size_t done = 0; written && done < frames;) {
        const std::size_t n = std::min(ChunkFrames, frames - done);
        written = !abandoned() && encoder.write(samples.subspan(done * Channels, n * Channels));
        done += n;
        if (progress)
            progress->framesDone.store(done, std::memory_order_relaxed);
    }
    written = encoder.close() && written && temp.error == 0;
    if (abandoned())
        return outcome;
    if (written)
        outcome.path = keep(temp, folder, name, outcome.warning);
    if (outcome.path.empty())
        outcome.error = temp.error != 0 ? systemReason(temp.error) : encoder.error();
    else if (format != AudioFormat::Wav && !marks.empty())
        writeLabels(labelFile(outcome.path), marks, rate, outcome.error);
    return outcome;
}

struct AudioStreamFile::Open {
    TempFile file;
    Encoder encoder;
    const FormatInfo *info = nullptr;
    std::filesystem::path folder;
    std::string name;
    int rate = 0;
    std::size_t frames = 0;
    off_t wholeBytes = 0; // the file's length after the last block written whole
    bool failed = false;
};

AudioStreamFile::AudioStreamFile() = default;

AudioStreamFile::~AudioStreamFile()
{
    finish();
}

bool AudioStreamFile::open(int rate, AudioFormat format, const std::filesystem::path &folder, const std::string &name,
                           WallTime start)
{
    finish();
    error_.clear();
    if (!isFolder(folder, error_))
        return false;
    auto file = std::make_unique<Open>();
    file->info = &infoOf(format);
    file->rate = rate;
    file->folder = folder;
    file->name = name;
    if (!createPartFile(file->file, folder, name)) {
        error_ = systemReason(file->file.error);
        return false;
    }
    if (!file->encoder.open(fileIo, &file->file, *file->info, rate, start, {}, true) || file->file.error != 0) {
        error_ = file->file.error != 0 ? systemReason(file->file.error) : file->encoder.error();
        return false; // the part file goes with `file`
    }
    file->wholeBytes = fileLength(&file->file);
    open_ = std::move(file);
    return true;
}

const std::filesystem::path &AudioStreamFile::partPath() const
{
    static const std::filesystem::path none;
    return open_ ? open_->file.path : none;
}

bool AudioStreamFile::append(std::span<const std::int16_t> samples)
{
    if (!open_ || open_->failed)
        return false;
    if (!open_->encoder.write(samples) || open_->file.error != 0) {
        fail();
        return false;
    }
    open_->frames += samples.size() / Channels;
    open_->wholeBytes = fileLength(&open_->file);
    return true;
}

bool AudioStreamFile::flush()
{
    if (!open_ || open_->failed)
        return false;
    if (open_->info->sizedHeader)
        sf_command(open_->encoder.file(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (open_->file.error == 0 && ::fdatasync(open_->file.fd) != 0)
        open_->file.fail(errno);
    if (open_->file.error != 0) {
        fail();
        return false;
    }
    return true;
}

void AudioStreamFile::fail()
{
    Open &file = *open_;
    file.failed = true;
    error_ = file.file.error != 0 ? systemReason(file.file.error) : file.encoder.error();
    // What the failed block left half written goes, and a header then tells the length that is left.
    if (::ftruncate(file.file.fd, file.wholeBytes) == 0 && file.info->sizedHeader)
        sf_command(file.encoder.file(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

WriteOutcome AudioStreamFile::finish(std::span<const std::size_t> marks)
{
    WriteOutcome outcome;
    if (!open_)
        return outcome;
    Open &file = *open_;
    const bool wav = file.info->format == AudioFormat::Wav;
    if (!file.encoder.close() || file.file.error != 0) {
        if (!file.failed)
            fail();
        // Whatever closing wrote behind the last whole block after a failure goes too.
        ::ftruncate(file.file.fd, file.wholeBytes);
    } else if (wav && !marks.empty() && !appendCues(file.file.fd, marks)) {
        error_ = systemReason(errno); // the audio is whole; its marks are what is missing
    }
    file.file.error = 0; // what ended it is in error_
    outcome.path = keep(file.file, file.folder, file.name, outcome.warning);
    if (outcome.path.empty()) {
        // Kept under its working name rather than lost.
        if (error_.empty())
            error_ = systemReason(file.file.error);
        outcome.path = file.file.path;
        file.file.release();
    } else if (!wav && !marks.empty() && error_.empty()) {
        writeLabels(labelFile(outcome.path), marks, file.rate, error_);
    }
    outcome.error = error_;
    open_.reset();
    return outcome;
}

std::size_t AudioStreamFile::frames() const
{
    return open_ ? open_->frames : 0;
}

const std::string &AudioStreamFile::error() const
{
    return error_;
}

} // namespace ruvo
