// File → Record to file in the window: the menu item, the status bar while a file is written, what became of it.
#include "FileRecordingView.h"

#include "FileManager.h"
#include "MomentSaver.h"
#include "Session.h"
#include "StatusNotice.h"

#include <QAction>
#include <QMessageBox>

#include <chrono>

namespace ruvo {

namespace {
const QString Lead = QStringLiteral("Recording to file ");
} // namespace

FileRecordingView::FileRecordingView(Session &session, QAction *item, StatusNotice *notice, MomentSaver *saver,
                                     QWidget *window)
    : QObject(window), session_(session), item_(item), notice_(notice), window_(window)
{
    FileRecording *file = session_.ToFile;
    connect(item_, &QAction::toggled, this, [this](bool on) {
        session_.recordToFile(on);
        // Refused (the last file is still being finished): nothing to show as on.
        if (on && !session_.ToFile->running())
            item_->setChecked(false);
    });
    const auto offer = [this](State state) { item_->setEnabled(isRecording(state)); };
    connect(&session_, &Session::stateChanged, this, offer);
    offer(session_.state());
    connect(file, &FileRecording::started, this, [this](const QString &path) {
        path_ = path;
        seconds_ = 0;
        show();
    });
    connect(file, &FileRecording::progress, this, [this](int seconds) {
        seconds_ = seconds;
        show();
    });
    connect(file, &FileRecording::finished, this, [this, saver](const QString &path) {
        ended();
        saver->showSaved(path);
    });
    connect(file, &FileRecording::failed, this, [this](const QString &path, const QString &error) {
        ended();
        const QString text = path.isEmpty()
                                 ? QStringLiteral("The recording to a file could not start:\n%1").arg(error)
                                 : QStringLiteral("The file \"%1\" ended early:\n%2\nIt holds the recording up to then.")
                                       .arg(path, error);
        // Modal to the window without an event loop of its own.
        auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

QString FileRecordingView::statusText(int seconds, const QString &name)
{
    return Lead + QStringLiteral("%1:%2: ").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0')) + name;
}

void FileRecordingView::show()
{
    // A notice of something else (a save) keeps the bar until it goes; the next second shows the file again.
    if (notice_->isVisible() && !notice_->text().startsWith(Lead))
        return;
    notice_->setToolTip(path_ + QStringLiteral("\nClick to show it in the file manager"));
    notice_->showMessage(statusText(seconds_, session_.ToFile->name()), std::chrono::milliseconds(0),
                         [path = path_] { showInFileManager(path); });
}

void FileRecordingView::ended()
{
    item_->setChecked(false);
    if (notice_->text().startsWith(Lead))
        notice_->clearMessage();
    path_.clear();
}

} // namespace ruvo
