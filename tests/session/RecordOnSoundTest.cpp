// Record on sound without a window: a ring fed as capture feeds it, a file for each sound, read back with libsndfile.
#include "RecordOnSound.h"
#include "SaveJobs.h"
#include "SegmentRing.h"
#include "Signal.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

using namespace ruvo;
using namespace ruvo::test;

constexpr std::size_t Rate = 44100;

// The frames [from, to) of `samples`.
Samples frames(const Samples &samples, std::size_t from, std::size_t to)
{
    return Samples(samples.begin() + long(from * 2), samples.begin() + long(to * 2));
}

struct Feeding {
    const char *name;
    std::size_t blockFrames; // as capture appends; each followed by a short wait
};

class RecordOnSoundTest : public testing::TestWithParam<Feeding> {
protected:
    RecordOnSoundTest()
    {
        ring_.seed();
        ring_.setLength(20);
        saves_.setFolder(dir_.path());
        saves_.setFormat(AudioFormat::Wav);
    }

    // Appends `signal` as capture does, in blocks, giving the event loop a moment after each.
    void capture(const Samples &signal, std::size_t blockFrames)
    {
        for (std::size_t frame = 0; frame < signal.size() / 2; frame += blockFrames) {
            const std::size_t frames = std::min(blockFrames, signal.size() / 2 - frame);
            ring_.append(signal.data() + frame * 2, frames * 2 * sizeof(std::int16_t));
            QTest::qWait(5);
        }
    }

    // Waits until `count` files are finished; their contents, oldest sound first.
    std::vector<Samples> waitForFiles(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return sound_.filesWritten() >= count && !sound_.File->running(); }, 20000))
            << sound_.filesWritten() << " files finished";
        QTest::qWait(200); // and nothing more comes
        std::vector<Samples> files;
        for (const QString &name : QDir(dir_.path()).entryList(QDir::Files, QDir::Time | QDir::Reversed))
            files.push_back(decode(QDir(dir_.path()).filePath(name).toStdString()).samples);
        return files;
    }

    QTemporaryDir dir_;
    SegmentRing ring_;
    SaveJobs saves_{ring_, [] { return false; }};
    RecordOnSound sound_{ring_, saves_};
};

// Three bursts with silences longer than the hang between: three files, each
// from the set seconds before its burst to the hang after it, sample for
// sample, whether capture's blocks are judged as they come or many at once
// (the next sound found while the last one's file is being written).
TEST_P(RecordOnSoundTest, EachSoundGetsAFileFromTheSecondsBeforeItToTheHangAfterIt)
{
    const std::vector<Span> bursts{{Rate * 3, Rate * 4}, {Rate * 15 / 2, Rate * 8}, {Rate * 11, Rate * 12}};
    const Samples signal = makeBursts(Rate * 14, bursts, 61);
    QSignalSpy counted(&sound_, &RecordOnSound::filesWrittenChanged);
    sound_.start({.threshold = -40, .before = 2, .hang = 1});
    capture(signal, GetParam().blockFrames);
    const std::vector<Samples> files = waitForFiles(3);
    ASSERT_EQ(files.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Samples expected = frames(signal, bursts[i].begin - Rate * 2, bursts[i].end + Rate);
        EXPECT_EQ(files[i].size(), expected.size()) << "file " << i;
        EXPECT_TRUE(files[i] == expected) << "file " << i << " is not the sound with the seconds around it";
    }
    ASSERT_EQ(counted.size(), 3);
    EXPECT_EQ(counted.last().at(0).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Feedings, RecordOnSoundTest,
                         testing::Values(Feeding{"AsCaptured", 4410}, Feeding{"ManyBlocksAtOnce", Rate * 14}),
                         [](const auto &info) { return std::string(info.param.name); });

using RecordOnSoundStops = RecordOnSoundTest;

// A sound cut by the end of the recording: its file ends with the last sample
// recorded; the seconds before it reach back no further than the recording.
TEST_F(RecordOnSoundStops, ASoundUnderWayEndsWithTheRecording)
{
    ring_.setLength(3);
    const Samples signal = makeBursts(Rate * 6, {{Rate * 1, Rate * 6}}, 62);
    sound_.start({.threshold = -40, .before = 5, .hang = 2});
    capture(signal, 2205);
    sound_.stop();
    EXPECT_FALSE(sound_.running());
    const std::vector<Samples> files = waitForFiles(1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == frames(signal, 0, Rate * 6)) << files[0].size() / 2 << " frames";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
