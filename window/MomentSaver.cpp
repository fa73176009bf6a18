// Keeping the moment: what the ring holds, saved to a sound file by menu or key, or dragged out of the window.
#include "MomentSaver.h"

#include "FileManager.h"
#include "IniFile.h"
#include "SegmentRing.h"
#include "StatusNotice.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ruvo::AudioFormat;

namespace {

const QString Section = QStringLiteral("Ruvo");
const QString FolderKey = QStringLiteral("SaveFolder");
const QString FormatKey = QStringLiteral("SaveFormat");
constexpr AudioFormat DefaultFormat = AudioFormat::Flac;
// A save that takes longer than this shows how far it is.
constexpr qint64 QuietSaveMs = 500;
constexpr auto NoticeTime = 8s;
constexpr int EncoderNice = 10;

// The file dialog's choices, in the order of ruvo::AudioFormats.
const QStringList FormatFilters{
    QStringLiteral("FLAC, lossless (*.flac)"),
    QStringLiteral("WAV, 16-bit PCM (*.wav)"),
    QStringLiteral("Ogg Opus (*.opus)"),
    QStringLiteral("MP3 (*.mp3)"),
};

QString suffixOf(AudioFormat format)
{
    return QString::fromLatin1(ruvo::formatSuffix(format));
}

// The name of a moment: when it was kept, in local time.
QString momentName(AudioFormat format)
{
    return QStringLiteral("Ruvo ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))
           + u'.' + suffixOf(format);
}

bool sameFolder(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

} // namespace

struct MomentSaver::Job {
    std::vector<std::int16_t> audio; // the encoding thread's until it is done
    std::size_t frames;
    AudioFormat format;
    std::filesystem::path folder;
    std::string name;
    bool announce; // a save the user is told about; a drag's file is not
    MomentSaver::Done tell; // a caller outside the window, told instead of an error box
    ruvo::WriteProgress progress;
    ruvo::WriteOutcome outcome; // read once `done` is set
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    std::thread thread;

    // A save still running as the program ends is waited for: its file is complete or not there.
    ~Job()
    {
        if (thread.joinable())
            thread.join();
    }
};

namespace {

// The dragged file, offered as soon as it is asked for: a drop that comes
// before the encoding has ended waits for it.
class DraggedFile : public QMimeData {
public:
    explicit DraggedFile(std::shared_ptr<const std::atomic<bool>> done, const ruvo::WriteOutcome *outcome)
        : done_(std::move(done)), outcome_(outcome)
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!hasFormat(mimeType))
            return {};
        done_->wait(false);
        if (outcome_->path.empty())
            return {};
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(outcome_->path.string()));
        if (type.id() == QMetaType::QByteArray)
            return url.toEncoded() + "\r\n";
        return QVariantList{url};
    }

private:
    std::shared_ptr<const std::atomic<bool>> done_;
    const ruvo::WriteOutcome *outcome_;
};

} // namespace

MomentSaver::MomentSaver(const ruvo::SegmentRing &ring, QWidget *window, StatusNotice *notice, QWidget *dragSource,
                         std::function<bool()> held)
    : QObject(window), ring_(ring), window_(window), notice_(notice), dragSource_(dragSource), held_(std::move(held))
{
    pollTimer_.setInterval(100);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        collect();
        showProgress();
    });
    dragSource_->installEventFilter(this);
}

MomentSaver::~MomentSaver()
{
    if (dragJob_)
        dragJob_->progress.abandon = true;
    outliving().splice(outliving().end(), jobs_);
}

std::list<std::shared_ptr<MomentSaver::Job>> &MomentSaver::outliving()
{
    static std::list<std::shared_ptr<Job>> jobs;
    return jobs;
}

void MomentSaver::finishSaves()
{
    // Polled as a window polls its saves: the encoding threads touch nothing of Qt.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        while (takeEnded(outliving())) {
        }
        if (outliving().empty())
            loop.quit();
    });
    poll.start(100);
    if (!outliving().empty())
        loop.exec();
}

std::shared_ptr<MomentSaver::Job> MomentSaver::takeEnded(std::list<std::shared_ptr<Job>> &jobs)
{
    if (jobs.empty() || !jobs.front()->done.load(std::memory_order_acquire))
        return nullptr;
    std::shared_ptr<Job> job = jobs.front();
    jobs.pop_front();
    job->thread.join();
    if (job->tell)
        job->tell(QString::fromStdString(job->outcome.path.string()), QString::fromStdString(job->outcome.error));
    return job;
}

QString MomentSaver::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)).filePath(QStringLiteral("Ruvo"));
}

QString MomentSaver::folder() const
{
    return chosenFolder_.isEmpty() ? defaultFolder() : chosenFolder_;
}

void MomentSaver::readSettings(const ruvo::IniFile &ini)
{
    chosenFolder_ = ini.readString(Section, FolderKey, QString());
    format_ = ruvo::formatFromSuffix(ini.readString(Section, FormatKey, QString()).toStdString()).value_or(DefaultFormat);
}

void MomentSaver::writeSettings(ruvo::IniFile &ini) const
{
    // Only what differs from the defaults, so that a first start writes no more than before.
    ini.writeUnlessDefault(Section, FolderKey, chosenFolder_, QString());
    ini.writeUnlessDefault(Section, FormatKey, suffixOf(format_), suffixOf(DefaultFormat));
}

std::vector<std::int16_t> MomentSaver::takeSnapshot()
{
    std::vector<std::int16_t> audio = ring_.snapshot();
    if (audio.empty())
        notice_->showMessage(QStringLiteral("Nothing recorded yet"), NoticeTime);
    return audio;
}

void MomentSaver::save()
{
    if (auto audio = takeSnapshot(); !audio.empty())
        start(std::move(audio), format_, folder(), momentName(format_), true);
}

void MomentSaver::saveAs()
{
    // What was heard when the user asked, not when the dialog closes.
    auto audio = takeSnapshot();
    if (audio.empty())
        return;
    QString filter = FormatFilters[qsizetype(std::ranges::find(ruvo::AudioFormats, format_) - ruvo::AudioFormats.begin())];
    const QString proposal = QDir(folder()).filePath(momentName(format_));
    const QPointer<MomentSaver> self(this);
    // A taken name is not replaced but numbered, so there is nothing to confirm.
    const QString chosen = QFileDialog::getSaveFileName(window_, QStringLiteral("Save As"), proposal,
                                                        FormatFilters.join(QStringLiteral(";;")), &filter,
                                                        QFileDialog::DontConfirmOverwrite);
    // Closed meanwhile, or cancelled.
    if (!self || chosen.isEmpty())
        return;
    const QFileInfo file(chosen);
    // The name's own suffix wins; a name without one of ours takes the chosen filter's.
    AudioFormat format = ruvo::AudioFormats[std::size_t(std::max<qsizetype>(FormatFilters.indexOf(filter), 0))];
    QString name = file.fileName();
    if (const auto named = ruvo::formatFromSuffix(file.suffix().toStdString()))
        format = *named;
    else
        name += u'.' + suffixOf(format);
    format_ = format;
    chosenFolder_ = sameFolder(file.absolutePath(), defaultFolder()) ? QString() : file.absolutePath();
    start(std::move(audio), format, file.absolutePath(), name, true);
}

void MomentSaver::saveTo(const QString &file, Done done)
{
    auto audio = takeSnapshot();
    if (audio.empty()) {
        done({}, QStringLiteral("nothing has been recorded yet"));
        return;
    }
    if (file.isEmpty()) {
        start(std::move(audio), format_, folder(), momentName(format_), true, std::move(done));
        return;
    }
    const QFileInfo info(file);
    if (file.endsWith(u'/') || info.isDir()) {
        done({}, QStringLiteral("\"%1\" is a folder, not a file name").arg(file));
        return;
    }
    const auto format = ruvo::formatFromSuffix(info.suffix().toStdString());
    if (!format) {
        done({}, QStringLiteral("\"%1\" is not a name for FLAC, WAV, Ogg Opus or MP3 (.flac, .wav, .opus, .mp3)")
                     .arg(info.fileName()));
        return;
    }
    // Nothing but dots before the extension: no name, and a hidden file at that.
    if (const QString stem = info.completeBaseName(); stem.count(u'.') == stem.size()) {
        done({}, QStringLiteral("\"%1\" is not a file name: nothing comes before the extension").arg(info.fileName()));
        return;
    }
    // Named as given, its case too.
    start(std::move(audio), *format, info.absolutePath(), info.fileName(), true, std::move(done));
}

std::shared_ptr<MomentSaver::Job> MomentSaver::start(std::vector<std::int16_t> audio, AudioFormat format,
                                                     const QString &folder, const QString &name, bool announce,
                                                     Done done)
{
    auto job = std::make_shared<Job>();
    job->frames = audio.size() / ruvo::Channels;
    job->audio = std::move(audio);
    job->format = format;
    job->folder = QDir::cleanPath(folder).toStdString();
    job->name = name.toStdString();
    job->announce = announce;
    job->tell = std::move(done);
    job->clock.start();
    // The window's poll timer reports it when done: nothing of Qt crosses threads.
    job->thread = std::thread([job = job.get()] {
        // Behind the window and capture when the processor is short.
        ::setpriority(PRIO_PROCESS, ::gettid(), EncoderNice);
        job->outcome = ruvo::writeAudioFile(job->audio, ruvo::SampleRate, job->format, job->folder, job->name,
                                            &job->progress);
        job->audio = {};
        job->done.store(true, std::memory_order_release);
        job->done.notify_all();
    });
    jobs_.push_back(job);
    pollTimer_.start();
    return job;
}

void MomentSaver::collect()
{
    // An error box waits for the user; a replay holds the window until it ends.
    if (reporting_ || held_())
        return;
    while (const std::shared_ptr<Job> job = takeEnded(jobs_)) {
        if (!job->announce && job != dragJob_) {
            // A dragged file let go while it was written.
            std::error_code ignored;
            std::filesystem::remove(job->outcome.path, ignored);
            continue;
        }
        const QString path = QString::fromStdString(job->outcome.path.string());
        if (!path.isEmpty()) {
            if (!job->announce)
                continue;
            QString where = QFileInfo(path).absolutePath();
            if (where.startsWith(QDir::homePath() + u'/'))
                where = u'~' + where.mid(QDir::homePath().size());
            const QString lead = QStringLiteral("Saved to ");
            const int room = notice_->parentWidget()->contentsRect().width()
                             - notice_->fontMetrics().horizontalAdvance(lead) - 12;
            where = notice_->fontMetrics().elidedText(where, Qt::ElideMiddle, room);
            notice_->setToolTip(path + QStringLiteral("\nClick to show it in the file manager"));
            notice_->showMessage(lead + where, NoticeTime, [path] { ruvo::showInFileManager(path); });
        } else if (!job->tell) {
            notice_->clearMessage();
            notice_->setToolTip(QString());
            const QString target = QString::fromStdString((job->folder / job->name).string());
            const QPointer<MomentSaver> self(this);
            reporting_ = true;
            QMessageBox::critical(window_, QStringLiteral("Error"),
                                  QStringLiteral("The recording could not be saved as \"%1\":\n%2")
                                      .arg(target, QString::fromStdString(job->outcome.error)),
                                  QMessageBox::Ok);
            if (!self)
                return;
            reporting_ = false;
        }
    }
    if (jobs_.empty())
        pollTimer_.stop();
}

void MomentSaver::showProgress()
{
    // The oldest running save that has taken long enough to be noticed.
    for (const auto &job : jobs_) {
        if (!job->announce || job->done.load(std::memory_order_acquire))
            continue;
        if (job->clock.elapsed() < QuietSaveMs)
            return;
        const int percent =
            int(100 * double(job->progress.framesDone.load(std::memory_order_relaxed)) / double(job->frames));
        notice_->setToolTip(QString());
        notice_->showMessage(QStringLiteral("Saving… %1%").arg(percent), 0ms);
        return;
    }
}

bool MomentSaver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != dragSource_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressed_ && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressed_ = false;
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        break;
    default:
        break;
    }
    return false;
}

void MomentSaver::startDrag()
{
    auto audio = takeSnapshot();
    if (audio.empty())
        return;
    // One dragged file at a time.
    dropDraggedFile();
    if (!dragFolder_)
        dragFolder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Ruvo-XXXXXX")));
    // The drop asks for the file on this thread and waits for it: a WAV is a
    // copy of the audio, ready long before an encoder would be.
    dragJob_ = start(std::move(audio), AudioFormat::Wav, dragFolder_->path(), momentName(AudioFormat::Wav), false);
    auto *drag = new QDrag(dragSource_);
    drag->setMimeData(
        new DraggedFile(std::shared_ptr<const std::atomic<bool>>(dragJob_, &dragJob_->done), &dragJob_->outcome));
    const QPointer<MomentSaver> self(this);
    // A target that took the file may still be copying it: it stays until the next drag or the end.
    const bool taken = drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
    // Closed meanwhile: the drag and its file went with the window.
    if (!self)
        return;
    drag->deleteLater();
    if (!taken)
        dropDraggedFile();
}

void MomentSaver::dropDraggedFile()
{
    const std::shared_ptr<Job> job = std::exchange(dragJob_, nullptr);
    if (!job)
        return;
    job->progress.abandon = true;
    // One still being written is removed when collected.
    std::error_code ignored;
    if (job->done.load(std::memory_order_acquire))
        std::filesystem::remove(job->outcome.path, ignored);
}
