// Recording onward without a window: a ring fed as capture feeds it, followed into a file on a thread of the
// file's own; files read back with libsndfile.
#include "FileRecording.h"
#include "SegmentRing.h"
#include "Signal.h"
#include "SaveJobs.h"
#include "SoundFile.h"
#include "StalledDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <array>
#include <cstring>
#include <memory>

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

// The file, its date tag: when its first sample was captured, however long after the file starts.
TEST_F(FileRecordingTest, AFileIsDatedByWhenItsFirstSampleWasCaptured)
{
    ring_.setLength(5);
    capture(0, Rate * 5);
    const QDateTime firstSample = QDateTime::currentDateTime().addSecs(-5);
    // Two seconds on, as the clock reads them: a date from the file's start would differ.
    const QDateTime later = QDateTime::currentDateTime().addSecs(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= later; }, 10000));
    file_.start(AudioFormat::Wav, dir_.path(), ring_.held().from);
    file_.finish();
    const auto [path, error] = waitForEnd();
    ASSERT_EQ(error, QString());
    SF_INFO info{};
    SNDFILE *opened = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(opened, nullptr);
    const char *date = sf_get_string(opened, SF_STR_DATE);
    const QString text = QString::fromLatin1(date ? date : "");
    sf_close(opened);
    const QDateTime dated = QDateTime::fromString(text, Qt::ISODate);
    ASSERT_TRUE(dated.isValid()) << text.toStdString();
    EXPECT_LE(std::abs(dated.secsTo(firstSample)), 1) << text.toStdString();
    EXPECT_TRUE(file_.name().contains(firstSample.toString(QStringLiteral("HH-mm-ss")))
                || file_.name().contains(firstSample.addSecs(1).toString(QStringLiteral("HH-mm-ss"))))
        << file_.name().toStdString();
}

// No folder is made for a file recorded onward but the default one.
TEST_F(FileRecordingTest, AMissingFolderIsNotCreated)
{
    ring_.setLength(2);
    capture(0, Rate * 2);
    const QString missing = dir_.filePath(QStringLiteral("gone"));
    file_.start(AudioFormat::Flac, missing, ring_.held().from);
    const auto [path, error] = waitForEnd();
    EXPECT_EQ(path, QString());
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(QDir(missing).exists());
}

// A disk that stops taking writes (here: a write into the folder that waits until the test lets it go) ends the
// file with an error once it has taken nothing for the stall limit, rather than keeping all that comes in memory;
// what was written before stays, and the file takes its name once the disk answers. A FileRecording that goes
// meanwhile (the program's end) waits no longer than that either.
enum class AfterStall { Stays, Finished, Goes };
constexpr std::array<const char *, 3> afterStallNames{"ItGoesOn", "ItIsFinished", "ItsRecordingGoes"};
class FileRecordingStall : public FileRecordingTest, public testing::WithParamInterface<AfterStall> {};

TEST_P(FileRecordingStall, AStalledDiskEndsTheFileAndHoldsNothingUp)
{
    const AfterStall after = GetParam();
    const QString folder = dir_.filePath(QStringLiteral("stalling"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("stalling")));
    ring_.setLength(20);
    capture(0, Rate * 2);
    auto file = std::make_unique<FileRecording>(ring_);
    QSignalSpy started(file.get(), &FileRecording::started);
    QSignalSpy progress(file.get(), &FileRecording::progress);
    QSignalSpy failed(file.get(), &FileRecording::failed);
    file->start(AudioFormat::Wav, folder, ring_.held().from);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last()[0].toInt() >= 2; }, 20000));
    ASSERT_EQ(started.count(), 1);
    const QString part = started[0][0].toString();

    StalledDisk::stall(folder.toStdString());
    std::size_t captured = Rate * 2;
    // Capture goes on, a second at a time, until the file's thread waits on the disk.
    while (StalledDisk::waiting() == 0 && captured < Rate * 10) {
        capture(captured, Rate);
        captured += Rate;
        QTest::qWait(200);
    }
    ASSERT_EQ(StalledDisk::waiting(), 1) << "no write waited";
    if (after == AfterStall::Goes) {
        file.reset(); // returns, or the test's time-out ends it
    } else {
        if (after == AfterStall::Finished)
            file->finish(); // as Stop does: it hands over what is left, and its end waits for the disk
        ASSERT_TRUE(failed.wait(int(std::chrono::milliseconds(SaveJobs::StallLimit).count()) + 20000))
            << "the file did not end";
        EXPECT_EQ(failed[0][0].toString(), part);
        EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("took nothing")))
            << failed[0][1].toString().toStdString();
        EXPECT_FALSE(file->running());
    }
    StalledDisk::resume();
    // The disk answers again: the file is ended where its thread was, under its name, and plays.
    const QString named = QFileInfo(part).path() + u'/' + QFileInfo(part).completeBaseName();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(named); }, 20000)) << named.toStdString();
    const Samples written = decode(named.toStdString()).samples;
    EXPECT_GE(written.size() / 2, Rate * 2);
    EXPECT_TRUE(written == framesOf(0, written.size() / 2)) << written.size() / 2 << " frames written";
}

INSTANTIATE_TEST_SUITE_P(Then, FileRecordingStall,
                         testing::Values(AfterStall::Stays, AfterStall::Finished, AfterStall::Goes),
                         [](const auto &info) { return afterStallNames[std::size_t(info.param)]; });

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
