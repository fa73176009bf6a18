// Options → Record on sound: a file for each sound the input brings, with the seconds before it.
#pragma once

#include "FileRecording.h"
#include "RingCursor.h"
#include "Settings.h"
#include "SoundTrigger.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <vector>

namespace ruvo {

class Marks;
class SaveJobs;
struct SegmentRing;

// Follows what capture publishes on the UI thread (never on the capture
// thread) and judges its level: each time it rises above the threshold a file
// starts, `before` seconds back in the ring, and each time it has stayed below
// for the hang time that file ends, at the end of the hang. One file at a time
// is written; a sound that begins while the last one's file is still being
// finished waits for it.
class RecordOnSound : public QObject {
    Q_OBJECT

public:
    // Files go where File → Save puts them, in its format, as each starts, with the moments `marks` holds in them.
    RecordOnSound(const SegmentRing &ring, const SaveJobs &saves, const Marks *marks = nullptr,
                  QObject *parent = nullptr);

    FileRecording *File; // the file of the sound under way

    // Judges what capture publishes from now on.
    void start(const SoundFileOptions &options);
    // Judges no more; the file under way ends with what capture has published.
    void stop();
    bool running() const { return look_.isActive(); }
    // The files finished since Ruvo started.
    int filesWritten() const { return written_; }

signals:
    void filesWrittenChanged(int files);

private:
    // A sound waiting for its file: from where the file starts, and where it ends once the sound has ended.
    struct Sound {
        std::uint64_t from;
        std::uint64_t end = UINT64_MAX;
    };

    void judge();
    // Every sound ends at the byte `at` at the latest, its file finished there.
    void endAll(std::uint64_t at);
    void startNext();

    const SegmentRing &ring_;
    const SaveJobs &saves_;
    RingCursor cursor_;
    QTimer look_;
    SoundTrigger trigger_{0, 0};
    std::uint64_t before_ = 0; // bytes
    std::deque<Sound> waiting_;
    std::vector<SoundTrigger::Event> events_;
    int written_ = 0;
};

} // namespace ruvo
