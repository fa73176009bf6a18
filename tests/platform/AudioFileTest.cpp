// Sound files written whole or not at all, or a block at a time, read back with libsndfile and other programs.
#include "AudioFile.h"
#include "FileSizeLimit.h"
#include "Process.h"
#include "Signal.h"
#include "SoundFile.h"

#include <gtest/gtest.h>


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// While this holds an error, fsync() of a folder fails with it, as on a failing USB stick or a network or FUSE
// file system (EIO); that of a file goes through. The writer's own call comes here: the test's definition
// stands in for the C library's.
static std::atomic<int> folderSyncError{0};

extern "C" int fsync(int fd)
{
    struct stat status {};
    if (const int error = folderSyncError.load(); error != 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = error;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

using namespace ruvo;
using ruvo::test::FileSizeLimit;
using ruvo::test::makeSignal;
using ruvo::test::runCommand;
using ruvo::test::Samples;

namespace {

constexpr int signalRate = 44100; // what makeSignal stands for

using ruvo::test::decode;
using ruvo::test::levelDb;
using ruvo::test::Decoded;

class AudioFileTest : public testing::Test {
protected:
    std::filesystem::path folder() const { return dir.path().toStdString(); }

    // Everything in the folder, hidden files too, sorted by name.
    std::vector<std::string> entries(const std::filesystem::path &in) const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(in))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    QTemporaryDir dir;
};

struct FormatCase {
    AudioFormat format;
    int rate;
    bool exact;
    std::size_t codecFrame; // what a lossy codec may add or leave out at the ends
    std::size_t heldBack;   // what its encoder may hold before writing it: a block, a page, at the file's rate
};

class AudioFileFormats : public AudioFileTest, public testing::WithParamInterface<FormatCase> {
protected:
    static std::string nameFor(AudioFormat format) { return "Take." + std::string(formatSuffix(format)); }
};

// What `path` decodes to is `signal`: sample for sample in a lossless
// format; else as long as the codec makes it, and at its level.
void expectReadsBack(const std::filesystem::path &path, const Samples &signal, const FormatCase &c)
{
    const Decoded back = decode(path);
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.channels, 2);
    if (c.exact) {
        EXPECT_TRUE(back.samples == signal) << "the samples differ";
        return;
    }
    const double expected = double(signal.size() / 2) * c.rate / 44100;
    EXPECT_NEAR(double(back.samples.size() / 2), expected, double(c.codecFrame));
    const std::size_t middle = back.samples.size() / 4; // away from the codec's edges
    EXPECT_NEAR(levelDb(back.samples, middle / 2, middle * 3 / 2), levelDb(signal, middle / 2, middle * 3 / 2), 1.0)
        << "the level differs";
}

TEST_P(AudioFileFormats, ReadsBackAsWritten)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 3 + 123, 3);
    const WriteOutcome outcome = writeAudioFile(signal, signalRate, c.format, folder(), nameFor(c.format), WallTime{});
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.path, folder() / nameFor(c.format));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{outcome.path.filename().string()});

    expectReadsBack(outcome.path, signal, c);
}

// libsndfile writes the last of a compressed file when it closes it, and
// has called that a success though the write failed.
TEST_P(AudioFileFormats, AFaultAtTheEndFailsTheSaveWithTheSystemsReasonAndLeavesNothing)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 3, 8);
    const WriteOutcome whole = writeAudioFile(signal, signalRate, c.format, folder(), nameFor(c.format), WallTime{});
    ASSERT_EQ(whole.error, "");
    const auto size = std::filesystem::file_size(whole.path);
    // The last byte missing, or the last page, as on a small file system.
    for (const std::uintmax_t room : {size - 1, size - 4096}) {
        WriteOutcome cut;
        {
            const FileSizeLimit limit(room);
            cut = writeAudioFile(signal, signalRate, c.format, folder(), "Cut." + std::string(formatSuffix(c.format)), WallTime{});
        }
        EXPECT_EQ(cut.path, "") << "a file cut short at " << room << " of " << size << " bytes was published";
        EXPECT_EQ(cut.error, std::strerror(EFBIG));
        EXPECT_EQ(entries(folder()), std::vector<std::string>{whole.path.filename().string()});
    }
}

// Frames of `signal` [from, from + frames).
Samples framesOf(const Samples &signal, std::size_t from, std::size_t frames)
{
    return Samples(signal.begin() + long(from * 2), signal.begin() + long((from + frames) * 2));
}

// What players make of `file`, whatever its name ends in.
Samples playedByOthers(const std::filesystem::path &file, AudioFormat format)
{
    return ruvo::test::decodeByOthers(file, std::string(formatSuffix(format)), file.string() + ".raw");
}

// Appends `signal` to `file` in blocks of uneven lengths; false as soon as an append fails.
bool appendInBlocks(AudioStreamFile &file, const Samples &signal, std::size_t &appended)
{
    const std::size_t frames = signal.size() / 2;
    for (std::size_t block = 997; appended < frames; block = block * 3 % 20011 + 1) {
        const std::size_t n = std::min(block, frames - appended);
        if (!file.append(framesOf(signal, appended, n)))
            return false;
        appended += n;
    }
    return true;
}

TEST_P(AudioFileFormats, StreamedInBlocksReadsBackAsASaveOfTheSameAudio)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 3 + 123, 11);
    AudioStreamFile file;
    ASSERT_TRUE(file.open(signalRate, c.format, folder(), nameFor(c.format), WallTime{})) << file.error();
    EXPECT_EQ(file.partPath(), folder() / (nameFor(c.format) + ".part"));
    std::size_t appended = 0;
    ASSERT_TRUE(appendInBlocks(file, framesOf(signal, 0, 44100), appended));
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(appendInBlocks(file, signal, appended));
    EXPECT_EQ(file.frames(), signal.size() / 2);
    const WriteOutcome outcome = file.finish();
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.path, folder() / nameFor(c.format));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{nameFor(c.format)}) << "the working name stays behind";

    expectReadsBack(outcome.path, signal, c);
    if (!c.exact) { // resampled and encoded as a save is: as long as one
        const WriteOutcome whole = writeAudioFile(signal, signalRate, c.format, folder(), "Whole." + std::string(formatSuffix(c.format)), WallTime{});
        EXPECT_EQ(decode(outcome.path).samples.size(), decode(whole.path).samples.size());
    }
}

// A crash (SIGKILL) after a flush: what was flushed plays under the working name.
TEST_P(AudioFileFormats, AKillAfterAFlushLeavesAPartFileThatPlaysUpToIt)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 4, 12);
    constexpr std::size_t flushedFrames = 44100 * 2;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AudioStreamFile file;
        std::size_t appended = 0;
        if (file.open(signalRate, c.format, folder(), nameFor(c.format), WallTime{})
            && appendInBlocks(file, framesOf(signal, 0, flushedFrames), appended) && file.flush())
            file.append(framesOf(signal, flushedFrames, 44100)); // written, not flushed
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(entries(folder()), std::vector<std::string>{nameFor(c.format) + ".part"});

    // As players hear it, at 44.1 kHz.
    const Samples back = playedByOthers(folder() / (nameFor(c.format) + ".part"), c.format);
    ASSERT_FALSE(back.empty()) << "the file left does not play";
    const std::size_t frames = back.size() / 2;
    if (c.format == AudioFormat::Wav) {
        EXPECT_EQ(frames, flushedFrames) << "the header does not tell the length flushed";
        EXPECT_TRUE(back == framesOf(signal, 0, flushedFrames));
    } else {
        // A stream plays as far as its frames or pages are whole: the encoder may have held the last few back.
        EXPECT_GE(frames + c.heldBack * 44100 / std::size_t(c.rate), flushedFrames) << "less plays than was flushed";
        if (c.exact) {
            EXPECT_TRUE(back == framesOf(signal, 0, frames)) << "what plays is not what was written";
        }
    }
}

// A full disk (here: a limit on the file's size) ends the file at the last
// block written whole, under its name, with the system's reason.
TEST_P(AudioFileFormats, AFullDiskEndsTheFileAtTheLastWholeBlockWithTheReason)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 8, 13);
    // Room for about half the signal.
    const WriteOutcome whole = writeAudioFile(signal, signalRate, c.format, folder(), "Whole." + std::string(formatSuffix(c.format)), WallTime{});
    ASSERT_EQ(whole.error, "");
    const std::uintmax_t room = std::filesystem::file_size(whole.path) / 2;
    std::filesystem::remove(whole.path);

    AudioStreamFile file;
    ASSERT_TRUE(file.open(signalRate, c.format, folder(), nameFor(c.format), WallTime{})) << file.error();
    std::size_t appended = 0;
    WriteOutcome outcome;
    {
        const FileSizeLimit limit(room);
        EXPECT_FALSE(appendInBlocks(file, signal, appended)) << "the whole signal fitted";
        EXPECT_FALSE(file.append(framesOf(signal, 0, 441))) << "a file that failed took more";
        EXPECT_FALSE(file.flush());
        outcome = file.finish();
    }
    EXPECT_EQ(outcome.error, std::strerror(EFBIG));
    EXPECT_EQ(outcome.path, folder() / nameFor(c.format));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{nameFor(c.format)});
    const Samples back = playedByOthers(outcome.path, c.format);
    ASSERT_FALSE(back.empty()) << "the file kept does not play";
    const std::size_t frames = back.size() / 2;
    EXPECT_LE(frames, appended + c.codecFrame) << "more plays than was written whole";
    EXPECT_GE(frames + (c.heldBack + c.codecFrame) * 44100 / std::size_t(c.rate), appended)
        << "less plays than was written whole";
    if (c.format == AudioFormat::Wav) {
        EXPECT_EQ(frames, appended);
    }
    if (c.exact) {
        EXPECT_TRUE(back == framesOf(signal, 0, frames)) << "what plays is not what was written";
    }
}

// The date and software tags, as a program of another maker reads them (exiftool).
TEST_P(AudioFileFormats, SavedAndStreamedFilesCarryTheirStartTimeAndRuvosName)
{
    const FormatCase c = GetParam();
    if (runCommand("command -v exiftool >/dev/null").exitCode != 0)
        GTEST_SKIP() << "exiftool is not installed (scripts/deps.sh test)";
    // 2026-03-04 05:06:07 local time.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const WallTime start = std::chrono::system_clock::from_time_t(std::mktime(&local));
    const Samples signal = makeSignal(44100, 14);
    const std::string suffix(formatSuffix(c.format));
    AudioStreamFile streamed;
    ASSERT_TRUE(streamed.open(signalRate, c.format, folder(), "Streamed." + suffix, start));
    ASSERT_TRUE(streamed.append(signal));
    for (const WriteOutcome &outcome :
         {writeAudioFile(signal, signalRate, c.format, folder(), "Saved." + suffix, start), streamed.finish()}) {
        ASSERT_EQ(outcome.error, "");
        const std::string tags = runCommand("exiftool -s -s -s -Software -Encoder -DateCreated -Date -Year '"
                                            + outcome.path.string() + "'").output;
        if (c.format == AudioFormat::Mp3) {
            // ID3 as libsndfile writes it: the year only, and no software.
            EXPECT_NE(tags.find("2026"), std::string::npos) << outcome.path << ":\n" << tags;
            continue;
        }
        EXPECT_EQ(tags.rfind("Ruvo", 0), 0u) << outcome.path << ":\n" << tags;
        // WAV's INFO date as exiftool gives it, with colons in the date.
        const bool dated = tags.find("2026-03-04T05:06:07") != std::string::npos
                           || tags.find("2026:03:04T05:06:07") != std::string::npos;
        EXPECT_TRUE(dated) << outcome.path << ":\n" << tags;
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, AudioFileFormats,
                         testing::Values(FormatCase{AudioFormat::Flac, 44100, true, 0, 4608},
                                         FormatCase{AudioFormat::Wav, 44100, true, 0, 0},
                                         FormatCase{AudioFormat::Opus, 48000, false, 960, 48000},  // 20 ms; a page
                                         FormatCase{AudioFormat::Mp3, 44100, false, 1152, 4608}), // one MPEG frame
                         [](const auto &info) { return std::string(formatSuffix(info.param.format)); });

TEST_F(AudioFileTest, TakenNamesGetTheNextNumberAndAreNeverReplaced)
{
    const Samples signal = makeSignal(4410, 4);
    for (const char *taken : {"Take.wav", "Take (2).wav"})
        ASSERT_TRUE(QFile(dir.filePath(QString::fromLatin1(taken))).open(QIODevice::WriteOnly));

    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "Take.wav", WallTime{}).path,
              folder() / "Take (3).wav");
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("Take.wav"))).size(), 0) << "a taken file was replaced";
    // Saves of the same name at the same moment each get a file of their own.
    std::vector<std::filesystem::path> paths(8);
    std::vector<std::thread> writers;
    for (auto &path : paths)
        writers.emplace_back(
            [&] { path = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "Take.wav", WallTime{}).path; });
    for (auto &writer : writers)
        writer.join();
    std::ranges::sort(paths);
    EXPECT_EQ(std::ranges::unique(paths).begin(), paths.end()) << "two saves share a name";
    EXPECT_EQ(entries(folder()).size(), 3u + paths.size()) << "a temporary file was left behind";
    for (const auto &path : paths)
        EXPECT_TRUE(decode(path).samples == signal);
}

TEST_F(AudioFileTest, NamesAreKeptAsGivenTheirCaseToo)
{
    const Samples signal = makeSignal(441, 9);
    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("m.wav"))).open(QIODevice::WriteOnly));
    for (const char *expected : {"m.WAV", "m (2).WAV"})
        EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "m.WAV", WallTime{}).path, folder() / expected);
    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Flac, folder(), "Take 1.0.Flac", WallTime{}).path,
              folder() / "Take 1.0.Flac");
    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Flac, folder(), "Take 1.0.Flac", WallTime{}).path,
              folder() / "Take 1.0 (2).Flac");
}

TEST_F(AudioFileTest, OurTemporaryFilesLeftLongAgoAreRemovedAndNothingElse)
{
    using namespace std::chrono_literals;
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Left {
        const char *name;
        std::chrono::minutes age;
        bool stays;
    };
    const std::vector<Left> left{
        {".Take.flac.ruvo-4242-0.part", 120min, false},      // a crash's, long ago
        {".Ruvo 2026.mp3.ruvo-17-12.part", 25h, false},
        {".Take.flac.ruvo-4243-0.part", 1min, true},         // a save in progress, maybe another Ruvo's
        {".Take.flac.4242-0.part", 120min, true},            // not named as ours
        {".Take.flac.ruvo-4242-0.partial", 120min, true},
        {"Take.flac.ruvo-4242-0.part", 120min, true},        // not hidden
        {".Take.flac.ruvo-x-0.part", 120min, true},
        {".notes.part", 120min, true},
    };
    std::vector<std::string> staying;
    for (const Left &file : left) {
        ASSERT_TRUE(QFile(dir.filePath(QString::fromUtf8(file.name))).open(QIODevice::WriteOnly));
        std::filesystem::last_write_time(folder() / file.name, now - file.age);
        if (file.stays)
            staying.push_back(file.name);
    }
    const WriteOutcome outcome = writeAudioFile(makeSignal(441, 10), signalRate, AudioFormat::Wav, folder(), "New.wav", WallTime{});
    ASSERT_EQ(outcome.error, "");
    staying.push_back("New.wav");
    std::ranges::sort(staying);
    EXPECT_EQ(entries(folder()), staying);
}

// A folder is created only when asked for (the default save folder): a file named in a missing one is refused,
// and no folder is left behind.
TEST_F(AudioFileTest, MissingFoldersAreCreatedOnlyWhenAskedFor)
{
    const auto nested = folder() / "Music" / "Ruvo";
    const WriteOutcome refused = writeAudioFile(makeSignal(441, 5), signalRate, AudioFormat::Flac, nested, "Take.flac", WallTime{});
    EXPECT_TRUE(refused.path.empty());
    EXPECT_EQ(refused.error, std::strerror(ENOENT));
    AudioStreamFile streamed;
    EXPECT_FALSE(streamed.open(signalRate, AudioFormat::Wav, nested, "Take.wav", WallTime{}));
    EXPECT_EQ(streamed.error(), std::strerror(ENOENT));
    EXPECT_TRUE(entries(folder()).empty()) << "a folder was created";

    EXPECT_TRUE(createFolder(nested).ok());
    const WriteOutcome outcome = writeAudioFile(makeSignal(441, 5), signalRate, AudioFormat::Flac, nested, "Take.flac", WallTime{});
    EXPECT_EQ(outcome.path, nested / "Take.flac");
    EXPECT_EQ(outcome.error, "");

    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    const Result notAFolder = createFolder(folder() / "plain" / "Ruvo");
    EXPECT_EQ(notAFolder.kind(), Result::Kind::System);
    EXPECT_TRUE(notAFolder.text().contains(QString::fromStdString((folder() / "plain" / "Ruvo").string())))
        << notAFolder.text().toStdString();
}

// A file that has taken its name is kept, whole, when its folder then cannot be synced: a warning names it.
TEST_F(AudioFileTest, AFolderThatCannotBeSyncedKeepsTheFileAndWarnsByName)
{
    const Samples signal = makeSignal(44100, 21);
    for (const int error : {EIO, EINVAL, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        const std::string stem = "Take " + std::to_string(error);
        folderSyncError = error;
        const WriteOutcome saved = writeAudioFile(signal, signalRate, AudioFormat::Flac, folder(), stem + ".flac", WallTime{});
        AudioStreamFile streamed;
        ASSERT_TRUE(streamed.open(signalRate, AudioFormat::Wav, folder(), stem + ".wav", WallTime{}));
        ASSERT_TRUE(streamed.append(signal));
        const WriteOutcome finished = streamed.finish();
        folderSyncError = 0;
        for (const auto &[outcome, name] : {std::pair{&saved, stem + ".flac"}, std::pair{&finished, stem + ".wav"}}) {
            EXPECT_EQ(outcome->path, folder() / name);
            EXPECT_EQ(outcome->error, "");
            EXPECT_EQ(outcome->warning.kind(), Result::Kind::Warning);
            EXPECT_TRUE(outcome->warning.text().contains(QString::fromStdString(outcome->path.string())))
                << outcome->warning.text().toStdString();
            EXPECT_TRUE(outcome->warning.text().contains(QString::fromLocal8Bit(std::strerror(error))))
                << outcome->warning.text().toStdString();
            ASSERT_TRUE(std::filesystem::exists(folder() / name)) << "the file was removed";
            EXPECT_TRUE(decode(folder() / name).samples == signal);
        }
    }
    EXPECT_EQ(entries(folder()).size(), 6u) << "a temporary or part file was left";
}

// A WAV recorded onward past 4 GiB (6 h 46 min) goes on as RF64, which other programs read at its whole length,
// its cue points too; while it is shorter it is a plain WAV, and a crash leaves a part file of its length at the
// last flush either way. Fed as fast as the disk takes it.
TEST_F(AudioFileTest, AWavRecordedOnwardPast4GiBIsRF64AtItsWholeLength)
{
    constexpr std::size_t BlockFrames = 1 << 20;
    constexpr std::size_t Blocks = 1100; // 4.4 GB
    constexpr std::size_t Frames = BlockFrames * Blocks;
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(folder().c_str(), &disk), 0);
    if (std::uintmax_t(disk.f_bavail) * disk.f_frsize < std::uintmax_t(Frames) * 4 * 2)
        GTEST_SKIP() << "less than twice the file's 4.4 GB free in " << folder();
    if (runCommand("command -v soxi >/dev/null").exitCode != 0)
        GTEST_SKIP() << "soxi is not installed (scripts/deps.sh test)";
    const auto headerKind = [](const std::filesystem::path &path) {
        char kind[5] = {};
        std::FILE *file = std::fopen(path.c_str(), "rb");
        const bool read = file && std::fread(kind, 1, 4, file) == 4;
        if (file)
            std::fclose(file);
        return read ? std::string(kind) : std::string("unreadable");
    };
    const auto samplesBy = [](const std::filesystem::path &path) {
        return runCommand("soxi -s '" + path.string() + "' 2>/dev/null").output;
    };
    // Each block counts itself in its first frame, so that a block read in the wrong place shows.
    Samples block = makeSignal(BlockFrames, 22);
    AudioStreamFile file;
    ASSERT_TRUE(file.open(signalRate, AudioFormat::Wav, folder(), "Long.wav", WallTime{})) << file.error();
    const std::filesystem::path part = file.partPath();
    for (std::size_t i = 0; i < Blocks; ++i) {
        block[0] = std::int16_t(i);
        ASSERT_TRUE(file.append(block)) << file.error();
        if (i == 99 || i == Blocks - 1) {
            ASSERT_TRUE(file.flush()) << file.error();
            EXPECT_EQ(headerKind(part), i == 99 ? "RIFF" : "RF64");
            EXPECT_EQ(samplesBy(part), std::to_string((i + 1) * BlockFrames) + "\n") << "after block " << i;
        }
    }
    const std::vector<std::size_t> marks{44100, Frames - 44100};
    const WriteOutcome outcome = file.finish(marks);
    ASSERT_EQ(outcome.error, "");
    const std::shared_ptr<void> removed(nullptr, [&](void *) { std::filesystem::remove(outcome.path); });
    EXPECT_EQ(headerKind(outcome.path), "RF64");
    EXPECT_EQ(samplesBy(outcome.path), std::to_string(Frames) + "\n");
    EXPECT_NEAR(std::stod(runCommand("soxi -D '" + outcome.path.string() + "'").output), double(Frames) / signalRate,
                0.01) << "seconds";

    SF_INFO info{};
    SNDFILE *read = sf_open(outcome.path.c_str(), SFM_READ, &info);
    ASSERT_NE(read, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(std::size_t(info.frames), Frames);
    Samples first(2);
    for (const std::size_t i : {std::size_t(0), std::size_t(1030), Blocks - 1}) {
        sf_seek(read, sf_count_t(i * BlockFrames), SEEK_SET);
        ASSERT_EQ(sf_readf_short(read, first.data(), 1), 1);
        EXPECT_EQ(first[0], std::int16_t(i)) << "block " << i;
    }
    sf_close(read);

    // The cue chunk: last, its points where the marks are, and in the RIFF size kept in "ds64".
    std::FILE *raw = std::fopen(outcome.path.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    const auto le = [](const std::uint8_t *bytes, int count) {
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | bytes[i];
        return value;
    };
    std::uint8_t head[28] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, raw), sizeof head);
    EXPECT_EQ(le(head + 20, 8), std::filesystem::file_size(outcome.path) - 8) << "the RIFF size in ds64";
    const std::size_t cueBytes = 12 + 24 * marks.size();
    std::vector<std::uint8_t> cue(cueBytes);
    ASSERT_EQ(::fseeko(raw, -off_t(cueBytes), SEEK_END), 0);
    ASSERT_EQ(std::fread(cue.data(), 1, cue.size(), raw), cue.size());
    std::fclose(raw);
    EXPECT_EQ(std::string(cue.begin(), cue.begin() + 4), "cue ");
    ASSERT_EQ(le(&cue[8], 4), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(le(&cue[12 + 24 * i + 20], 4), marks[i]) << "cue point " << i;
}

TEST_F(AudioFileTest, AbandonedWriteLeavesNothing)
{
    WriteProgress progress;
    progress.abandon = true;
    const WriteOutcome outcome =
        writeAudioFile(makeSignal(44100 * 2, 6), signalRate, AudioFormat::Mp3, folder(), "Take.mp3", WallTime{}, &progress);
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(entries(folder()).empty());
}

TEST_F(AudioFileTest, FailuresGiveTheSystemsReasonAndLeaveNothing)
{
    const Samples signal = makeSignal(441, 7);
    const WriteOutcome tooLong
        = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), std::string(300, 'x') + ".wav", WallTime{});
    EXPECT_TRUE(tooLong.path.empty());
    EXPECT_EQ(tooLong.error, std::strerror(ENAMETOOLONG));

    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    const WriteOutcome notAFolder
        = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder() / "plain" / "Ruvo", "Take.wav", WallTime{});
    EXPECT_TRUE(notAFolder.path.empty());
    EXPECT_EQ(notAFolder.error, std::strerror(ENOTDIR));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{"plain"});
}

TEST(AudioFormatNames, SuffixesNameTheFormatsInAnyCase)
{
    for (const AudioFormat format : AudioFormats)
        EXPECT_EQ(formatFromSuffix(formatSuffix(format)), format);
    EXPECT_EQ(formatFromSuffix("FLAC"), AudioFormat::Flac);
    EXPECT_EQ(formatFromSuffix("Mp3"), AudioFormat::Mp3);
    EXPECT_EQ(formatFromSuffix("ogg"), std::nullopt);
    EXPECT_EQ(formatFromSuffix(""), std::nullopt);
}

} // namespace
