// Keeping the moment: what the ring holds, saved to a sound file by menu or key, or dragged out of the window.
#pragma once

#include "AudioFile.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class QWidget;
class StatusNotice;

namespace ruvo {
struct SegmentRing;
} // namespace ruvo

// Every save takes a snapshot of the ring on the user-interface thread and
// encodes it on a thread of its own, so that recording, replaying and other
// saves go on meanwhile.
class MomentSaver : public QObject {
    Q_OBJECT

public:
    // Saves what `ring` holds. `window` owns the dialogs and error boxes,
    // `notice` tells what became of a save, and pressing on `dragSource` and
    // dragging drags the audio out as a file. While `held` says so (a replay
    // holds the window), what became of a save waits.
    MomentSaver(const ruvo::SegmentRing &ring, QWidget *window, StatusNotice *notice, QWidget *dragSource,
                std::function<bool()> held);
    // The window may go at once: finishSaves() waits for the saves still running.
    ~MomentSaver() override;

    // The folder chosen with Save As (empty: the default) and the format last chosen.
    void setFolder(const QString &folder) { chosenFolder_ = folder; }
    QString chosenFolder() const { return chosenFolder_; }
    void setFormat(ruvo::AudioFormat format) { format_ = format; }

    // File → Save: at once, into the folder and the format last chosen.
    void save();
    // File → Save As…: the desktop's file dialog; remembers its folder and format.
    void saveAs();
    // Save for a caller outside the window: to `file` (empty: as Save does),
    // its format from its extension. `done` gets the path written, or why
    // nothing was, instead of an error box.
    using Done = std::function<void(const QString &path, const QString &error)>;
    void saveTo(const QString &file, Done done);

    // Where Save writes: the folder last chosen with Save As, else Music/Ruvo.
    QString folder() const;
    ruvo::AudioFormat format() const { return format_; }
    static QString defaultFolder();
    // Waits for the saves that outlived their window, the event loop running
    // meanwhile, and tells each caller outside what became of its file: each
    // file is then complete or not there.
    static void finishSaves();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Job;

    // The ring's audio now; empty, after saying so, when nothing is recorded yet.
    std::vector<std::int16_t> takeSnapshot();
    std::shared_ptr<Job> start(std::vector<std::int16_t> audio, ruvo::AudioFormat format, const QString &folder,
                               const QString &name, bool announce, Done done = {});
    // Takes the oldest of `jobs` off once it has ended, its caller outside told; none while it runs.
    static std::shared_ptr<Job> takeEnded(std::list<std::shared_ptr<Job>> &jobs);
    // The saves of windows that have gone, until finishSaves() has seen them end.
    static std::list<std::shared_ptr<Job>> &outliving();
    // Reports the saves that have ended, in the order they were started.
    void collect();
    void showProgress();
    void startDrag();
    // Lets the last dragged file go: removed now, or once written.
    void dropDraggedFile();

    const ruvo::SegmentRing &ring_;
    QWidget *window_;
    StatusNotice *notice_;
    QWidget *dragSource_;
    std::function<bool()> held_;
    QString chosenFolder_; // empty: the default
    ruvo::AudioFormat format_ = ruvo::AudioFormat::Flac;
    std::list<std::shared_ptr<Job>> jobs_; // running, or ended and not reported yet
    QTimer pollTimer_;                     // while there are jobs: progress and results
    bool reporting_ = false;               // an error box is up
    bool pressed_ = false;
    QPoint pressedAt_;
    std::unique_ptr<QTemporaryDir> dragFolder_; // the file dragged out, until the program ends
    std::shared_ptr<Job> dragJob_;              // the file last dragged out, until let go
};
