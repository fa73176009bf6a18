// Keeping the moment in the window: Save As…'s dialog, what became of each save, and dragging the audio out.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <vector>

class QWidget;

namespace ruvo {

struct Moment;
class SaveJobs;
class StatusNotice;

// The window's side of `SaveJobs`: its dialog, error boxes and notices.
class MomentSaver : public QObject {
    Q_OBJECT

public:
    // Saves through `saves`. `window` owns the dialog and the error boxes,
    // `notice` tells what became of a save, and pressing on `dragSource` and
    // dragging drags the audio out as a file.
    MomentSaver(SaveJobs &saves, QWidget *window, StatusNotice *notice, QWidget *dragSource);

    // File → Save As…: the desktop's file dialog; Save goes on in its folder and format.
    void saveAs();
    // Tells that `path` was written, in the status bar; a click there shows it in the file manager.
    void showSaved(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Saves `moment` as `chosen` in the file dialog, with `filter` the file type chosen there.
    void saveChosen(Moment moment, const QString &chosen, const QString &filter);
    void showFailed(const QString &file, const QString &error);
    void showWarning(const QString &warning);
    void showProgress(int percent);
    void startDrag();

    SaveJobs &saves_;
    QWidget *window_;
    StatusNotice *notice_;
    QWidget *dragSource_;
    bool pressed_ = false;
    QPoint pressedAt_;
};

} // namespace ruvo
