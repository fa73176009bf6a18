// Keeping the moment: what the ring holds, encoded to sound files one at a time, off the window's thread.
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

#include <deque>
#include <mutex>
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

QString quoted(const std::filesystem::path &path)
{
    return u'"' + QString::fromStdString(path.string()) + u'"';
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
    Kind kind;
    bool quiet;                                // a dragged file: reported to no one
    bool makeFolder;                           // the default folder, created when missing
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

    std::filesystem::path file() const { return folder / name; }
    // Ends a save that is not to be written, `why` telling the user.
    void refuse(const QString &why)
    {
        moment = {};
        outcome.error = why.toStdString();
        written.set_value({});
        ended = true;
    }
};

// The saves of SaveJobs that have gone, until each has ended and its caller has been told.
struct SaveJobs::Outliving {
    std::list<std::shared_ptr<Job>> jobs;
    QEventLoop *finishing = nullptr; // finishSaves() waits in it for the last
};

// The saves waiting their turn, and the one being written: the user-interface thread's.
struct SaveJobs::Queue {
    std::deque<std::shared_ptr<Job>> waiting;
    std::shared_ptr<Job> writing;
    // The jobs whose threads have ended, as those threads hand them to the user-interface thread.
    std::mutex mutex;
    std::vector<Job *> ended;
};

SaveJobs::Outliving &SaveJobs::outliving()
{
    // One list for the whole program: the saves outlive every window. Never destroyed, so that a save given
    // up on a hung disk keeps what its thread uses.
    static Outliving &saves = *new Outliving;
    return saves;
}

SaveJobs::Queue &SaveJobs::queue()
{
    static Queue &saves = *new Queue;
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
    Moment moment{ring_.snapshot(&from), {}};
    moment.start = ring_.capturedAt(from);
    if (marks_) // as many as a WAV's cue points take
        moment.marks = marks_->framesWithin(from, from + moment.audio.size() * sizeof(std::int16_t), 100);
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
    launch(std::move(moment), format, folder, name, Kind::Save);
}

void SaveJobs::saveAs(Moment moment, AudioFormat format, const QString &folder, const QString &name)
{
    launch(std::move(moment), format, folder, name, Kind::SaveAs);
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
        launch(std::move(moment), format_, saveFolder(), momentName(format_), Kind::Save, std::move(done));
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
    launch(std::move(moment), *format, info.absolutePath(), info.fileName(), Kind::Save, std::move(done));
}

std::shared_future<QString> SaveJobs::startDragFile(Moment moment)
{
    letDragFileGo();
    if (!dragFolder_)
        dragFolder_ = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Ruvo-XXXXXX")));
    // A WAV is a copy of the audio, ready long before an encoder would be: the drop waits for it.
    dragJob_ = launch(std::move(moment), AudioFormat::Wav, dragFolder_->path(), momentName(AudioFormat::Wav), Kind::Drag);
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
                                                const QString &name, Kind kind, Done done)
{
    auto job = std::make_shared<Job>();
    job->frames = moment.audio.size() / Channels;
    job->moment = std::move(moment);
    job->format = format;
    job->folder = QDir::cleanPath(folder).toStdString();
    job->name = name.toStdString();
    job->kind = kind;
    job->quiet = kind == Kind::Drag;
    // No folder the user did not ask for: the default one aside, which is Ruvo's.
    job->makeFolder = sameFolder(folder, defaultFolder());
    job->done = std::move(done);
    job->owner = this;
    job->clock.start();
    jobs_.push_back(job);
    if (job->quiet) {
        run(job); // a drop waits for it
        return job;
    }
    Queue &saves = queue();
    if (saves.waiting.size() >= MostWaiting) {
        job->refuse(QStringLiteral("%1 saves are waiting to be written already; this one was not started. Try again "
                                   "once they are written.")
                        .arg(saves.waiting.size()));
        QMetaObject::invokeMethod(this, &SaveJobs::report, Qt::QueuedConnection);
        return job;
    }
    saves.waiting.push_back(job);
    startNext();
    progressTimer_.start();
    return job;
}

void SaveJobs::run(const std::shared_ptr<Job> &job)
{
    // The job stays in a list of the user-interface thread's until it has ended there, so the thread may
    // hold it by its address; it touches nothing of Qt but the call it posts as it ends.
    job->thread = std::thread([job = job.get()] {
        runBehindWindow();
        const Result made = job->makeFolder ? createFolder(job->folder) : Result();
        if (made.ok())
            job->outcome = writeAudioFile(job->moment.audio, SampleRate, job->format, job->folder, job->name,
                                          job->moment.start, &job->progress, job->moment.marks);
        else
            job->outcome.error = made.text().toStdString();
        job->moment.audio = {};
        job->written.set_value(QString::fromStdString(job->outcome.path.string()));
        {
            const std::lock_guard lock(queue().mutex);
            queue().ended.push_back(job);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { takeEnded(); }, Qt::QueuedConnection);
    });
}

void SaveJobs::startNext()
{
    Queue &saves = queue();
    if (saves.writing || saves.waiting.empty())
        return;
    saves.writing = std::move(saves.waiting.front());
    saves.waiting.pop_front();
    saves.writing->clock.restart(); // its progress shows once it has been written long enough
    run(saves.writing);
}

void SaveJobs::takeEnded()
{
    std::vector<Job *> ended;
    {
        const std::lock_guard lock(queue().mutex);
        ended.swap(queue().ended);
    }
    for (Job *job : ended)
        SaveJobs::ended(job);
}

void SaveJobs::ended(Job *job)
{
    if (job->thread.joinable()) // not when given up at the end, on a disk that answered too late
        job->thread.join();
    job->ended = true;
    if (queue().writing.get() == job) {
        queue().writing.reset();
        startNext();
    }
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
    if (job->done) {
        const QString path = QString::fromStdString(job->outcome.path.string());
        if (!path.isEmpty())
            job->done(path, job->outcome.warning.text());
        else // told where the window's error box tells it: named
            job->done({}, QStringLiteral("%1 could not be saved: %2")
                              .arg(quoted(job->file()), QString::fromStdString(job->outcome.error)));
    }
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
        if (!job->outcome.path.empty()) {
            // Save goes on where the Save As wrote its file, and only then.
            if (job->kind == Kind::SaveAs) {
                setFolder(QString::fromStdString(job->folder.string()));
                setFormat(job->format);
            }
            emit saved(QString::fromStdString(job->outcome.path.string()));
            if (!job->done && job->outcome.warning.kind() == Result::Kind::Warning)
                emit warned(job->outcome.warning.text());
        } else if (!job->done) {
            emit failed(QString::fromStdString(job->file().string()), QString::fromStdString(job->outcome.error));
        }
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
    // Looks now and then whether the saves still move: one more written, or more of one.
    QTimer look;
    std::size_t moved = SIZE_MAX;
    QElapsedTimer still;
    still.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        std::size_t now = saves.jobs.size();
        for (const auto &job : saves.jobs)
            now += job->progress.framesDone.load(std::memory_order_relaxed);
        if (now != moved) {
            moved = now;
            still.restart();
        } else if (still.elapsed() >= std::chrono::milliseconds(StallLimit).count()) {
            loop.quit();
        }
    });
    look.start(ProgressInterval);
    loop.exec();
    saves.finishing = nullptr;
    if (saves.jobs.empty())
        return;
    // The disk took nothing for that long: the save under way is left to its thread, which keeps what it
    // uses, and those behind it are not started.
    Queue &queued = queue();
    if (queued.writing)
        queued.writing->thread.detach();
    for (const auto &job : saves.jobs) {
        if (job->ended)
            continue;
        const bool writing = job->thread.joinable() || job == queued.writing;
        const QString why = writing ? QStringLiteral("%1 could not be saved: its disk took nothing for %2 s as Ruvo "
                                                     "ended")
                                          .arg(quoted(job->file()))
                                          .arg(StallLimit.count())
                                    : QStringLiteral("%1 was not saved: Ruvo ended while the save before it waited "
                                                     "for its disk")
                                          .arg(quoted(job->file()));
        if (job->done)
            job->done({}, why);
        job->done = nullptr;
        if (!writing)
            job->refuse(why);
    }
    queued.waiting.clear();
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
