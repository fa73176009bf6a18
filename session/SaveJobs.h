// Keeping the moment: what the ring holds, encoded to sound files one at a time, off the window's thread.
#pragma once

#include "AudioFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace ruvo {

struct SegmentRing;
class Marks;

// What the ring held at a moment: its audio, the wall-clock time of its first sample, and the marks in it.
struct Moment {
    std::vector<std::int16_t> audio;
    WallTime start;
    std::vector<std::size_t> marks{}; // frames from the first, oldest first
};

// Puts the calling thread behind the window and capture when the processor is short: for encoders.
void runBehindWindow();

// Every save takes a snapshot of the ring on the user-interface thread and
// waits its turn in one queue, the program's, whose saves are encoded one at
// a time on a thread behind the window, so that recording and replaying go
// on meanwhile. The queue is bounded: a save that finds MostWaiting waiting
// already is refused, its snapshot let go, and told as a failure. What
// became of each save comes back as a signal on the user-interface thread,
// in the order the saves were started. A dragged file waits for no save.
class SaveJobs : public QObject {
    Q_OBJECT

public:
    static constexpr AudioFormat DefaultFormat = AudioFormat::Flac;
    // Saves waiting behind the one being written, each holding its snapshot.
    static constexpr std::size_t MostWaiting = 3;
    // How long the program's end waits for a save whose disk takes nothing.
    static constexpr std::chrono::seconds StallLimit{10};
    // Told what became of a save asked for from outside: the path written (and,
    // when there is one, a warning, which names the file), or why nothing was,
    // naming the file.
    using Done = std::function<void(const QString &path, const QString &error)>;

    // Saves what `ring` holds. While `held` says so (a replay holds the
    // window), what became of a save waits.
    SaveJobs(const SegmentRing &ring, std::function<bool()> held, QObject *parent = nullptr);
    // May go at once: the saves still running finish, and their callers are
    // told, on their own or in finishSaves().
    ~SaveJobs() override;

    // Where Save writes: the folder chosen, empty for defaultFolder(); the
    // default itself is kept as empty.
    QString folder() const { return chosenFolder_; }
    void setFolder(const QString &folder);
    // The folder chosen, else defaultFolder().
    QString saveFolder() const;
    AudioFormat format() const { return format_; }
    void setFormat(AudioFormat format) { format_ = format; }
    // Music/Ruvo.
    static QString defaultFolder();

    // Each moment saved from now on carries the marks of `marks` in it.
    void setMarks(const Marks &marks) { marks_ = &marks; }
    // The ring's audio now; empty, after nothingRecorded(), when nothing is recorded yet.
    Moment snapshot();
    // The name of a moment kept at `at`: "Ruvo yyyy-MM-dd HH-mm-ss.suffix", in local time.
    static QString momentName(AudioFormat format, const QDateTime &at = QDateTime::currentDateTime());

    // File → Save: the ring now, into saveFolder(), in format(), named for the moment.
    void save();
    // Saves `moment` in `format` into `folder` as `name`, numbered when that is taken.
    void start(Moment moment, AudioFormat format, const QString &folder, const QString &name);
    // File → Save As…: as start(); once the file is written, Save goes on in its folder and format.
    void saveAs(Moment moment, AudioFormat format, const QString &folder, const QString &name);
    // Save for a caller outside the window: to `file` (empty: as Save does),
    // its format from its extension. `done` is told the path written, or why
    // nothing was, in place of failed().
    void saveTo(const QString &file, Done done);

    // `audio` as a file to drag out of the window: a WAV in a temporary
    // folder of its own, told of nowhere. The future gives its path once
    // written, empty when it was not. One at a time: a new one lets the one
    // before go, and the end lets the last go.
    std::shared_future<QString> startDragFile(Moment moment);
    // Lets the last dragged file go: its writing is abandoned, and the file is
    // removed now or once written. For a file no target took: one taken may
    // still be being copied.
    void letDragFileGo();

    // Waits for the saves that outlived their SaveJobs, the event loop running
    // meanwhile, and tells each caller outside what became of its file: each
    // file is then complete or not there. A save whose disk takes nothing for
    // StallLimit is given up, and so are those waiting behind it: their
    // callers are told that they were not written, the hidden temporary file
    // of the one under way being left to be removed as a stale one. For the
    // program's end, after its event loop has returned.
    static void finishSaves();

signals:
    // A save was asked for before anything was recorded.
    void nothingRecorded();
    // The oldest save running that has taken long enough to be noticed: how far it is.
    void progress(int percent);
    // A save has written its file (one asked for from outside too).
    void saved(const QString &path);
    // A save without a caller of its own failed: the file it was to write, and why, in the system's words.
    void failed(const QString &file, const QString &error);
    // A save without a caller of its own wrote its file, with something the user should know, naming the file.
    void warned(const QString &warning);

private:
    struct Job;
    struct Outliving;
    struct Queue;

    static Outliving &outliving();
    static Queue &queue();

    enum class Kind { Save, SaveAs, Drag };
    std::shared_ptr<Job> launch(Moment moment, AudioFormat format, const QString &folder, const QString &name,
                                Kind kind, Done done = {});
    // Encodes `job` on a thread of its own.
    static void run(const std::shared_ptr<Job> &job);
    // Starts the save next in the queue, when none is being written.
    static void startNext();
    // On the user-interface thread, as the thread of `job` ends.
    static void ended(Job *job);
    // Those that the threads that have ended handed over.
    static void takeEnded();
    // Takes the oldest of `jobs` off once it has ended, its caller told and a
    // file let go removed; none while it runs.
    static std::shared_ptr<Job> takeEnded(std::list<std::shared_ptr<Job>> &jobs);
    // Tells what became of the saves that have ended, in the order they were started.
    void report();
    // The same for the saves that outlived their SaveJobs.
    static void reportOutliving();
    void reportProgress();

    const SegmentRing &ring_;
    const Marks *marks_ = nullptr;
    std::function<bool()> held_;
    QString chosenFolder_; // empty: the default
    AudioFormat format_ = DefaultFormat;
    std::list<std::shared_ptr<Job>> jobs_; // running, or ended and not reported yet
    QTimer heldTimer_;                     // looks again while reports wait on the hold
    QTimer progressTimer_;                 // while saves run
    std::shared_ptr<QTemporaryDir> dragFolder_; // until the last job writing into it has ended
    std::shared_ptr<Job> dragJob_;              // the file last dragged out, until let go
};

} // namespace ruvo
