// Recording onward into a file: what the ring holds from a chosen point, then the live input, without a gap.
#include "FileRecording.h"

#include "AudioFormat.h"
#include "Marks.h"
#include "SaveJobs.h"
#include "SegmentRing.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace ruvo {

namespace {

using namespace std::chrono_literals;

// How often the window's thread hands the file what capture published: well
// within the file's flush, and a small copy each time.
constexpr auto FeedInterval = 100ms;
// What one look hands over at most while the file catches up on a long ring,
// so that no look holds the window's thread long; still forty times as fast as capture.
constexpr std::uint64_t FeedMostBytes = 4 * BytesPerSecond;
// A crash loses at most this much of what was written.
constexpr auto FlushInterval = 1s;
// As many as a WAV's cue points hold.
constexpr std::size_t MostMarks = 100;
// What waits for the file's thread at most before the window's thread hands over more: a disk that stalls
// keeps no more than this in memory, and the ring holds the rest for as long as it can.
constexpr std::size_t MostPendingSamples = 8 * SampleRate * Channels;

std::int64_t steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

// Shared by the window's thread, which hands audio over, and the file's thread.
struct FileRecording::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::int16_t> pending; // handed over, not yet written
    bool ending = false;               // nothing more comes
    bool owned = true;                 // its FileRecording hears what becomes of it
    bool done = false;                 // the thread has finished the file
    std::optional<QString> started;    // news for the FileRecording: the file's working name
    std::optional<WriteOutcome> outcome; // and what became of it
    std::vector<std::size_t> marks;    // in the file, once it ends
    std::atomic<std::size_t> frames{0}; // written
    // Since when, on the steady clock, the thread has waited for the disk; 0 while it does not.
    std::atomic<std::int64_t> waitingSince{0};
    std::thread thread;

    void handOver(std::span<const std::int16_t> samples)
    {
        {
            const std::lock_guard lock(mutex);
            pending.insert(pending.end(), samples.begin(), samples.end());
        }
        wake.notify_all();
    }

    std::size_t pendingSamples()
    {
        const std::lock_guard lock(mutex);
        return pending.size();
    }

    // Whether the disk has taken nothing for the stall limit while the thread waits on it.
    bool stalled() const
    {
        const std::int64_t since = waitingSince.load(std::memory_order_relaxed);
        return since != 0
               && std::chrono::steady_clock::duration(steadyNow() - since) >= SaveJobs::StallLimit;
    }

    // Lets the thread go on alone: what waits for it goes, and it tells no one of the file.
    void disown()
    {
        const std::lock_guard lock(mutex);
        owned = false;
        ending = true;
        pending = {};
        wake.notify_all();
    }

    // Tells the FileRecording `owner` of news, unless it has let this go: on
    // its thread, with nothing handed over but through the lock.
    void tell(QObject *owner, std::optional<QString> startedAs, std::optional<WriteOutcome> endedWith)
    {
        const std::lock_guard lock(mutex);
        if (!owned)
            return;
        if (startedAs)
            started = std::move(startedAs);
        if (endedWith)
            outcome = std::move(endedWith);
        QMetaObject::invokeMethod(owner, "takeNews", Qt::QueuedConnection);
    }

    // Waits for the thread for as long as its disk takes what it writes; false when it stalled.
    bool waitForEnd()
    {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return done; }))
            if (stalled())
                return false;
        return true;
    }

    // Runs `write` with the time it waits for the disk noted.
    template <class Write>
    bool onDisk(Write write)
    {
        waitingSince.store(steadyNow(), std::memory_order_relaxed);
        const bool written = write();
        waitingSince.store(0, std::memory_order_relaxed);
        return written;
    }

    void end(std::vector<std::size_t> marked)
    {
        {
            const std::lock_guard lock(mutex);
            ending = true;
            marks = std::move(marked);
        }
        wake.notify_all();
    }

    // The file's thread: appends what comes, flushes it every second, and finishes it.
    WriteOutcome write(AudioStreamFile &file)
    {
        std::vector<std::int16_t> block;
        std::vector<std::size_t> marked; // taken with the end
        auto flushed = std::chrono::steady_clock::now();
        bool unflushed = false;
        for (;;) {
            bool last = false;
            {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, FlushInterval, [this] { return !pending.empty() || ending; });
                block.swap(pending);
                last = ending;
                if (last)
                    marked.swap(marks);
            }
            if (!block.empty()) {
                if (!onDisk([&] { return file.append(block); }))
                    break;
                frames.store(file.frames(), std::memory_order_relaxed);
                block.clear();
                unflushed = true;
            }
            if (last)
                break;
            if (unflushed && std::chrono::steady_clock::now() - flushed >= FlushInterval) {
                if (!onDisk([&] { return file.flush(); }))
                    break;
                flushed = std::chrono::steady_clock::now();
                unflushed = false;
            }
        }
        WriteOutcome outcome;
        onDisk([&] {
            outcome = file.finish(marked);
            return true;
        });
        return outcome;
    }
};

FileRecording::FileRecording(const SegmentRing &ring, const Marks *marks, QObject *parent)
    : QObject(parent), ring_(ring), marks_(marks)
{
    feedTimer_.setInterval(FeedInterval);
    connect(&feedTimer_, &QTimer::timeout, this, [this] {
        if (writer_->stalled()) {
            giveUp();
            return;
        }
        if (finishing_)
            return; // only watching the disk until the file is finished
        // While the file's thread is behind, the ring holds what comes.
        if (writer_->pendingSamples() < MostPendingSamples && !feed(FeedMostBytes))
            return;
        const int seconds = int(writer_->frames.load(std::memory_order_relaxed) / SampleRate);
        if (seconds != shownSeconds_)
            emit progress(shownSeconds_ = seconds);
    });
}

FileRecording::~FileRecording()
{
    finish();
    if (!writer_)
        return;
    // What it reports goes with this object; a thread whose disk has stalled is left to end the file alone.
    if (writer_->waitForEnd()) {
        writer_->thread.join();
        return;
    }
    writer_->disown();
    writer_->thread.detach();
}

void FileRecording::start(AudioFormat format, const QString &folder, std::uint64_t from, std::uint64_t end)
{
    if (running())
        return;
    end_ = end;
    writer_ = std::make_shared<Writer>();
    // The oldest second held goes as capture fills the newest: it is read at once, and should it have gone
    // all the same, the file starts at what is the oldest then.
    WallTime start;
    do {
        cursor_.startAt(ring_, from);
        first_ = cursor_.position();
        start = ring_.capturedAt(first_);
    } while (!handOver(FeedMostBytes) && writer_->pending.empty()); // its thread is not started yet
    name_ = SaveJobs::momentName(
        format, QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count()));
    overtaken_.clear();
    finishing_ = false;
    shownSeconds_ = 0;
    // No folder the user did not ask for: the default one aside, which is Ruvo's.
    const bool makeFolder = QDir::cleanPath(QDir(folder).absolutePath())
                            == QDir::cleanPath(QDir(SaveJobs::defaultFolder()).absolutePath());
    writer_->thread = std::thread([this, writer = writer_, format, start, makeFolder,
                                   folder = QDir::cleanPath(folder).toStdString(), name = name_.toStdString()] {
        ::pthread_setname_np(::pthread_self(), "ruvo-file");
        runBehindWindow();
        AudioStreamFile file;
        WriteOutcome outcome;
        Result made;
        if (!writer->onDisk([&] {
                made = makeFolder ? createFolder(folder) : Result();
                return made.ok() && file.open(SampleRate, format, folder, name, start);
            })) {
            outcome.error = made.ok() ? file.error() : made.text().toStdString();
        } else {
            writer->tell(this, QString::fromStdString(file.partPath().string()), std::nullopt);
            outcome = writer->write(file);
        }
        {
            const std::lock_guard lock(writer->mutex);
            writer->done = true;
        }
        writer->wake.notify_all();
        writer->tell(this, std::nullopt, std::move(outcome));
    });
    feedTimer_.start();
}

bool FileRecording::handOver(std::uint64_t most)
{
    most = std::min(most, end_ - std::min(end_, cursor_.position()));
    return cursor_.read(ring_, [this](std::span<const std::int16_t> samples) { writer_->handOver(samples); }, most);
}

bool FileRecording::feed(std::uint64_t most)
{
    if (handOver(most))
        return true;
    overtaken_ = QStringLiteral("the recording overtook the file, which ends where the ring no longer held what came "
                                "next");
    finish();
    return false;
}

void FileRecording::finish()
{
    if (!running() || finishing_)
        return;
    finishing_ = true;
    if (overtaken_.isEmpty())
        feed(UINT64_MAX); // everything up to now
    // Marks made while it was written, and in the seconds it began with.
    writer_->end(marks_ ? marks_->framesWithin(first_, cursor_.position(), MostMarks) : std::vector<std::size_t>());
}

void FileRecording::giveUp()
{
    feedTimer_.stop();
    const std::shared_ptr<Writer> writer = std::move(writer_);
    writer->disown();
    writer->thread.detach();
    emit failed(partPath_,
                QStringLiteral("Its disk took nothing for %1 s, so the recording to it ended there. The file keeps "
                               "what was written before, under its working name until the disk answers.")
                    .arg(SaveJobs::StallLimit.count()));
}

void FileRecording::takeNews()
{
    if (!writer_)
        return; // told already
    std::optional<QString> startedAs;
    std::optional<WriteOutcome> outcome;
    {
        const std::lock_guard lock(writer_->mutex);
        startedAs.swap(writer_->started);
        outcome.swap(writer_->outcome);
    }
    if (startedAs) {
        partPath_ = *startedAs;
        emit started(partPath_);
    }
    if (outcome)
        ended(*outcome);
}

void FileRecording::ended(const WriteOutcome &outcome)
{
    feedTimer_.stop();
    writer_->thread.join();
    writer_.reset();
    const QString path = QString::fromStdString(outcome.path.string());
    const QString error = !outcome.error.empty() ? QString::fromStdString(outcome.error) : overtaken_;
    if (!error.isEmpty()) {
        emit failed(path, error);
        return;
    }
    emit finished(path);
    if (outcome.warning.kind() == Result::Kind::Warning)
        emit warned(outcome.warning.text());
}

} // namespace ruvo
