// Recording onward into a file: what the ring holds from a chosen point, then the live input, without a gap.
#pragma once

#include "AudioFile.h"
#include "RingCursor.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace ruvo {

class Marks;
struct SegmentRing;

// One file at a time. A RingCursor follows the ring on the user-interface
// thread, from the point start() is given, through what the ring held then
// and on into what capture publishes; what it reads goes to a thread of the
// file's own (behind the window and capture), which encodes it into an
// AudioStreamFile and flushes that every second; what waits for that thread
// is bounded, the ring holding the rest while the disk is slow. The cursor's stream offsets
// make the join seamless: no sample is left out or read twice. A cursor that
// the ring overtakes (it dropped what came next) ends the file there with an
// error rather than with a silent gap. What the thread does comes back as
// queued signals. "Record to file" starts at the oldest audio held; a file
// started by a sound starts a chosen few seconds back, and its end is the
// session's to choose as well.
class FileRecording : public QObject {
    Q_OBJECT

public:
    // The moments `marks` holds within the file go into it as a save's do (none without).
    explicit FileRecording(const SegmentRing &ring, const Marks *marks = nullptr, QObject *parent = nullptr);
    // Finishes the file under way with what capture has published, waiting
    // for its thread while its disk takes what it writes; one whose disk has
    // stalled for SaveJobs::StallLimit is left to end the file alone, which
    // stays under its working name until then.
    ~FileRecording() override;

    // Starts a file with the ring's audio from the byte `from` of its stream
    // (the oldest held, when it no longer holds that) and goes on with what
    // capture adds, up to the byte `end` at most: in `format` into `folder`,
    // named "Ruvo yyyy-MM-dd HH-mm-ss.suffix" for the wall-clock time of its
    // first sample. Nothing while a file is under way.
    void start(AudioFormat format, const QString &folder, std::uint64_t from, std::uint64_t end = UINT64_MAX);
    // Moves the end of the file under way to the byte `end`, which it has not read past.
    void endAt(std::uint64_t end) { end_ = end; }
    // Ends the file with what capture has published up to now, or up to its end; finished() or failed() follows.
    void finish();
    // From start() until finished() or failed().
    bool running() const { return writer_ != nullptr; }
    // The name the file takes once finished.
    const QString &name() const { return name_; }

signals:
    // The file is being written, under its working name `path`.
    void started(const QString &path);
    // How many seconds of audio it holds, each time that grows by one.
    void progress(int seconds);
    // The file is complete, under its name.
    void finished(const QString &path);
    // After finished(): something the user should know about the file, naming it.
    void warned(const QString &warning);
    // It could not be started (`path` empty), or it ended early: `path` then
    // holds what came before, a file that plays, and `error` says why. A
    // disk that takes nothing for SaveJobs::StallLimit ends it so: its
    // thread is left to end the file once the disk answers, and what waited
    // for it goes.
    void failed(const QString &path, const QString &error);

private slots:
    // What the file's thread has told: that the file started, and what became of it.
    void takeNews();

private:
    struct Writer;

    // Hands what capture has published since the last look to the file's thread, at most `most` bytes; false
    // when the ring no longer holds what comes next.
    bool handOver(std::uint64_t most);
    // The same, the file ending with an error in that case.
    bool feed(std::uint64_t most);
    // As the file's thread has ended.
    void ended(const WriteOutcome &outcome);
    // Ends the file whose disk has stalled, leaving its thread to finish it alone.
    void giveUp();

    const SegmentRing &ring_;
    const Marks *marks_;
    RingCursor cursor_;
    std::uint64_t first_ = 0; // the stream's byte the file began with
    QTimer feedTimer_;
    std::shared_ptr<Writer> writer_; // shared with its thread, which may outlive this on a stalled disk
    QString partPath_;               // the file under way, once started
    std::uint64_t end_ = UINT64_MAX;
    QString name_;
    QString overtaken_; // why the file ended before it was asked to
    bool finishing_ = false; // nothing more is handed over; the timer only watches the disk
    int shownSeconds_ = 0;
};

} // namespace ruvo
