// Keeping the moment: the real window saves what it holds while a private
// sound server feeds it, and the files are read back with libsndfile.
#include "AudioWindowTest.h"
#include "SessionTestAccess.h"
#include "FileSizeLimit.h"
#include "Main.h"
#include "MomentMenu.h"
#include "RecordOnSoundDialog.h"
#include "SoundFile.h"
#include "StatusNotice.h"
#include "XDisplay.h"

#include <gtest/gtest.h>


#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace ruvo::test;

Decoded decode(const QString &path)
{
    return ruvo::test::decode(path.toStdString());
}

// The audible part of a recording, for comparing a file with what was heard.
Samples audible(const Samples &recording)
{
    const auto span = audibleSpan(recording);
    return span ? Samples(recording.begin() + long(span->begin * 2), recording.begin() + long(span->end * 2)) : Samples();
}

// Takes the addresses that the window hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

// Every thread of this program held on one processor, a hundred busy loops ahead of them there: work that takes
// the processor for milliseconds takes seconds, however fast or idle the machine. A thread started meanwhile (a
// save's) is held with them; at the scope's end every thread has the processors it had.
class ProcessorStarved {
public:
    ProcessorStarved()
    {
        EXPECT_EQ(::sched_getaffinity(0, sizeof had_, &had_), 0);
        int processor = 0;
        while (!CPU_ISSET(processor, &had_))
            ++processor;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        holdEveryThread(one);
        loops_.emplace("for i in $(seq 100); do (while :; do :; done) & done; wait"); // on that processor too
    }
    ~ProcessorStarved()
    {
        loops_.reset();
        holdEveryThread(had_);
    }
    ProcessorStarved(const ProcessorStarved &) = delete;
    ProcessorStarved &operator=(const ProcessorStarved &) = delete;

private:
    static void holdEveryThread(const cpu_set_t &processors)
    {
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
            ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof processors, &processors);
    }

    cpu_set_t had_{};
    std::optional<BackgroundProcess> loops_;
};

class SaveTest : public AudioWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
        // The user's folders lie in the test's directory; a session bus that is not there, so no file manager
        // answers (with none named, the bus library would start one).
        qputenv("HOME", dir_.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.filePath(QStringLiteral("no-bus")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        QDir().mkpath(dir_.filePath(QStringLiteral("home")));
    }

    void TearDown() override
    {
        AudioWindowTest::TearDown();
        if (mounted_) {
            EXPECT_EQ(::umount2(mounted_->toLocal8Bit().constData(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }

    QString musicFolder() const { return dir_.filePath(QStringLiteral("home/Music/Ruvo")); }

    // A saved file as other programs hear it.
    Samples decodeByOthers(const QString &file) const
    {
        return ruvo::test::decodeByOthers(file.toStdString(), QFileInfo(file).suffix().toStdString(), path("decoded.raw"));
    }

    // Every entry of `folder`, hidden ones too, by name.
    static QStringList entries(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    // Waits until `folder` holds `count` files and no temporary one (the saves
    // have ended), at most half a minute; gives everything in it.
    static QStringList waitForFiles(const QString &folder, int count)
    {
        auto ended = [&] {
            const QStringList names = entries(folder);
            return names.size() >= count && !names.join(u'|').contains(u".part");
        };
        for (int waited = 0; waited < 30000 && !ended(); waited += 20)
            QTest::qWait(20);
        QTest::qWait(100); // and nothing more comes
        return entries(folder);
    }

    // The window tells of a save within its next look at the saves.
    static bool waitForNotice(TMainForm *form)
    {
        for (int waited = 0; waited < 2000 && !form->SaveNotice->isVisible(); waited += 20)
            QTest::qWait(20);
        return form->SaveNotice->isVisible();
    }

    // Records `seconds` of a known signal and stops; the replay's sound.
    Samples recordAndStop(TMainForm *form, int seconds)
    {
        player_ = feed(makeSignal(rate * (seconds + 3), 21));
        clickAndSettle(form, form->StartBtn);
        QTest::qWait(seconds * 1000);
        return recordOutput([&] { clickAndSettle(form, form->StopBtn); });
    }

    static bool onXDisplay() { return QGuiApplication::platformName() == u"xcb"; }

    // Presses Ctrl+S (with Shift: Save As) on the keyboard, through the X
    // display as a user does where there is one.
    static void pressSave(TMainForm *form, bool as = false)
    {
        if (!onXDisplay()) {
            QTest::keyClick(form, Qt::Key_S, as ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
            return;
        }
        keyThroughTheDisplay(form->winId(), as ? 'S' : 's',
                             uint16_t(XCB_MOD_MASK_CONTROL | (as ? XCB_MOD_MASK_SHIFT : 0)));
    }

    TMainForm *openActive()
    {
        TMainForm *form = open();
        if (onWayland()) {
            // A compositor with no keyboard, as a headless one is, focuses no window: the window is told it has
            // the focus, as a desktop's compositor tells it when the user clicks it.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
            QApplication::setActiveWindow(form);
        } else {
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        }
        return form;
    }

    // A small file system of its own over `folder`, for this test only; why it could not be had, else "".
    std::string mountSmallDisk(const QString &folder, bool readOnly, const char *options = "size=64k")
    {
        if (::geteuid() != 0)
            return "mounting a small file system needs root";
        QDir().mkpath(folder);
        if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                    options)
            != 0)
            return std::string("mounting a small file system was refused: ") + std::strerror(errno);
        mounted_ = folder;
        return "";
    }

    // Saves what the window holds to `file` as `ruvo --save` does; the path written, or why not.
    static QString saveTo(TMainForm *form, const QString &file)
    {
        std::optional<QString> answer;
        form->Saves->saveTo(file, [&](const QString &path, const QString &error) {
            answer = error.isEmpty() ? path : QStringLiteral("error: ") + error;
        });
        for (int waited = 0; waited < 30000 && !answer; waited += 20)
            QTest::qWait(20);
        return answer.value_or(QStringLiteral("error: no answer"));
    }

    std::unique_ptr<BackgroundProcess> player_;
    std::optional<QString> mounted_;
};

const QRegularExpression momentName(QStringLiteral("^Ruvo \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.(flac|wav)$"));

class LosslessSave : public SaveTest, public testing::WithParamInterface<const char *> {};

TEST_P(LosslessSave, AfterAStopHoldsWhatTheReplayPlayedSampleForSample)
{
    const QString format = QString::fromLatin1(GetParam());
    if (format != u"flac")
        writeSettings("[Ruvo]\r\nSaveFormat=" + format.toLatin1() + "\r\n");
    TMainForm *form = openActive();
    const Samples heard = audible(recordAndStop(form, 4));
    ASSERT_GT(heard.size(), rate * 2 * 3) << "the replay was not heard";

    pressSave(form);
    const QStringList saved = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(momentName.match(saved[0]).hasMatch()) << saved[0].toStdString();
    EXPECT_TRUE(saved[0].endsWith(u'.' + format));
    const Decoded file = decode(QDir(musicFolder()).filePath(saved[0]));
    EXPECT_EQ(file.rate, 44100);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.samples.size(), heard.size()) << "the file is not as long as the replay";
    EXPECT_TRUE(audible(file.samples) == heard) << "the file is not what the replay played";
    EXPECT_TRUE(waitForNotice(form));
    EXPECT_TRUE(form->SaveNotice->text().contains(QStringLiteral("~/Music/Ruvo")))
        << form->SaveNotice->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessSave, testing::Values("flac", "wav"));

TEST_F(SaveTest, SaveWhileRecordingKeepsTheRecordingUnbroken)
{
    const Samples signal = makeSignal(rate * 20, 22);
    const auto player = feed(signal);
    TMainForm *form = openActive();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(11500);
    pressSave(form);
    const QStringList saved = waitForFiles(musicFolder(), 1);
    QTest::qWait(2500);
    const Samples heard = audible(recordOutput([&] { clickAndSettle(form, form->StopBtn); }));

    // The replay: nothing lost or doubled at the moment of the save.
    const Samples ring = audible(form->Session->ring().snapshot());
    ASSERT_GT(ring.size(), rate * 2 * 9);
    EXPECT_TRUE(heard == ring) << "the replay is not the ring";
    const auto at = findFrames(signal, ring, 0, 64);
    ASSERT_TRUE(at) << "the ring does not hold the input";
    EXPECT_EQ(matchingFrames(ring, 0, signal, *at), ring.size() / 2) << "the recording broke";

    // The file: the ten seconds before the key press, unbroken, its end heard in the replay too.
    ASSERT_EQ(saved.size(), 1);
    const Samples file = audible(decode(QDir(musicFolder()).filePath(saved[0])).samples);
    ASSERT_GT(file.size(), rate * 2 * 9);
    const auto fileAt = findFrames(signal, file, 0, 64);
    ASSERT_TRUE(fileAt) << "the file does not hold the input";
    EXPECT_EQ(matchingFrames(file, 0, signal, *fileAt), file.size() / 2) << "the file is not unbroken";
    EXPECT_LT(*fileAt, *at + file.size() / 2) << "the file and the replay do not overlap";
}

TEST_F(SaveTest, SavePressedDuringAReplayIsCarriedOutAfterIt)
{
    if (!onXDisplay())
        GTEST_SKIP() << "needs key presses through an X display";
    TMainForm *form = openActive();
    player_ = feed(makeSignal(rate * 8, 23));
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(4000);
    bool pressed = false;
    QStringList duringReplay{QStringLiteral("<not looked>")};
    QTimer::singleShot(1000, [&] {
        pressSave(form);
        pressed = true;
    });
    QTimer::singleShot(2500, [&] { duringReplay = entries(musicFolder()); });
    const Samples heard = audible(recordOutput([&] { clickAndSettle(form, form->StopBtn); }));
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(duringReplay.isEmpty()) << "saved during the replay";
    const QStringList saved = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(saved.size(), 1) << "the save was not carried out after the replay";
    EXPECT_TRUE(audible(decode(QDir(musicFolder()).filePath(saved[0])).samples) == heard);
}

TEST_F(SaveTest, NothingRecordedYetSaysSoAndWritesNothing)
{
    TMainForm *form = openActive();
    pressSave(form);
    QTest::qWait(300);
    EXPECT_TRUE(form->SaveNotice->isVisible());
    EXPECT_EQ(form->SaveNotice->text(), "Nothing recorded yet");
    EXPECT_FALSE(QDir(musicFolder()).exists()) << "a folder or file was made";
    EXPECT_FALSE(form->StatusPanel0->isVisible()) << "the notice stands in the panels' place";
}

TEST_F(SaveTest, TakenNamesAreNumbered)
{
    TMainForm *form = openActive();
    recordAndStop(form, 2);
    // Three saves within one second share a name.
    while (QTime::currentTime().msec() > 300)
        QTest::qWait(5);
    for (int i = 0; i < 3; ++i)
        form->SaveMenu->trigger();
    const QStringList saved = waitForFiles(musicFolder(), 3);
    ASSERT_EQ(saved.size(), 3);
    const QString first = *std::ranges::min_element(saved, {}, &QString::size);
    const QString stem = first.chopped(5);
    QStringList expected{stem + ".flac", stem + " (2).flac", stem + " (3).flac"};
    expected.sort();
    EXPECT_EQ(saved.join(u'|').toStdString(), expected.join(u'|').toStdString());
    const Samples audio = decode(QDir(musicFolder()).filePath(first)).samples;
    EXPECT_FALSE(audio.empty());
    for (const QString &name : saved)
        EXPECT_TRUE(decode(QDir(musicFolder()).filePath(name)).samples == audio) << name.toStdString();
}

TEST_F(SaveTest, ASaveThatTakesLongShowsItsProgress)
{
    writeSettings("[Ruvo]\r\nSaveFormat=mp3\r\n");
    TMainForm *form = openActive();
    recordAndStop(form, 4);
    QString progress;
    const QRegularExpression saved(QStringLiteral("\\.mp3$"));
    {
        const ProcessorStarved starved; // the encoder's few milliseconds last seconds
        form->SaveMenu->trigger();
        for (int poll = 0; poll < 3000 && progress.isEmpty() && entries(musicFolder()).filter(saved).isEmpty(); ++poll) {
            if (form->SaveNotice->isVisible() && form->SaveNotice->text().startsWith(u"Saving"))
                progress = form->SaveNotice->text();
            QTest::qWait(20);
        }
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Saving… \\d{1,3}%$")).match(progress).hasMatch())
        << "no progress shown: \"" << progress.toStdString() << '"';
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->SaveNotice->text().startsWith(u"Saved to"); }, 20000))
        << form->SaveNotice->text().toStdString();
}

struct LossyCase {
    const char *filter;
    const char *suffix;
    int rate;
    std::size_t codecFrame;
};

class LossySaveAs : public SaveTest, public testing::WithParamInterface<LossyCase> {};

TEST_P(LossySaveAs, DecodesToTheReplaysLengthAndIsWhatSaveUsesFromThenOn)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the file dialog's helper threads inside Qt are not instrumented";
#endif
    const LossyCase c = GetParam();
    TMainForm *form = openActive();
    const Samples heard = audible(recordAndStop(form, 3));
    const QString chosen = dir_.filePath(QStringLiteral("Takes"));
    QDir().mkpath(chosen);
    const auto answer = answerDialogs([&](QWidget *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            files->selectNameFilter(QString::fromLatin1(c.filter));
            files->selectFile(QDir(chosen).filePath(QStringLiteral("Evening")));
            QMetaObject::invokeMethod(files, "accept");
        }
    });
    pressSave(form, true);
    const QStringList saved = waitForFiles(chosen, 1);
    ASSERT_EQ(saved.join(u'|').toStdString(), std::string("Evening.") + c.suffix);
    const Decoded file = decode(QDir(chosen).filePath(saved[0]));
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, c.rate);
    EXPECT_FALSE(heard.empty()) << "nothing was replayed";
    EXPECT_NEAR(double(file.samples.size() / 2), double(ringAudio(form).size() / 2) * c.rate / 44100,
                double(c.codecFrame));

    // Save goes on in the folder and format chosen; both are kept in the settings.
    form->SaveMenu->trigger();
    EXPECT_EQ(waitForFiles(chosen, 2).size(), 2);
    EXPECT_FALSE(QDir(musicFolder()).exists());
    close();
    const QByteArray settings = settingsBytes();
    EXPECT_TRUE(settings.contains("SaveFolder=" + chosen.toLocal8Bit() + "\r\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("SaveFormat=" + QByteArray(c.suffix) + "\r\n")) << settings.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, LossySaveAs,
                         testing::Values(LossyCase{"Ogg Opus (*.opus)", "opus", 48000, 960},
                                         LossyCase{"MP3 (*.mp3)", "mp3", 44100, 1152}),
                         [](const auto &info) { return std::string(info.param.suffix); });

// Save As opens over the window wherever that stands, not where the toolkit left the last one.
TEST_F(SaveTest, SaveAsOpensCentredOnTheWindow)
{
    if (!onXDisplay())
        GTEST_SKIP() << "only where a program places its windows";
    TMainForm *form = openActive();
    recordAndStop(form, 1);
    const QRect screen = form->screen()->availableGeometry();
    std::optional<QPoint> firstOffset;
    // Places where the dialog, centred on the window, fits on the screen.
    for (const QPoint place : {screen.center() - QPoint(150, 100), screen.center() + QPoint(100, 80)}) {
        form->move(place);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().topLeft() == place; }));
        std::optional<QPoint> offset;
        const auto answer = answerDialogs([&](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog); files && !offset) {
                offset = files->frameGeometry().center() - form->frameGeometry().center();
                files->reject();
            }
        });
        form->SaveAsMenu->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return offset.has_value(); }));
        // Off by the frame the toolkit allows for where no window manager tells it, the same at each place.
        EXPECT_LE(offset->manhattanLength(), 55) << offset->x() << "," << offset->y();
        EXPECT_EQ(*offset, firstOffset.value_or(*offset));
        firstOffset = offset;
        QTest::qWait(50); // the dialog deletes itself
    }
}

// How a tone sounds: its level and pitch, a second in from either end.
struct Tone {
    double levelDb;
    double hz;
};

Tone measureTone(const Samples &audio)
{
    const auto span = audibleSpan(audio);
    if (!span || span->frames() < 3 * rate)
        return {0, 0};
    const std::size_t from = span->begin + rate;
    const std::size_t to = span->end - rate;
    return {levelDb(audio, from, to), toneFrequency(audio, from, to)};
}

TEST_F(SaveTest, EveryFormatSoundsAsTheWavDoes)
{
    TMainForm *form = openActive();
    // 440 Hz with its peaks at −20 dB of full scale: −23 dB RMS.
    player_ = feed(makeTone(rate * 10, 440, 0.1), "tone.raw");
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(5000);
    const QDir folder(dir_.filePath(QStringLiteral("Takes")));
    ASSERT_TRUE(QDir().mkpath(folder.path())); // a save makes no folder it is not asked to
    std::map<QString, Tone> heard;
    for (const char *suffix : {"wav", "flac", "opus", "mp3"}) {
        const QString file = folder.filePath(QStringLiteral("Tone.") + QLatin1String(suffix));
        ASSERT_EQ(saveTo(form, file), file);
        heard[QLatin1String(suffix)] = measureTone(decodeByOthers(file));
    }
    const Tone wav = heard[QStringLiteral("wav")];
    EXPECT_NEAR(wav.levelDb, -23.0, 0.5);
    EXPECT_NEAR(wav.hz, 440, 1);
    for (const auto &[suffix, tone] : heard) {
        EXPECT_NEAR(tone.levelDb, wav.levelDb, 1) << suffix.toStdString() << " is not as loud as the WAV";
        EXPECT_NEAR(tone.hz, wav.hz, 1) << suffix.toStdString() << " is not the WAV's tone";
    }
}

// The cue points of a WAV file, read by Python's own parsing of its chunks: each one's sample offset.
std::vector<long> cuePoints(const QString &file)
{
    const std::string script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 12
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    if kind == b'cue ':
        count = struct.unpack('<I', data[at + 8:at + 12])[0]
        for k in range(count):
            print(struct.unpack('<I', data[at + 12 + 24 * k + 20:at + 12 + 24 * k + 24])[0])
    at += 8 + size + (size & 1)
)";
    std::istringstream lines(runCommand("python3 -c \"" + script + "\" '" + file.toStdString() + "'").output);
    std::vector<long> offsets;
    for (long offset = 0; lines >> offset;)
        offsets.push_back(offset);
    return offsets;
}

// Where in `signal` the newest audio `form` holds ends: the present moment as a mark takes it.
std::optional<std::size_t> presentIn(const Samples &signal, TMainForm *form)
{
    const Samples held = form->Session->ring().snapshot();
    if (held.size() < 64 * 2)
        return std::nullopt;
    const auto newest = findFrames(signal, Samples(held.end() - 64 * 2, held.end()), 0, 64);
    return newest ? std::optional(*newest + 64) : std::nullopt;
}

// The marks a file carries, in frames from its first: a WAV's cue points, else the points of the label file beside it.
std::vector<long> marksOf(const QString &file)
{
    if (file.endsWith(u".wav"))
        return cuePoints(file);
    std::vector<long> marks;
    std::ifstream labels(ruvo::labelFile(file.toStdString()));
    EXPECT_TRUE(labels) << "no label file beside " << file.toStdString();
    for (std::string line; std::getline(labels, line);) {
        std::istringstream fields(line); // "start\tend\tlabel"
        double start = -1, end = -1;
        fields >> start >> end;
        EXPECT_EQ(start, end) << "a mark is a point: " << line;
        marks.push_back(std::lround(start * rate));
    }
    return marks;
}

TEST_F(SaveTest, AMarkMadeWhileRecordingIsACuePointOfASavedWavAndALabelBesideAFlac)
{
    TMainForm *form = openActive();
    const Samples signal = makeSignal(rate * 12, 23);
    player_ = feed(signal, "marked.raw");
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(2500);
    // The present moment in the signal, just before and just after the mark: a block of capture may come between.
    const auto before = presentIn(signal, form);
    form->Moments->MarkMenu->trigger();
    const auto after = presentIn(signal, form);
    ASSERT_TRUE(before && after) << "the ring does not hold the signal";
    QTest::qWait(500);
    if (onXDisplay()) // a second one from the keyboard
        keyThroughTheDisplay(form->winId(), 'm', uint16_t(XCB_MOD_MASK_CONTROL));
    else
        QTest::keyClick(form, Qt::Key_M, Qt::ControlModifier);
    QTest::qWait(1000);

    const QDir folder(dir_.filePath(QStringLiteral("Marked")));
    ASSERT_TRUE(QDir().mkpath(folder.path())); // a save makes no folder it is not asked to
    const QString wav = folder.filePath(QStringLiteral("Marked.wav")), flac = folder.filePath(QStringLiteral("Marked.flac"));
    ASSERT_EQ(saveTo(form, wav), wav);
    ASSERT_EQ(saveTo(form, flac), flac);
    EXPECT_FALSE(QFileInfo::exists(ruvo::labelFile(wav.toStdString()).c_str())) << "a WAV carries its marks itself";
    // Each file's first sample in the signal, so that a mark is judged by the audio around it.
    for (const QString &file : {wav, flac}) {
        SCOPED_TRACE(file.toStdString());
        const Samples audio = decodeByOthers(file);
        const auto span = audibleSpan(audio);
        ASSERT_TRUE(span);
        const auto at = findFrames(signal, Samples(audio.begin() + long(span->begin * 2), audio.begin() + long(span->begin * 2) + 128), 0, 64);
        ASSERT_TRUE(at) << "the file is not the signal";
        const long first = long(*at) - long(span->begin);
        const std::vector<long> marks = marksOf(file);
        ASSERT_EQ(marks.size(), 2u) << "the marks made by the menu and by Ctrl+M";
        EXPECT_GE(marks[0], long(*before) - first) << "the mark is not where it was made";
        EXPECT_LE(marks[0], long(*after) - first) << "the mark is not where it was made";
        EXPECT_GT(marks[1], marks[0] + rate / 4);
    }
}

// Recording to a file, a mark made meanwhile goes with the file: a cue point in a WAV, a label beside a FLAC.
TEST_F(SaveTest, AMarkMadeWhileRecordingToAFileGoesWithTheFile)
{
    writeSettings("[Ruvo]\r\nLength=3\r\n");
    const Samples signal = makeSignal(rate * 30, 37);
    player_ = feed(signal, "marked.raw");
    TMainForm *form = openActive();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(3500);
    int files = 0;
    for (const ruvo::AudioFormat format : {ruvo::AudioFormat::Wav, ruvo::AudioFormat::Flac}) {
        SCOPED_TRACE(ruvo::formatSuffix(format));
        form->Saves->setFormat(format);
        form->RecordToFileMenu->trigger();
        QTest::qWait(1500);
        const auto before = presentIn(signal, form);
        form->Moments->MarkMenu->trigger();
        const auto after = presentIn(signal, form);
        ASSERT_TRUE(before && after) << "the ring does not hold the signal";
        QTest::qWait(1000);
        form->RecordToFileMenu->trigger();
        files += format == ruvo::AudioFormat::Wav ? 1 : 2; // a FLAC with its label file
        const QStringList names = waitForFiles(musicFolder(), files);
        const auto name = std::find_if(names.begin(), names.end(), [&](const QString &n) {
            return n.endsWith(u'.' + QString::fromLatin1(ruvo::formatSuffix(format)));
        });
        ASSERT_NE(name, names.end()) << names.join(u' ').toStdString();
        const QString file = QDir(musicFolder()).filePath(*name);
        const Samples audio = decode(file).samples;
        const auto first = findFrames(signal, audio, 0, 64);
        ASSERT_TRUE(first) << "the file is not the signal";
        // The last one: a file begins with what the ring holds, and with the marks in it.
        const std::vector<long> marks = marksOf(file);
        ASSERT_FALSE(marks.empty());
        EXPECT_GE(marks.back(), long(*before) - long(*first)) << "the mark is not where it was made";
        EXPECT_LE(marks.back(), long(*after) - long(*first)) << "the mark is not where it was made";
    }
}

class SaveCutShort : public SaveTest, public testing::WithParamInterface<const char *> {};

// A disk that fills within the file's last bytes, which compressed formats write as the file closes.
TEST_P(SaveCutShort, AtTheEndShowsTheSystemsReasonAndLeavesNothing)
{
    writeSettings("[Ruvo]\r\nSaveFormat=" + QByteArray(GetParam()) + "\r\n");
    TMainForm *form = openActive();
    recordAndStop(form, 2);
    form->SaveMenu->trigger();
    const QStringList whole = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(whole.size(), 1);
    const qint64 size = QFileInfo(QDir(musicFolder()).filePath(whole[0])).size();

    QString shown;
    const auto answer = answerDialogs([&](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            shown = box->text();
            box->accept();
        }
    });
    {
        // The same ring again, on a disk one byte short of it.
        const FileSizeLimit limit(rlim_t(size - 1));
        form->SaveMenu->trigger();
        for (int waited = 0; waited < 30000 && shown.isEmpty(); waited += 20)
            QTest::qWait(20);
    }
    EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << shown.toStdString();
    EXPECT_EQ(entries(musicFolder()).join(u'|').toStdString(), whole.join(u'|').toStdString())
        << "a file cut short was left";
    EXPECT_FALSE(form->SaveNotice->isVisible() && form->SaveNotice->text().startsWith(u"Saved"))
        << form->SaveNotice->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveCutShort, testing::Values("flac", "wav", "opus", "mp3"),
                         [](const auto &info) { return std::string(info.param); });

// A box about a failed save waits for the user; a caller outside, saving meanwhile, does not wait for it.
TEST_F(SaveTest, AnErrorBoxLeftOpenHoldsBackNoOtherSavesAnswer)
{
    const QString plain = dir_.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QFile(plain).open(QIODevice::WriteOnly));
    writeSettings("[Ruvo]\r\nSaveFolder=" + plain.toLocal8Bit() + "\r\nSaveFormat=wav\r\n");
    TMainForm *form = openActive();
    // Two seconds in the ring, put there at once.
    const Samples audio = makeSignal(rate * 2, 26);
    ruvo::SessionTestAccess::ring(*form->Session).append(audio.data(), audio.size() * sizeof(audio[0]));
    const QString kept = dir_.filePath(QStringLiteral("Kept.wav"));
    std::optional<QString> answer;
    bool boxUpWhenAnswered = false;
    QElapsedTimer boxShown;
    const auto user = answerDialogs([&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return;
        if (!boxShown.isValid()) {
            boxShown.start();
            form->Saves->saveTo(kept, [&](const QString &path, const QString &error) {
                answer = error.isEmpty() ? path : QStringLiteral("error: ") + error;
                boxUpWhenAnswered = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            });
        }
        // The user comes back a while later.
        if (answer || boxShown.elapsed() > 5000)
            box->accept();
    });
    form->SaveMenu->trigger();
    for (int waited = 0; waited < 20000 && !answer; waited += 20)
        QTest::qWait(20);
    EXPECT_TRUE(boxShown.isValid()) << "no error box";
    EXPECT_EQ(answer, kept);
    EXPECT_TRUE(boxUpWhenAnswered) << "the answer waited for the user to close the box";
}

struct DiskFault {
    const char *name;
    bool readOnly;
    int error;
};

class SaveFault : public SaveTest, public testing::WithParamInterface<DiskFault> {};

TEST_P(SaveFault, ShowsTheSystemsReasonLeavesNothingAndRecordingGoesOn)
{
    const DiskFault fault = GetParam();
    const QString place = dir_.filePath(QStringLiteral("small"));
    if (const std::string why = mountSmallDisk(place, fault.readOnly); !why.empty())
        GTEST_SKIP() << why;
    writeSettings("[Ruvo]\r\nSaveFolder=" + place.toLocal8Bit() + "\r\nSaveFormat=wav\r\n");
    TMainForm *form = openActive();
    player_ = feed(makeSignal(rate * 8, 24));
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(2000);

    QString shown;
    const auto answer = answerDialogs([&](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            shown = box->text();
            box->accept();
        }
    });
    pressSave(form);
    for (int waited = 0; waited < 5000 && shown.isEmpty(); waited += 20)
        QTest::qWait(20);
    EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(fault.error)))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(place)) << shown.toStdString();
    EXPECT_EQ(entries(place).join(u'|').toStdString(), "") << "something was left behind";
    EXPECT_EQ(form->StatusLabel->text(), "recording");
    const std::size_t before = form->Session->ring().snapshot().size();
    QTest::qWait(500);
    EXPECT_GT(form->Session->ring().snapshot().size(), before) << "recording stopped";
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFault,
                         testing::Values(DiskFault{"FullDisk", false, ENOSPC}, DiskFault{"ReadOnly", true, EROFS}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Dragged {
    QList<QUrl> urls;      // what the drag offered
    bool wholeWhenOffered; // and the file was there in full
    qint64 longestStallMs; // the longest the window's event loop stood still from the press on
};

// Drags the status label out and, as a drop target does, asks for the file
// at once, then lets go without dropping it.
Dragged dragOut(TMainForm *form, std::size_t expectedFrames)
{
    Dragged dragged{{}, false, 0};
    QElapsedTimer sinceTick;
    sinceTick.start();
    const Poller dropper([&] {
        dragged.longestStallMs = std::max(dragged.longestStallMs, sinceTick.restart());
        if (auto *drag = form->StatusLabel->findChild<QDrag *>(); drag && dragged.urls.isEmpty()) {
            dragged.urls = drag->mimeData()->urls();
            dragged.wholeWhenOffered = dragged.urls.size() == 1
                                       && decode(dragged.urls[0].toLocalFile()).samples.size() == expectedFrames * 2;
            QDrag::cancel();
        }
    });
    const QPoint from = form->StatusLabel->rect().center();
    QTest::mousePress(form->StatusLabel, Qt::LeftButton, {}, from);
    QTest::mouseMove(form->StatusLabel, from + QPoint(QApplication::startDragDistance() + 5, 0));
    for (int waited = 0; waited < 30000 && dragged.urls.isEmpty(); waited += 20)
        QTest::qWait(20);
    QTest::qWait(100); // the event loop's next ticks
    return dragged;
}

TEST_F(SaveTest, DragOffersAWavEqualToTheQuickSaveAndRemovesItWhenLetGo)
{
    if (!onXDisplay())
        GTEST_SKIP() << "needs a display that drags";
    TMainForm *form = openActive();
    recordAndStop(form, 2);
    form->SaveMenu->trigger();
    const QStringList saved = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(saved.size(), 1);
    const Samples quick = decode(QDir(musicFolder()).filePath(saved[0])).samples;

    const Dragged dragged = dragOut(form, quick.size() / 2);
    ASSERT_EQ(dragged.urls.size(), 1);
    ASSERT_TRUE(dragged.urls[0].isLocalFile());
    EXPECT_TRUE(dragged.urls[0].fileName().endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(dragged.wholeWhenOffered);
    const QString file = dragged.urls[0].toLocalFile();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(file); }, 60000)) << "a file dragged and let go stays";
    EXPECT_TRUE(entries(QFileInfo(file).absolutePath()).isEmpty());
}

// The drop asks for the file on the window's thread, which must not wait for an encoder meanwhile.
TEST_F(SaveTest, DraggingOutALongRingKeepsTheWindowRunningAndLeavesNoFileBehind)
{
    if (!onXDisplay())
        GTEST_SKIP() << "needs a display that drags";
    writeSettings("[Ruvo]\r\nSaveFormat=mp3\r\n");
    TMainForm *form = openActive();
    // Four minutes in the ring, put there at once.
    constexpr int seconds = 240;
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetLength{seconds}).ok());
    const Samples second = makeSignal(rate, 25);
    for (int i = 0; i < seconds; ++i)
        ruvo::SessionTestAccess::ring(*form->Session).append(second.data(), second.size() * 2);
    // How long the save takes here and now, as a measure of the machine.
    QElapsedTimer clock;
    clock.start();
    form->SaveMenu->trigger();
    ASSERT_EQ(waitForFiles(musicFolder(), 1).size(), 1);
    const qint64 saveMs = clock.elapsed();

    QStringList dragged;
    for (int drag = 0; drag < 2; ++drag) {
        const Dragged out = dragOut(form, std::size_t(seconds) * rate);
        ASSERT_EQ(out.urls.size(), 1);
        EXPECT_TRUE(out.wholeWhenOffered);
        // Waiting on the encoder, the window would stand still for the whole save at least.
        EXPECT_LT(out.longestStallMs, saveMs)
            << "the window stood still for " << out.longestStallMs << " ms; the save took " << saveMs << " ms";
        dragged.append(out.urls[0].toLocalFile());
    }
    // A file still being written as its drag is let go is removed once written: on a busy machine the 42 MB of
    // the second may take seconds more, so the bound is far from the normal case.
    const QString folder = QFileInfo(dragged[0]).absolutePath();
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries(folder).isEmpty(); }, 60000));
    EXPECT_EQ(entries(folder).join(u'|').toStdString(), "") << "dragged files stay behind";
}

TEST_F(SaveTest, ClickOnTheNoticeShowsTheFolderAndClosingDuringASaveFinishesIt)
{
    UrlRecorder opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    TMainForm *form = openActive();
    recordAndStop(form, 2);
    form->SaveMenu->trigger();
    ASSERT_EQ(waitForFiles(musicFolder(), 1).size(), 1);
    ASSERT_TRUE(waitForNotice(form));
    if (onXDisplay())
        clickThroughTheDisplay(form->SaveNotice);
    else
        QTest::mouseClick(form->SaveNotice, Qt::LeftButton);
    for (int waited = 0; waited < 3000 && opened.urls.isEmpty(); waited += 20)
        QTest::qWait(20);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(musicFolder())});

    // Closing right after a save: the file is there whole, nothing else is.
    form->SaveMenu->trigger();
    close();
    const QStringList saved = entries(musicFolder());
    ASSERT_EQ(saved.size(), 2) << saved.join(u' ').toStdString();
    for (const QString &name : saved)
        EXPECT_FALSE(decode(QDir(musicFolder()).filePath(name)).samples.empty()) << name.toStdString();
}

// File → Record to file: what the ring held, then the live input.
struct OnwardCase {
    const char *format;
    bool exact;         // lossless: compared sample for sample
    std::size_t frames; // else what the codec and the resampler may add or leave out, in frames at 44.1 kHz
};

class RecordToFile : public SaveTest, public testing::WithParamInterface<OnwardCase> {
protected:
    // Turns Record to file on and, after `seconds`, off again, the real window recording a known
    // signal; gives the ring as it was at the start and at the end, and the file's name.
    struct Recorded {
        Samples ringAtStart;
        Samples ringAtEnd;
        double onSeconds = 0;
        QString name;
        QString shownWhileWriting;
    };
    Recorded recordToFile(TMainForm *form, int ringSeconds, int seconds)
    {
        Recorded recorded;
        clickAndSettle(form, form->StartBtn);
        QTest::qWait(ringSeconds * 1000 + 1500); // the ring full
        EXPECT_TRUE(form->RecordToFileMenu->isEnabled()) << "not offered while recording";
        QElapsedTimer clock;
        recorded.ringAtStart = form->Session->ring().snapshot();
        form->RecordToFileMenu->trigger();
        clock.start();
        QTest::qWait(seconds * 1000);
        recorded.shownWhileWriting = form->SaveNotice->isVisible() ? form->SaveNotice->text() : QString();
        form->RecordToFileMenu->trigger();
        recorded.ringAtEnd = form->Session->ring().snapshot();
        recorded.onSeconds = double(clock.nsecsElapsed()) / 1e9;
        const QStringList files = waitForFiles(musicFolder(), 1);
        EXPECT_EQ(files.size(), 1) << files.join(u' ').toStdString();
        recorded.name = files.value(0);
        return recorded;
    }
};

const QRegularExpression onwardName(QStringLiteral("^Ruvo \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.(flac|wav|opus|mp3)$"));

TEST_P(RecordToFile, HoldsWhatTheRingHeldThenTheLiveInputWithoutAGapOrARepeat)
{
    const OnwardCase c = GetParam();
    writeSettings("[Ruvo]\r\nLength=4\r\nSaveFormat=" + QByteArray(c.format) + "\r\n");
    const Samples signal = makeSignal(rate * 40, 31);
    player_ = feed(signal);
    TMainForm *form = openActive();
    EXPECT_FALSE(form->RecordToFileMenu->isEnabled()) << "offered while not recording";
    const Recorded recorded = recordToFile(form, 4, 4);
    ASSERT_TRUE(onwardName.match(recorded.name).hasMatch()) << recorded.name.toStdString();
    EXPECT_TRUE(recorded.shownWhileWriting.startsWith(QStringLiteral("Recording to file 0:0")))
        << recorded.shownWhileWriting.toStdString();
    EXPECT_TRUE(recorded.shownWhileWriting.endsWith(recorded.name)) << recorded.shownWhileWriting.toStdString();
    EXPECT_FALSE(form->RecordToFileMenu->isChecked());
    EXPECT_TRUE(waitForNotice(form));
    EXPECT_TRUE(form->SaveNotice->text().startsWith(QStringLiteral("Saved to"))) << form->SaveNotice->text().toStdString();

    const QString file = QDir(musicFolder()).filePath(recorded.name);
    const std::size_t ringFrames = recorded.ringAtStart.size() / 2;
    ASSERT_GT(ringFrames, rate * 3) << "the ring held too little";
    const double expectedFrames = double(ringFrames) + recorded.onSeconds * rate;
    if (c.exact) {
        const Samples got = decode(file).samples;
        const std::size_t frames = got.size() / 2;
        // It begins with what the ring held as it was turned on, which capture may have moved on by a block
        // since the test looked.
        const auto startAt = findFrames(recorded.ringAtStart, got, 0, 64);
        ASSERT_TRUE(startAt) << "the file does not begin with what the ring held";
        EXPECT_LT(*startAt, rate / 10) << "the file begins later than the ring did";
        ASSERT_GE(frames + *startAt, ringFrames);
        EXPECT_TRUE(std::equal(recorded.ringAtStart.begin() + std::ptrdiff_t(*startAt * 2), recorded.ringAtStart.end(),
                               got.begin()))
            << "the file does not go on with what the ring held";
        const auto at = findFrames(signal, got, 0, 64);
        ASSERT_TRUE(at) << "the file does not hold the input";
        EXPECT_EQ(matchingFrames(got, 0, signal, *at), frames) << "a gap or a repeated sample in the file";
        // It ends where the ring stood as it was turned off.
        const auto endAt = findFrames(recorded.ringAtEnd, got, frames - 64, 64);
        ASSERT_TRUE(endAt) << "the file's end is not in the ring";
        EXPECT_LT(recorded.ringAtEnd.size() / 2 - *endAt - 64, rate / 10) << "the file ends too early";
        EXPECT_NEAR(double(frames), expectedFrames, 0.25 * rate);
    } else {
        const Samples heard = decodeByOthers(file);
        ASSERT_FALSE(heard.empty()) << "the file does not play";
        EXPECT_NEAR(double(heard.size() / 2), expectedFrames, 0.25 * rate + double(c.frames));
        const double level = levelDb(signal, 0, rate * 4);
        EXPECT_NEAR(levelDb(heard, rate / 2, heard.size() / 2 - rate / 2), level, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordToFile,
                         testing::Values(OnwardCase{"wav", true, 0}, OnwardCase{"flac", true, 0},
                                         OnwardCase{"opus", false, 2048}, OnwardCase{"mp3", false, 2304}),
                         [](const auto &info) { return std::string(info.param.format); });

// The date tag an outside program reads is the name's: the first sample's time.
TEST_F(SaveTest, ARecordedFileIsTaggedWithItsFirstSamplesTimeAndRuvosName)
{
    if (runCommand("command -v exiftool >/dev/null").exitCode != 0)
        GTEST_SKIP() << "exiftool is not installed (scripts/deps.sh test)";
    writeSettings("[Ruvo]\r\nLength=3\r\nSaveFormat=wav\r\n");
    player_ = feed(makeSignal(rate * 20, 32));
    TMainForm *form = openActive();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(4000);
    const QDateTime firstSample = QDateTime::currentDateTime().addMSecs(
        -qint64(form->Session->ring().snapshot().size() / 2 * 1000 / rate));
    form->RecordToFileMenu->trigger();
    QTest::qWait(1000);
    form->RecordToFileMenu->trigger();
    const QStringList files = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(files.size(), 1);
    const QDateTime named = QDateTime::fromString(files[0].mid(5, 19), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    EXPECT_LE(std::abs(named.secsTo(firstSample)), 1) << files[0].toStdString();
    const std::string tags = runCommand("exiftool -s -s -s -Software -DateCreated '"
                                        + QDir(musicFolder()).filePath(files[0]).toStdString() + "'").output;
    EXPECT_EQ(tags.rfind("Ruvo", 0), 0u) << tags;
    EXPECT_NE(tags.find(named.toString(QStringLiteral("yyyy:MM:ddTHH:mm:ss")).toStdString()), std::string::npos)
        << tags;
}

// A disk that fills: the file ends at its last whole block, under its name, and the error is shown.
TEST_F(SaveTest, AFullDiskEndsTheRecordedFileIntactAndSaysSo)
{
    const QString place = dir_.filePath(QStringLiteral("small"));
    if (const std::string why = mountSmallDisk(place, false, "size=1m"); !why.empty())
        GTEST_SKIP() << why;
    writeSettings("[Ruvo]\r\nLength=4\r\nSaveFolder=" + place.toLocal8Bit() + "\r\nSaveFormat=wav\r\n");
    const Samples signal = makeSignal(rate * 30, 33);
    player_ = feed(signal);
    TMainForm *form = openActive();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(5000);
    QString shown;
    const auto answer = answerDialogs([&](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            shown = box->text();
            box->accept();
        }
    });
    const Samples ring = form->Session->ring().snapshot();
    form->RecordToFileMenu->trigger();
    for (int waited = 0; waited < 10000 && shown.isEmpty(); waited += 20)
        QTest::qWait(20);
    EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << shown.toStdString();
    EXPECT_FALSE(form->RecordToFileMenu->isChecked()) << "still checked after the file ended";
    const QStringList files = entries(place);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    EXPECT_TRUE(onwardName.match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_TRUE(shown.contains(files[0])) << shown.toStdString();
    // Unbroken from the ring's first sample on, filling most of the disk.
    const Samples kept = decode(QDir(place).filePath(files[0])).samples;
    ASSERT_GT(kept.size() * 2, std::size_t(1024 * 1024) * 3 / 4) << "less was kept than the disk had room for";
    const std::size_t common = std::min(kept.size(), ring.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + long(common), ring.begin()))
        << "what was kept does not begin with what the ring held";
    const auto at = findFrames(signal, kept, 0, 64);
    ASSERT_TRUE(at);
    EXPECT_EQ(matchingFrames(kept, 0, signal, *at), kept.size() / 2) << "what was kept is broken";
    EXPECT_EQ(form->StatusLabel->text(), "recording");
}

// Stop Recording and Play ends the file before the replay: it ends with the very sample the recording ended with.
TEST_F(SaveTest, StopRecordingAndPlayFinishesTheFileWithTheLastSampleRecorded)
{
    writeSettings("[Ruvo]\r\nLength=3\r\nSaveFormat=wav\r\n");
    const Samples signal = makeSignal(rate * 20, 34);
    player_ = feed(signal);
    TMainForm *form = openActive();
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(3500);
    form->RecordToFileMenu->trigger();
    QTest::qWait(2000);
    const Samples replayed = audible(recordOutput([&] { clickAndSettle(form, form->StopBtn); }));
    EXPECT_FALSE(form->RecordToFileMenu->isChecked());
    EXPECT_FALSE(form->RecordToFileMenu->isEnabled()) << "offered while not recording";
    const QStringList files = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(files.size(), 1);
    const Samples file = decode(QDir(musicFolder()).filePath(files[0])).samples;
    const Samples ring = form->Session->ring().snapshot();
    ASSERT_GT(file.size(), ring.size() + rate * 2 * 3 / 2) << "the file is short";
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), file.end() - long(ring.size())))
        << "the file does not end where the recording ended";
    EXPECT_TRUE(audible(ring) == replayed) << "the replay is not the ring";
}

// Ctrl+R, as a user presses it, starts a file and finishes it.
TEST_F(SaveTest, CtrlRStartsAFileAndFinishesIt)
{
    writeSettings("[Ruvo]\r\nLength=2\r\nSaveFormat=flac\r\n");
    player_ = feed(makeSignal(rate * 20, 35));
    TMainForm *form = openActive();
    const auto pressCtrlR = [form] {
        if (onXDisplay())
            keyThroughTheDisplay(form->winId(), 'r', uint16_t(XCB_MOD_MASK_CONTROL));
        else
            QTest::keyClick(form, Qt::Key_R, Qt::ControlModifier);
    };
    clickAndSettle(form, form->StartBtn);
    QTest::qWait(2500);
    pressCtrlR();
    for (int waited = 0; waited < 3000 && entries(musicFolder()).isEmpty(); waited += 20)
        QTest::qWait(20);
    EXPECT_TRUE(form->RecordToFileMenu->isChecked());
    ASSERT_EQ(entries(musicFolder()).size(), 1);
    EXPECT_TRUE(entries(musicFolder())[0].endsWith(QStringLiteral(".flac.part"))) << entries(musicFolder())[0].toStdString();
    QTest::qWait(1000);
    pressCtrlR();
    const QStringList files = waitForFiles(musicFolder(), 1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(onwardName.match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_FALSE(form->RecordToFileMenu->isChecked());
    EXPECT_GT(decode(QDir(musicFolder()).filePath(files[0])).samples.size(), rate * 2 * 2);
}

// Options → Record on sound, set in its dialog: three bursts with silences
// longer than the hang between give three files, each from the set seconds
// before its burst to the hang after it, the burst sample for sample.
TEST_F(SaveTest, RecordOnSoundWritesAFileForEachBurstWithTheSecondsBeforeIt)
{
    writeSettings("[Ruvo]\r\nSaveFormat=wav\r\n");
    const std::vector<Span> bursts{{rate * 5 / 2, rate * 7 / 2}, {rate * 6, rate * 13 / 2}, {rate * 9, rate * 10}};
    const Samples signal = makeBursts(rate * 12, bursts, 36);
    TMainForm *form = openActive();
    const auto answer = answerDialogs([](QWidget *dialog) {
        auto *options = qobject_cast<ruvo::RecordOnSoundDialog *>(dialog);
        ASSERT_NE(options, nullptr);
        options->findChild<QCheckBox *>()->setChecked(true);
        const QList<QSpinBox *> boxes = options->findChildren<QSpinBox *>();
        ASSERT_EQ(boxes.size(), 3);
        boxes[0]->setValue(-30); // threshold
        boxes[1]->setValue(1);   // seconds before
        boxes[2]->setValue(1);   // hang
        options->accept();
    });
    form->RecordOnSoundMenu->trigger();
    EXPECT_TRUE(form->RecordOnSoundMenu->isChecked());
    player_ = feed(signal);
    clickAndSettle(form, form->StartBtn);
    QString shownWhileWriting;
    for (int waited = 0; waited < 15000 && entries(musicFolder()).size() < 3; waited += 20) {
        QTest::qWait(20);
        if (shownWhileWriting.isEmpty() && form->SaveNotice->isVisible()
            && form->SaveNotice->text().startsWith(u"Recording on sound"))
            shownWhileWriting = form->SaveNotice->text();
    }
    const QStringList files = waitForFiles(musicFolder(), 3);
    ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
    EXPECT_TRUE(shownWhileWriting.startsWith(QStringLiteral("Recording on sound 0:0"))) << shownWhileWriting.toStdString();
    EXPECT_EQ(form->SaveNotice->text(), QStringLiteral("3 files recorded on sound"));
    std::vector<Samples> heard;
    for (const QString &name : QDir(musicFolder()).entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
        EXPECT_TRUE(onwardName.match(name).hasMatch()) << name.toStdString();
        heard.push_back(decode(QDir(musicFolder()).filePath(name)).samples);
    }
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto audible = audibleSpan(heard[i]);
        ASSERT_TRUE(audible) << "file " << i << " holds no sound";
        EXPECT_EQ(audible->begin, rate) << "file " << i << ": not a second before its burst";
        EXPECT_EQ(heard[i].size() / 2 - audible->end, rate) << "file " << i << ": not a second after its burst";
        const Samples played(signal.begin() + long((bursts[i].begin - rate) * 2),
                             signal.begin() + long((bursts[i].end + rate) * 2));
        EXPECT_TRUE(heard[i] == played) << "file " << i << " is not its burst with the second around it";
    }
    close();
    EXPECT_TRUE(settingsBytes().contains("RecordOnSound=1\r\nSoundThreshold=-30\r\nSoundBefore=1\r\nSoundHang=1\r\n"))
        << settingsBytes().toStdString();
}

} // namespace

#include "SaveTest.moc"
