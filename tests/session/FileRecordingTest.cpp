// Recording onward without a window: a ring fed as capture feeds it, followed into a file on a thread of the
// file's own; files read back with libsndfile.
#include "FileRecording.h"
#include "SegmentRing.h"
#include "Signal.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace ruvo;
using namespace ruvo::test;

constexpr std::size_t Rate = 44100;

class FileRecordingTest : public testing::Test {
protected:
    FileRecordingTest() { ring_.seed(); }

    // Frames [from, from + frames) of the signal, appended as capture appends them.
    void capture(std::size_t from, std::size_t frames)
    {
        ring_.append(signal_.data() + from * 2, frames * 2 * sizeof(std::int16_t));
    }

    // Waits for the file to end: its path and error.
    std::pair<QString, QString> waitForEnd()
    {
        std::optional<std::pair<QString, QString>> end;
        QObject::connect(&file_, &FileRecording::finished, [&](const QString &path) { end.emplace(path, QString()); });
        QObject::connect(&file_, &FileRecording::failed,
                         [&](const QString &path, const QString &error) { end.emplace(path, error); });
        if (!QTest::qWaitFor([&] { return end.has_value(); }, 20000))
            return {QString(), QStringLiteral("no end")};
        return *end;
    }

    Samples framesOf(std::size_t from, std::size_t frames) const
    {
        return Samples(signal_.begin() + long(from * 2), signal_.begin() + long((from + frames) * 2));
    }

    QTemporaryDir dir_;
    SegmentRing ring_;
    FileRecording file_{ring_};
    const Samples signal_ = makeSignal(Rate * 20, 51);
};

// The ring full, capture drops its oldest second just as the file starts:
// the file holds everything from the oldest sample the ring still held, then
// the rest, without a gap or a repeat at any of the joins.
TEST_F(FileRecordingTest, StartsWithTheOldestHeldAndGoesOnWithoutAGapWhenCaptureMovesOnAtOnce)
{
    ring_.setLength(3);
    capture(0, Rate * 3);
    file_.start(AudioFormat::Wav, dir_.path(), ring_.held().from);
    capture(Rate * 3, Rate / 2); // before the file's first look, as a block that fills the newest segment would
    std::size_t captured = Rate * 7 / 2;
    for (int block = 0; block < 20; ++block) {
        QTest::qWait(20);
        capture(captured, 1323); // 30 ms
        captured += 1323;
    }
    file_.finish();
    const auto [path, error] = waitForEnd();
    ASSERT_EQ(error, QString());
    const Samples written = decode(path.toStdString()).samples;
    EXPECT_TRUE(written == framesOf(0, captured)) << written.size() / 2 << " frames written of " << captured;
}

// Capture goes on more than a lap while the file is not looked at: it ends
// with an error where the ring no longer held what came next, keeping what
// came before, rather than going on after a silent gap.
TEST_F(FileRecordingTest, ARingThatOvertakesTheFileEndsItWithAnErrorAndKeepsWhatCameBefore)
{
    ring_.setLength(2);
    capture(0, Rate * 2);
    QSignalSpy progress(&file_, &FileRecording::progress);
    file_.start(AudioFormat::Flac, dir_.path(), ring_.held().from);
    capture(Rate * 2, Rate * 5); // more than a lap at once
    const auto [path, error] = waitForEnd();
    EXPECT_FALSE(error.isEmpty());
    ASSERT_FALSE(path.isEmpty());
    const Samples written = decode(path.toStdString()).samples;
    EXPECT_TRUE(written == framesOf(0, Rate * 2)) << written.size() / 2 << " frames written";
    EXPECT_FALSE(file_.running());
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
