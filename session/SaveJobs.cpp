// Keeping the moment: what the ring holds, encoded to sound files on threads of their own.
#include "SaveJobs.h"

#include "AudioFormat.h"
#include "Marks.h"
#include "SegmentRing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace ruvo {

namespace {

using namespace std::chrono_literals;

// A save that takes longer than this reports how far it is, every tenth of a second.
constexpr qint64 QuietSaveMs = 500;
constexpr auto ProgressInterval = 100ms;
// While a replay holds the reports, how often to look whether it is over.
constexpr auto HeldLookInterval = 100ms;
constexpr int EncoderNice = 10;

QString suffixOf(AudioFormat format)
{
    return QString::fromLatin1(formatSuffix(format));
}

bool sameFolder(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

void removeFile(const std::filesystem::path &path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

void runBehindWindow()
{
    ::setpriority(PRIO_PROCESS, ::gettid(), EncoderNice);
}

struct SaveJobs::Job {
    Moment moment; // its audio the encoding thread's until it has ended
    std::size_t frames;
    AudioFormat format;
    std::filesystem::path folder;
    std::string name;
    bool quiet;                                // a dragged file: reported to no one
    Done done;                                 // a caller outside, told in place of failed()
    std::shared_ptr<QTemporaryDir> keptFolder; // a dragged file's, removed once no job writes there
    WriteProgress progress;
    WriteOutcome outcome;          // the encoding thread's until it has ended
    std::promise<QString> written; // the path written, set as the encoding thread ends
    QElapsedTimer clock;
    std::thread thread;
    // The user-interface thread's:
    SaveJobs *owner;
    bool ended = false;
    bool letGo = false; // a dragged file no longer offered: removed once written

    // A save still running as the program ends is waited for: its file is complete or not there.
    ~Job()
    {
        if (thread.joinable())
            thread.join();
    }
};

// The saves of SaveJobs that have gone, until each has ended and its caller has been told.
struct SaveJobs::Outliving {
    std::list<std::shared_ptr<Job>> jobs;
    QEventLoop *finishing = nullptr; // finishSaves() waits in it for the last
};

SaveJobs::Outliving &SaveJobs::outliving()
{
    // One list for the whole program: the saves outlive every window.
    static Outliving saves;
    return saves;
}

SaveJobs::SaveJobs(const SegmentRing &ring, std::function<bool()> held, QObject *parent)
    : QObject(parent), ring_(ring), held_(std::move(held))
{
    heldTimer_.setSingleShot(true);
    heldTimer_.setInterval(HeldLookInterval);
    connect(&heldTimer_, &QTimer::timeout, this, &SaveJobs::report);
    progressTimer_.setInterval(ProgressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &SaveJobs::reportProgress);
}

SaveJobs::~SaveJobs()
{
    letDragFileGo();
    if (jobs_.empty())
        return;
    for (const auto &job : jobs_)
        job->owner = nullptr;
    outliving().jobs.splice(outliving().jobs.end(), jobs_);
    // Those that have ended already are told from the event loop, as those still running will be.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &SaveJobs::reportOutliving, Qt::QueuedConnection);
}

void SaveJobs::setFolder(const QString &folder)
{
    chosenFolder_ = folder.isEmpty() || sameFolder(folder, defaultFolder()) ? QString() : folder;
}

QString SaveJobs::saveFolder() const
{
    return chosenFolder_.isEmpty() ? defaultFolder() : chosenFolder_;
}

QString SaveJobs::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)).filePath(QStringLiteral("Ruvo"));
}

Moment SaveJobs::snapshot()
{
    std::uint64_t from = 0;
    Moment moment{ring_.snapshot(&from), std::chrono::system_clock::now()};
    if (marks_) // as many as a WAV's cue points take
        moment.marks = marks_->framesWithin(from, from + moment.audio.size() * sizeof(std::int16_t), 100);
    // Its last sample came just now.
    moment.start -= std::chrono::microseconds(std::int64_t(moment.audio.size() / Channels) * 1000000 / SampleRate);
    if (moment.audio.empty())
        emit nothingRecorded();
    return moment;
}

QString SaveJobs::momentName(AudioFormat format, const QDateTime &at)
{
    return QStringLiteral("Ruvo ") + at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + u'.' + suffixOf(format);
}

void SaveJobs::save()
{
    saveTo({}, {});
}

void SaveJobs::start(Moment moment, AudioFormat format, const QString &folder, const QString &name)
{
    launch(std::move(moment), format, folder, name, false);
}

void SaveJobs::saveTo(const QString &file, Done done)
{
    const auto refuse = [&done](const QString &why) {
        if (done)
            done({}, why);
    };
    Moment moment = snapshot();
    if (moment.audio.empty()) {
        refuse(QStringLiteral("nothing has been recorded yet"));
        return;
    }
    if (file.isEmpty()) {
        launch(std::move(moment), format_, saveFolder(), momentName(format_), false, std::move(done));
        return;
    }
    const QFileInfo info(file);
    if (file.endsWith(u'/') || info.isDir()) {
        refuse(QStringLiteral("\"%1\" is a folder, not a file name").arg(file));
        return;
    }
    const auto format = formatFromSuffix(info.suffix().toStdString());
    if (!format) {
        refuse(QStringLiteral("\"%1\" is not a name for FLAC, WAV, Ogg Opus or MP3 (.flac, .wav, .opus, .mp3)")
                   .arg(info.fileName()));
        return;
    }
    // Nothing but dots before the extension: no name, and a hidden file at that.
    if (const QString stem = info.completeBaseName(); stem.count(u'.') == stem.size()) {
        refuse(QStringLiteral("\"%1\" is not a file name: nothing comes before the extension").arg(info.fileName()));
        return;
    }
    // Named as given, its case too.
    launch(std::move(moment), *format, info.absolutePath(), info.fileName(), false, std::move(done));
}

std::shared_future<QString> SaveJobs::startDragFile(Moment moment)
{
    letDragFileGo();
    if (!dragFolder_)
        dragFolder_ = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Ruvo-XXXXXX")));
    // A WAV is a copy of the audio, ready long before an encoder would be: the drop waits for it.
    dragJob_ = launch(std::move(moment), AudioFormat::Wav, dragFolder_->path(), momentName(AudioFormat::Wav), true);
    dragJob_->keptFolder = dragFolder_;
    return dragJob_->written.get_future().share();
}

void SaveJobs::letDragFileGo()
{
    const std::shared_ptr<Job> job = std::exchange(dragJob_, nullptr);
    if (!job)
        return;
    job->progress.abandon = true;
    job->letGo = true;
    // One still being written is removed as it ends.
    if (job->ended)
        removeFile(job->outcome.path);
}

std::shared_ptr<SaveJobs::Job> SaveJobs::launch(Moment moment, AudioFormat format, const QString &folder,
                                                const QString &name, bool quiet, Done done)
{
    auto job = std::make_shared<Job>();
    job->frames = moment.audio.size() / Channels;
    job->moment = std::move(moment);
    job->format = format;
    job->folder = QDir::cleanPath(folder).toStdString();
    job->name = name.toStdString();
    job->quiet = quiet;
    job->done = std::move(done);
    job->owner = this;
    job->clock.start();
    // The job stays in a list of the user-interface thread's until it has ended there, so the thread may
    // hold it by its address; it touches nothing of Qt but the call it posts as it ends.
    job->thread = std::thread([job = job.get()] {
        runBehindWindow();
        job->outcome = writeAudioFile(job->moment.audio, SampleRate, job->format, job->folder, job->name,
                                      job->moment.start, &job->progress, job->moment.marks);
        job->moment.audio = {};
        job->written.set_value(QString::fromStdString(job->outcome.path.string()));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [job] { ended(job); }, Qt::QueuedConnection);
    });
    jobs_.push_back(job);
    if (!quiet)
        progressTimer_.start();
    return job;
}

void SaveJobs::ended(Job *job)
{
    job->thread.join();
    job->ended = true;
    if (job->owner)
        job->owner->report();
    else
        reportOutliving();
}

std::shared_ptr<SaveJobs::Job> SaveJobs::takeEnded(std::list<std::shared_ptr<Job>> &jobs)
{
    if (jobs.empty() || !jobs.front()->ended)
        return nullptr;
    std::shared_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    if (job->letGo)
        removeFile(job->outcome.path);
    if (job->done)
        job->done(QString::fromStdString(job->outcome.path.string()), QString::fromStdString(job->outcome.error));
    return job;
}

void SaveJobs::report()
{
    // A replay holds the window until it ends.
    if (held_()) {
        heldTimer_.start();
        return;
    }
    while (const std::shared_ptr<Job> job = takeEnded(jobs_)) {
        if (job->quiet)
            continue;
        if (!job->outcome.path.empty())
            emit saved(QString::fromStdString(job->outcome.path.string()));
        else if (!job->done)
            emit failed(QString::fromStdString((job->folder / job->name).string()),
                        QString::fromStdString(job->outcome.error));
    }
}

void SaveJobs::reportOutliving()
{
    Outliving &saves = outliving();
    while (takeEnded(saves.jobs)) {
    }
    if (saves.jobs.empty() && saves.finishing)
        saves.finishing->quit();
}

void SaveJobs::finishSaves()
{
    Outliving &saves = outliving();
    reportOutliving();
    if (saves.jobs.empty())
        return;
    QEventLoop loop;
    saves.finishing = &loop;
    loop.exec();
    saves.finishing = nullptr;
}

void SaveJobs::reportProgress()
{
    for (const auto &job : jobs_) {
        if (job->quiet || job->ended)
            continue;
        if (job->clock.elapsed() >= QuietSaveMs)
            emit progress(int(100 * double(job->progress.framesDone.load(std::memory_order_relaxed))
                              / double(job->frames)));
        return;
    }
    progressTimer_.stop();
}

} // namespace ruvo
