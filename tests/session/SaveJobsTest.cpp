// The saves without a window: encoded on threads of their own, told on the application's thread in the order
// they were started, held while the session is busy, and outliving their owner; files read back with libsndfile.
#include "SaveJobs.h"
#include "SegmentRing.h"
#include "Signal.h"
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

#include <cstring>
#include <optional>
#include <thread>

namespace {

using namespace ruvo;
using namespace ruvo::test;

constexpr std::size_t Rate = 44100;

class SaveJobsTest : public testing::Test {
protected:
    SaveJobsTest() { ring_.seed(); }

    // `seconds` of a known signal in the ring, a second to a segment as capture leaves it.
    void record(int seconds, std::uint32_t seed)
    {
        ring_.setLength(seconds);
        const Samples signal = makeSignal(Rate * std::size_t(seconds), seed);
        ring_.append(signal.data(), signal.size() * sizeof(signal[0]));
    }

    QString path(const QString &name) const { return dir_.filePath(name); }

    // Saves to `file` as a caller outside does, and waits for the answer: the path written, or why not.
    static QString saveTo(SaveJobs &saves, const QString &file)
    {
        std::optional<QString> answer;
        saves.saveTo(file, [&](const QString &written, const QString &error) {
            answer = error.isEmpty() ? written : QStringLiteral("error: ") + error;
        });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
            return QStringLiteral("no answer");
        return *answer;
    }

    // Every entry of `folder`, hidden ones too.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    SegmentRing ring_;
    bool busy_ = false;
    SaveJobs saves_{ring_, [this] { return busy_; }};
};

// One save is written at a time: a quick WAV asked for behind a slow MP3 is not begun while the MP3 is being
// written, and each is told in the order it was asked for.
TEST_F(SaveJobsTest, SavesWaitTheirTurnAndAreToldInTheOrderTheyStarted)
{
    record(60, 1);
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    saves_.start(saves_.snapshot(), AudioFormat::Mp3, dir_.path(), QStringLiteral("Slow.mp3"));
    saves_.start(saves_.snapshot(), AudioFormat::Wav, dir_.path(), QStringLiteral("Quick.wav"));
    // The MP3 well under way: its hidden temporary file has grown to a fifth of the file, long after a WAV
    // begun beside it would have been written whole.
    const auto mp3Bytes = [&] {
        const QStringList temporary = entries(dir_.path()).filter(QStringLiteral(".Slow.mp3."));
        return temporary.size() == 1 ? QFileInfo(path(temporary[0])).size() : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return mp3Bytes() >= 200000; }, 30000));
    EXPECT_EQ(entries(dir_.path()).filter(QStringLiteral("Quick")), QStringList())
        << "the WAV was begun while the MP3 was written";

    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 60000));
    EXPECT_EQ(saved[0][0].toString(), path(QStringLiteral("Slow.mp3")));
    EXPECT_EQ(saved[1][0].toString(), path(QStringLiteral("Quick.wav")));
    EXPECT_TRUE(decode(path(QStringLiteral("Quick.wav")).toStdString()).samples == ring_.snapshot());
}

// The date tag of a dragged file and of two saves of the same audio a while apart is the wall-clock time its
// first sample was captured, not the time of the save less the length.
TEST_F(SaveJobsTest, EveryFileOfTheSameAudioIsDatedByWhenItsFirstSampleWasCaptured)
{
    record(5, 10);
    const QDateTime firstSample = QDateTime::currentDateTime().addSecs(-5);
    const auto dateOf = [](const QString &file) {
        SF_INFO info{};
        SNDFILE *opened = sf_open(file.toLocal8Bit().constData(), SFM_READ, &info);
        const char *date = opened ? sf_get_string(opened, SF_STR_DATE) : nullptr;
        const QString text = QString::fromLatin1(date ? date : "");
        if (opened)
            sf_close(opened);
        return text;
    };
    const QString first = path(QStringLiteral("First.wav"));
    ASSERT_EQ(saveTo(saves_, first), first);
    // Two seconds on, as the clock reads them: a date from the save's time would differ.
    const QDateTime later = QDateTime::currentDateTime().addSecs(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= later; }, 10000));
    const QString second = path(QStringLiteral("Second.wav"));
    ASSERT_EQ(saveTo(saves_, second), second);
    const QString dragged = saves_.startDragFile(saves_.snapshot()).get();
    ASSERT_FALSE(dragged.isEmpty());

    const QDateTime dated = QDateTime::fromString(dateOf(first), Qt::ISODate);
    ASSERT_TRUE(dated.isValid()) << dateOf(first).toStdString();
    EXPECT_LE(std::abs(dated.secsTo(firstSample)), 1) << dateOf(first).toStdString();
    EXPECT_EQ(dateOf(second), dateOf(first));
    EXPECT_EQ(dateOf(dragged), dateOf(first));
    saves_.letDragFileGo();
}

// A save's date tag is the wall-clock time of its first sample: what the ring holds ends now.
TEST_F(SaveJobsTest, ASaveIsDatedByItsFirstSample)
{
    record(5, 4);
    const QDateTime firstSample = QDateTime::currentDateTime().addSecs(-5);
    const QString written = path(QStringLiteral("Dated.wav"));
    ASSERT_EQ(saveTo(saves_, written), written);
    SF_INFO info{};
    SNDFILE *file = sf_open(written.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    const char *date = sf_get_string(file, SF_STR_DATE);
    const QDateTime dated = QDateTime::fromString(QString::fromLatin1(date ? date : ""), Qt::ISODate);
    sf_close(file);
    ASSERT_TRUE(dated.isValid()) << (date ? date : "no date");
    EXPECT_LE(std::abs(dated.secsTo(firstSample)), 1) << date;
}

TEST_F(SaveJobsTest, WhileTheSessionIsBusyWhatBecameOfASaveWaits)
{
    record(2, 2);
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    busy_ = true;
    saves_.start(saves_.snapshot(), AudioFormat::Wav, dir_.path(), QStringLiteral("Held.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path(QStringLiteral("Held.wav"))); }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(saved.count(), 0) << "told while busy";
    busy_ = false;
    EXPECT_TRUE(saved.wait(1000)) << "not told once the session was free";
}

TEST_F(SaveJobsTest, ACallerOutsideIsToldInsteadOfFailed)
{
    QSignalSpy nothing(&saves_, &SaveJobs::nothingRecorded);
    EXPECT_EQ(saveTo(saves_, path(QStringLiteral("Early.wav"))), "error: nothing has been recorded yet");
    EXPECT_EQ(nothing.count(), 1);

    record(2, 3);
    ASSERT_TRUE(QFile(path(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    QSignalSpy failed(&saves_, &SaveJobs::failed);
    const QString written = path(QStringLiteral("Take.wav"));
    EXPECT_EQ(saveTo(saves_, written), written);
    // The caller is told which file could not be written, and why.
    EXPECT_EQ(saveTo(saves_, path(QStringLiteral("plain/Take.wav"))),
              QStringLiteral("error: \"%1\" could not be saved: %2")
                  .arg(path(QStringLiteral("plain/Take.wav")), QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    QTest::qWait(100);
    EXPECT_EQ(failed.count(), 0) << "a failure told to its caller was told again";
    ASSERT_EQ(saved.count(), 1) << "the window hears of every file written";
    EXPECT_EQ(saved[0][0].toString(), written);

    // File → Save has no caller of its own: its failure is told to whoever listens.
    saves_.setFolder(path(QStringLiteral("plain")));
    saves_.save();
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_TRUE(failed[0][0].toString().startsWith(path(QStringLiteral("plain/Ruvo ")))) << failed[0][0].toString().toStdString();
    EXPECT_EQ(failed[0][1].toString(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

// A file named in a folder that is not there is refused, by its name, and no folder is made for it.
TEST_F(SaveJobsTest, AFileInAMissingFolderIsRefusedAndTheFolderIsNotCreated)
{
    record(2, 6);
    const QString file = path(QStringLiteral("missing/deeper/x.wav"));
    EXPECT_EQ(saveTo(saves_, file), QStringLiteral("error: \"%1\" could not be saved: %2")
                                        .arg(file, QString::fromLocal8Bit(std::strerror(ENOENT))));
    EXPECT_FALSE(QDir(path(QStringLiteral("missing"))).exists()) << "a folder was created";
}

// Save goes on in the folder and format of a Save As only once that has written its file there.
TEST_F(SaveJobsTest, SaveKeepsTheFolderOfASaveAsOnlyWhenItWroteItsFile)
{
    record(2, 7);
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    QSignalSpy failed(&saves_, &SaveJobs::failed);
    ASSERT_TRUE(QFile(path(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    saves_.setFolder(path(QStringLiteral("first")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("first")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("chosen")));
    struct Case {
        QString folder;
        AudioFormat format;
        bool written;
        QString saveFolder; // after it
        AudioFormat saveFormat;
    };
    for (const Case &c : {Case{path(QStringLiteral("plain")), AudioFormat::Mp3, false, path(QStringLiteral("first")),
                               SaveJobs::DefaultFormat},
                          Case{path(QStringLiteral("gone")), AudioFormat::Opus, false, path(QStringLiteral("first")),
                               SaveJobs::DefaultFormat},
                          Case{path(QStringLiteral("chosen")), AudioFormat::Wav, true, path(QStringLiteral("chosen")),
                               AudioFormat::Wav}}) {
        SCOPED_TRACE(c.folder.toStdString());
        const qsizetype told = saved.count() + failed.count();
        saves_.saveAs(saves_.snapshot(), c.format, c.folder,
                      QStringLiteral("As.") + QString::fromLatin1(formatSuffix(c.format)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() + failed.count() > told; }, 30000));
        EXPECT_EQ(saved.count() + failed.count(), told + 1);
        EXPECT_EQ(saved.count(), c.written ? 1 : 0);
        EXPECT_EQ(saves_.saveFolder(), c.saveFolder);
        EXPECT_EQ(saves_.format(), c.saveFormat);
    }
    EXPECT_FALSE(QDir(path(QStringLiteral("gone"))).exists()) << "a Save As created a folder";
}

// The queue is bounded: a save that finds MostWaiting saves waiting behind the one being written is refused,
// told through the failure path with the reason, in its turn, and writes nothing.
TEST_F(SaveJobsTest, ASaveBeyondTheQueuesBoundIsRefusedWithItsReason)
{
    record(60, 8);
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    QSignalSpy failed(&saves_, &SaveJobs::failed);
    saves_.start(saves_.snapshot(), AudioFormat::Mp3, dir_.path(), QStringLiteral("Slow.mp3"));
    for (std::size_t i = 0; i < SaveJobs::MostWaiting; ++i)
        saves_.start(saves_.snapshot(), AudioFormat::Wav, dir_.path(), QStringLiteral("Waits %1.wav").arg(i));
    saves_.start(saves_.snapshot(), AudioFormat::Wav, dir_.path(), QStringLiteral("Refused.wav"));
    const QString refusedCall = saveTo(saves_, path(QStringLiteral("Called.wav")));

    EXPECT_TRUE(refusedCall.startsWith(QStringLiteral("error: \"%1\" could not be saved: ")
                                           .arg(path(QStringLiteral("Called.wav")))))
        << refusedCall.toStdString();
    EXPECT_TRUE(refusedCall.contains(QStringLiteral("waiting"))) << refusedCall.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() + failed.count() == qsizetype(SaveJobs::MostWaiting) + 2; },
                                60000));
    EXPECT_EQ(saved.count(), qsizetype(SaveJobs::MostWaiting) + 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), path(QStringLiteral("Refused.wav")));
    EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("waiting"))) << failed[0][1].toString().toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Refused.wav"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Called.wav"))));
    // In its turn: after the saves asked for before it.
    EXPECT_EQ(saved.last()[0].toString(), path(QStringLiteral("Waits %1.wav").arg(SaveJobs::MostWaiting - 1)));
}

// A save whose disk takes nothing does not hold the program's end: it is given up once its disk has taken
// nothing for the stall limit, its caller told by name, and so is the one waiting behind it.
TEST_F(SaveJobsTest, TheEndDoesNotWaitForeverOnASaveWhoseDiskHasStalled)
{
    record(5, 9);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("hung")));
    const QString hung = path(QStringLiteral("hung/Hung.wav"));
    const QString behind = path(QStringLiteral("Behind.wav"));
    std::optional<QString> hungAnswer;
    std::optional<QString> behindAnswer;
    StalledDisk::stall(path(QStringLiteral("hung")).toStdString());
    {
        SaveJobs saves(ring_, [] { return false; });
        saves.saveTo(hung, [&](const QString &, const QString &error) { hungAnswer = error; });
        saves.saveTo(behind, [&](const QString &, const QString &error) { behindAnswer = error; });
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return StalledDisk::waiting() == 1; }, 30000)) << "the save never wrote";
    SaveJobs::finishSaves();
    ASSERT_TRUE(hungAnswer.has_value());
    EXPECT_TRUE(hungAnswer->startsWith(u'"' + hung + u'"')) << hungAnswer->toStdString();
    ASSERT_TRUE(behindAnswer.has_value());
    EXPECT_TRUE(behindAnswer->startsWith(u'"' + behind + u'"')) << behindAnswer->toStdString();
    EXPECT_FALSE(QFile::exists(behind));
    // The disk answers again: the save left to its thread ends there on its own.
    StalledDisk::resume();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(hung); }, 30000));
    SaveJobs::finishSaves(); // and its end is told to no one
}

TEST_F(SaveJobsTest, TheDefaultFolderChosenIsKeptAsNoChoice)
{
    EXPECT_EQ(saves_.folder(), "");
    EXPECT_EQ(saves_.saveFolder(), SaveJobs::defaultFolder());
    // So that the settings, which keep only what differs from the default, keep nothing.
    saves_.setFolder(SaveJobs::defaultFolder() + u'/');
    EXPECT_EQ(saves_.folder(), "");
    saves_.setFolder(dir_.path());
    EXPECT_EQ(saves_.folder(), dir_.path());
    EXPECT_EQ(saves_.saveFolder(), dir_.path());
}

TEST_F(SaveJobsTest, ADraggedFileLetGoIsAbandonedOrRemovedAndItsFolderGoesAtTheEnd)
{
    // Two minutes: a WAV written in hundreds of pieces, so that letting it go at once finds it being written.
    record(120, 4);
    QString folder;
    {
        SaveJobs saves(ring_, [] { return false; });
        const QString first = saves.startDragFile(saves.snapshot()).get();
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(decode(first.toStdString()).samples.size(), ring_.snapshot().size());
        folder = QFileInfo(first).absolutePath();

        // The next drag lets the first file go, and is let go itself while its file is written.
        const std::shared_future<QString> second = saves.startDragFile(saves.snapshot());
        saves.letDragFileGo();
        EXPECT_EQ(second.get(), "") << "written though let go";
        EXPECT_TRUE(QTest::qWaitFor([&] { return entries(folder).isEmpty(); }, 5000))
            << "a file let go stays: " << entries(folder).join(u'|').toStdString();
    }
    SaveJobs::finishSaves();
    EXPECT_FALSE(QDir(folder).exists()) << "the dragged files' folder stays";
}

TEST_F(SaveJobsTest, SavesOutliveTheirOwnerAndTheirCallersAreToldAtTheEnd)
{
    record(30, 5);
    const QString file = path(QStringLiteral("Late.mp3"));
    std::optional<QString> answer;
    {
        SaveJobs saves(ring_, [] { return false; });
        saves.saveTo(file, [&](const QString &written, const QString &error) { answer = written + error; });
    }
    EXPECT_FALSE(answer) << "told before the event loop ran";
    SaveJobs::finishSaves();
    EXPECT_EQ(answer, file);
    const Decoded decoded = decode(file.toStdString());
    EXPECT_NEAR(double(decoded.samples.size()) / 2, 30.0 * Rate, 1152) << "the file is not whole";
}

} // namespace

int main(int argc, char *argv[])
{
    // No widgets: the saves need only the application's event loop.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
