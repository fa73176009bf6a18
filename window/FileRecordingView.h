// A file recorded onward in the window: the status bar while it is written, and an error box should it fail.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace ruvo {

class FileRecording;
class StatusNotice;

// While `file` is written, `notice` tells so ("<lead> 0:12: Ruvo
// 2026-12-16 23-11-00.flac"), with its running length and name, unless it has
// something else to say just then; a click shows the file in the file
// manager. A file that could not start, or ended early, is told in an error
// box over `window`; a finished one is the caller's to tell.
class FileRecordingView : public QObject {
    Q_OBJECT

public:
    FileRecordingView(const FileRecording &file, QString lead, StatusNotice *notice, QWidget *window);

    // Tells `text` of the file `path` in the status bar, a click showing it,
    // until the next file takes its place or something else is said.
    void tell(const QString &text, const QString &path);

signals:
    // The file has ended, whatever ended it.
    void ended();

private:
    void show();
    void end();

    const FileRecording &file_;
    const QString lead_;
    StatusNotice *notice_;
    QString told_; // what it last said in the status bar
    QString path_; // the file being written, under its working name
    int seconds_ = 0;
};

} // namespace ruvo
