// Sound files written whole or not at all, read back with libsndfile.
#include "AudioFile.h"
#include "FileSizeLimit.h"
#include "Signal.h"
#include "SoundFile.h"

#include <gtest/gtest.h>


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace ruvo;
using ruvo::test::FileSizeLimit;
using ruvo::test::makeSignal;
using ruvo::test::Samples;

namespace {

constexpr int signalRate = 44100; // what makeSignal stands for

using ruvo::test::decode;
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
};

class AudioFileFormats : public AudioFileTest, public testing::WithParamInterface<FormatCase> {
protected:
    static std::string nameFor(AudioFormat format) { return "Take." + std::string(formatSuffix(format)); }
};

TEST_P(AudioFileFormats, ReadsBackAsWritten)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 3 + 123, 3);
    const WriteOutcome outcome = writeAudioFile(signal, signalRate, c.format, folder(), nameFor(c.format));
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.path, folder() / nameFor(c.format));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{outcome.path.filename().string()});

    const Decoded back = decode(outcome.path);
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.channels, 2);
    if (c.exact) {
        EXPECT_TRUE(back.samples == signal) << "the samples differ";
    } else {
        const double expected = double(signal.size() / 2) * c.rate / 44100;
        EXPECT_NEAR(double(back.samples.size() / 2), expected, double(c.codecFrame));
    }
}

// libsndfile writes the last of a compressed file when it closes it, and
// has called that a success though the write failed.
TEST_P(AudioFileFormats, AFaultAtTheEndFailsTheSaveWithTheSystemsReasonAndLeavesNothing)
{
    const FormatCase c = GetParam();
    const Samples signal = makeSignal(44100 * 3, 8);
    const WriteOutcome whole = writeAudioFile(signal, signalRate, c.format, folder(), nameFor(c.format));
    ASSERT_EQ(whole.error, "");
    const auto size = std::filesystem::file_size(whole.path);
    // The last byte missing, or the last page, as on a small file system.
    for (const std::uintmax_t room : {size - 1, size - 4096}) {
        WriteOutcome cut;
        {
            const FileSizeLimit limit(room);
            cut = writeAudioFile(signal, signalRate, c.format, folder(), "Cut." + std::string(formatSuffix(c.format)));
        }
        EXPECT_EQ(cut.path, "") << "a file cut short at " << room << " of " << size << " bytes was published";
        EXPECT_EQ(cut.error, std::strerror(EFBIG));
        EXPECT_EQ(entries(folder()), std::vector<std::string>{whole.path.filename().string()});
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, AudioFileFormats,
                         testing::Values(FormatCase{AudioFormat::Flac, 44100, true, 0},
                                         FormatCase{AudioFormat::Wav, 44100, true, 0},
                                         FormatCase{AudioFormat::Opus, 48000, false, 960},  // 20 ms
                                         FormatCase{AudioFormat::Mp3, 44100, false, 1152}), // one MPEG frame
                         [](const auto &info) { return std::string(formatSuffix(info.param.format)); });

TEST_F(AudioFileTest, TakenNamesGetTheNextNumberAndAreNeverReplaced)
{
    const Samples signal = makeSignal(4410, 4);
    for (const char *taken : {"Take.wav", "Take (2).wav"})
        ASSERT_TRUE(QFile(dir.filePath(QString::fromLatin1(taken))).open(QIODevice::WriteOnly));

    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "Take.wav").path,
              folder() / "Take (3).wav");
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("Take.wav"))).size(), 0) << "a taken file was replaced";
    // Saves of the same name at the same moment each get a file of their own.
    std::vector<std::filesystem::path> paths(8);
    std::vector<std::thread> writers;
    for (auto &path : paths)
        writers.emplace_back(
            [&] { path = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "Take.wav").path; });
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
        EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), "m.WAV").path, folder() / expected);
    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Flac, folder(), "Take 1.0.Flac").path,
              folder() / "Take 1.0.Flac");
    EXPECT_EQ(writeAudioFile(signal, signalRate, AudioFormat::Flac, folder(), "Take 1.0.Flac").path,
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
    const WriteOutcome outcome = writeAudioFile(makeSignal(441, 10), signalRate, AudioFormat::Wav, folder(), "New.wav");
    ASSERT_EQ(outcome.error, "");
    staying.push_back("New.wav");
    std::ranges::sort(staying);
    EXPECT_EQ(entries(folder()), staying);
}

TEST_F(AudioFileTest, MissingFoldersAreCreated)
{
    const auto nested = folder() / "Music" / "Ruvo";
    const WriteOutcome outcome = writeAudioFile(makeSignal(441, 5), signalRate, AudioFormat::Flac, nested, "Take.flac");
    EXPECT_EQ(outcome.path, nested / "Take.flac");
    EXPECT_EQ(outcome.error, "");
}

TEST_F(AudioFileTest, AbandonedWriteLeavesNothing)
{
    WriteProgress progress;
    progress.abandon = true;
    const WriteOutcome outcome =
        writeAudioFile(makeSignal(44100 * 2, 6), signalRate, AudioFormat::Mp3, folder(), "Take.mp3", &progress);
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(entries(folder()).empty());
}

TEST_F(AudioFileTest, FailuresGiveTheSystemsReasonAndLeaveNothing)
{
    const Samples signal = makeSignal(441, 7);
    const WriteOutcome tooLong
        = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder(), std::string(300, 'x') + ".wav");
    EXPECT_TRUE(tooLong.path.empty());
    EXPECT_EQ(tooLong.error, std::strerror(ENAMETOOLONG));

    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    const WriteOutcome notAFolder
        = writeAudioFile(signal, signalRate, AudioFormat::Wav, folder() / "plain" / "Ruvo", "Take.wav");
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
