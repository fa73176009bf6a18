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

} // namespace

// Shared by the window's thread, which hands audio over, and the file's thread.
struct FileRecording::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::int16_t> pending; // handed over, not yet written
    bool ending = false;               // nothing more comes
    std::vector<std::size_t> marks;    // in the file, once it ends
    std::atomic<std::size_t> frames{0}; // written
    std::thread thread;

    void handOver(std::span<const std::int16_t> samples)
    {
        {
            const std::lock_guard lock(mutex);
            pending.insert(pending.end(), samples.begin(), samples.end());
        }
        wake.notify_one();
    }

    void end(std::vector<std::size_t> marked)
    {
        {
            const std::lock_guard lock(mutex);
            ending = true;
            marks = std::move(marked);
        }
        wake.notify_one();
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
                if (!file.append(block))
                    break;
                frames.store(file.frames(), std::memory_order_relaxed);
                block.clear();
                unflushed = true;
            }
            if (last)
                break;
            if (unflushed && std::chrono::steady_clock::now() - flushed >= FlushInterval) {
                if (!file.flush())
                    break;
                flushed = std::chrono::steady_clock::now();
                unflushed = false;
            }
        }
        return file.finish(marked);
    }
};

FileRecording::FileRecording(const SegmentRing &ring, const Marks *marks, QObject *parent)
    : QObject(parent), ring_(ring), marks_(marks)
{
    feedTimer_.setInterval(FeedInterval);
    connect(&feedTimer_, &QTimer::timeout, this, [this] {
        if (!feed(FeedMostBytes))
            return;
        const int seconds = int(writer_->frames.load(std::memory_order_relaxed) / SampleRate);
        if (seconds != shownSeconds_)
            emit progress(shownSeconds_ = seconds);
    });
}

FileRecording::~FileRecording()
{
    finish();
    if (writer_)
        writer_->thread.join(); // what it reports goes with this object
}

void FileRecording::start(AudioFormat format, const QString &folder, std::uint64_t from, std::uint64_t end)
{
    if (running())
        return;
    end_ = end;
    writer_ = std::make_unique<Writer>();
    // The oldest second held goes as capture fills the newest: it is read at once, and should it have gone
    // all the same, the file starts at what is the oldest then.
    std::uint64_t held = 0;
    do {
        cursor_.startAt(ring_, from);
        first_ = cursor_.position();
        held = ring_.held().to;
    } while (!handOver(FeedMostBytes) && writer_->pending.empty()); // its thread is not started yet
    // The newest sample held came just now.
    const WallTime start = std::chrono::system_clock::now()
                           - std::chrono::microseconds(std::int64_t((held - first_) * 1000000 / BytesPerSecond));
    name_ = SaveJobs::momentName(
        format, QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count()));
    overtaken_.clear();
    shownSeconds_ = 0;
    writer_->thread = std::thread([this, writer = writer_.get(), format, start,
                                   folder = QDir::cleanPath(folder).toStdString(), name = name_.toStdString()] {
        ::pthread_setname_np(::pthread_self(), "ruvo-file");
        runBehindWindow();
        AudioStreamFile file;
        WriteOutcome outcome;
        if (file.open(SampleRate, format, folder, name, start)) {
            QMetaObject::invokeMethod(
                this, [this, path = QString::fromStdString(file.partPath().string())] { emit started(path); },
                Qt::QueuedConnection);
            outcome = writer->write(file);
        } else {
            outcome.error = file.error();
        }
        QMetaObject::invokeMethod(this, [this, outcome] { ended(outcome); }, Qt::QueuedConnection);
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
    if (!feedTimer_.isActive())
        return;
    feedTimer_.stop();
    if (overtaken_.isEmpty())
        feed(UINT64_MAX); // everything up to now
    // Marks made while it was written, and in the seconds it began with.
    writer_->end(marks_ ? marks_->framesWithin(first_, cursor_.position(), MostMarks) : std::vector<std::size_t>());
}

void FileRecording::ended(const WriteOutcome &outcome)
{
    feedTimer_.stop();
    writer_->thread.join();
    writer_.reset();
    const QString path = QString::fromStdString(outcome.path.string());
    const QString error = !outcome.error.empty() ? QString::fromStdString(outcome.error) : overtaken_;
    if (error.isEmpty())
        emit finished(path);
    else
        emit failed(path, error);
}

} // namespace ruvo
