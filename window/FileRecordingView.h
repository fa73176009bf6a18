// File → Record to file in the window: the menu item, the status bar while a file is written, what became of it.
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace ruvo {

class MomentSaver;
class Session;
class StatusNotice;

// The checkable `item` starts and finishes the session's file; it is offered
// only while recording, and unchecked as the file ends, whatever ended it.
// While the file is written, `notice` tells so, with its running length and
// name, unless it has something else to say just then; a click shows the file
// in the file manager. A finished file is told as a save is (by `saver`); a
// file that could not start, or ended early, in an error box over `window`.
class FileRecordingView : public QObject {
    Q_OBJECT

public:
    FileRecordingView(Session &session, QAction *item, StatusNotice *notice, MomentSaver *saver, QWidget *window);

    // "Recording to file 0:12: Ruvo 2026-12-16 23-11-00.flac".
    static QString statusText(int seconds, const QString &name);

private:
    void show();
    void ended();

    Session &session_;
    QAction *item_;
    StatusNotice *notice_;
    QWidget *window_;
    QString path_; // the file being written, under its working name
    int seconds_ = 0;
};

} // namespace ruvo
