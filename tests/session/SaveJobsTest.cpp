// The saves without a window: encoded on threads of their own, told on the application's thread in the order
// they were started, held while the session is busy, and outliving their owner; files read back with libsndfile.
#include "SaveJobs.h"
#include "SegmentRing.h"
#include "Signal.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>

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

TEST_F(SaveJobsTest, SavesAreToldInTheOrderTheyStartedWhateverOrderTheyEnd)
{
    record(60, 1);
    QSignalSpy saved(&saves_, &SaveJobs::saved);
    saves_.start(saves_.snapshot(), AudioFormat::Mp3, dir_.path(), QStringLiteral("Slow.mp3"));
    saves_.start(saves_.snapshot(), AudioFormat::Wav, dir_.path(), QStringLiteral("Quick.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path(QStringLiteral("Quick.wav"))); }, 30000));
    QTest::qWait(100); // its end has reached the event loop
    ASSERT_FALSE(QFile::exists(path(QStringLiteral("Slow.mp3")))) << "the MP3 ended first: nothing to tell by";
    EXPECT_EQ(saved.count(), 0) << "the WAV was told before the MP3 started before it";

    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 60000));
    EXPECT_EQ(saved[0][0].toString(), path(QStringLiteral("Slow.mp3")));
    EXPECT_EQ(saved[1][0].toString(), path(QStringLiteral("Quick.wav")));
    EXPECT_TRUE(decode(path(QStringLiteral("Quick.wav")).toStdString()).samples == ring_.snapshot());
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
    EXPECT_EQ(saveTo(saves_, path(QStringLiteral("plain/Take.wav"))),
              QStringLiteral("error: ") + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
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
