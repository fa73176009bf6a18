// A file recorded onward in the window: the status bar while it is written, and an error box should it fail.
#include "FileRecordingView.h"

#include "FileManager.h"
#include "FileRecording.h"
#include "StatusNotice.h"

#include <QMessageBox>

#include <chrono>
#include <utility>

namespace ruvo {

FileRecordingView::FileRecordingView(const FileRecording &file, QString lead, StatusNotice *notice, QWidget *window)
    : QObject(window), file_(file), lead_(std::move(lead) + u' '), notice_(notice)
{
    connect(&file_, &FileRecording::started, this, [this](const QString &path) {
        path_ = path;
        seconds_ = 0;
        show();
    });
    connect(&file_, &FileRecording::progress, this, [this](int seconds) {
        seconds_ = seconds;
        show();
    });
    connect(&file_, &FileRecording::finished, this, &FileRecordingView::end);
    connect(&file_, &FileRecording::failed, this, [this, window](const QString &path, const QString &error) {
        end();
        const QString text = path.isEmpty()
                                 ? QStringLiteral("The recording to a file could not start:\n%1").arg(error)
                                 : QStringLiteral("The file \"%1\" ended early:\n%2\nIt holds the recording up to then.")
                                       .arg(path, error);
        // Modal to the window without an event loop of its own.
        auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

void FileRecordingView::show()
{
    // A notice of something else (a save) keeps the bar until it goes; the next second shows the file again.
    if (notice_->isVisible() && notice_->text() != told_)
        return;
    tell(lead_ + QStringLiteral("%1:%2: ").arg(seconds_ / 60).arg(seconds_ % 60, 2, 10, QChar(u'0')) + file_.name(),
         path_);
}

void FileRecordingView::tell(const QString &text, const QString &path)
{
    notice_->setToolTip(path + QStringLiteral("\nClick to show it in the file manager"));
    notice_->showMessage(text, std::chrono::milliseconds(0), [path] { showInFileManager(path); });
    told_ = notice_->text();
}

void FileRecordingView::end()
{
    if (notice_->isVisible() && notice_->text() == told_)
        notice_->clearMessage();
    told_.clear();
    path_.clear();
    emit ended();
}

} // namespace ruvo
