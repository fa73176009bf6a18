// Keeping the moment in the window: Save As…'s dialog, what became of each save, and dragging the audio out.
#include "MomentSaver.h"

#include "FileManager.h"
#include "SaveJobs.h"
#include "StatusNotice.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <future>

namespace ruvo {

namespace {

using namespace std::chrono_literals;

constexpr auto NoticeTime = 8s;

// The file dialog's choices, in the order of AudioFormats.
const QStringList FormatFilters{
    QStringLiteral("FLAC, lossless (*.flac)"),
    QStringLiteral("WAV, 16-bit PCM (*.wav)"),
    QStringLiteral("Ogg Opus (*.opus)"),
    QStringLiteral("MP3 (*.mp3)"),
};

// The dragged file, offered as soon as it is asked for: a drop that comes
// before the file is written waits for it.
class DraggedFile : public QMimeData {
public:
    explicit DraggedFile(std::shared_future<QString> file) : file_(std::move(file)) {}

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!hasFormat(mimeType))
            return {};
        const QString path = file_.get();
        if (path.isEmpty())
            return {};
        const QUrl url = QUrl::fromLocalFile(path);
        if (type.id() == QMetaType::QByteArray)
            return url.toEncoded() + "\r\n";
        return QVariantList{url};
    }

private:
    std::shared_future<QString> file_;
};

} // namespace

MomentSaver::MomentSaver(SaveJobs &saves, QWidget *window, StatusNotice *notice, QWidget *dragSource)
    : QObject(window), saves_(saves), window_(window), notice_(notice), dragSource_(dragSource)
{
    connect(&saves_, &SaveJobs::nothingRecorded, this,
            [this] { notice_->showMessage(QStringLiteral("Nothing recorded yet"), NoticeTime); });
    connect(&saves_, &SaveJobs::progress, this, &MomentSaver::showProgress);
    connect(&saves_, &SaveJobs::saved, this, &MomentSaver::showSaved);
    connect(&saves_, &SaveJobs::failed, this, &MomentSaver::showFailed);
    connect(&saves_, &SaveJobs::warned, this, &MomentSaver::showWarning);
    dragSource_->installEventFilter(this);
}

void MomentSaver::saveAs()
{
    // What was heard when the user asked, not when the dialog closes.
    Moment moment = saves_.snapshot();
    if (moment.audio.empty())
        return;
    const AudioFormat format = saves_.format();
    const QString name = SaveJobs::momentName(format);
    // In the folder Save writes to, or, while it does not exist yet, the one last seen in a file dialog.
    auto *dialog = new QFileDialog(window_, QStringLiteral("Save As"), QDir(saves_.saveFolder()).filePath(name),
                                   FormatFilters.join(QStringLiteral(";;")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A taken name is not replaced but numbered, so there is nothing to confirm.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(name);
    dialog->selectNameFilter(FormatFilters[qsizetype(std::ranges::find(AudioFormats, format) - AudioFormats.begin())]);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, dialog, moment = std::move(moment)](const QString &file) mutable {
                saveChosen(std::move(moment), file, dialog->selectedNameFilter());
            });
    // Modal to the window without an event loop of its own; it goes with the window.
    dialog->open();
}

void MomentSaver::saveChosen(Moment moment, const QString &chosen, const QString &filter)
{
    const QFileInfo file(chosen);
    // The name's own suffix wins; a name without one of ours takes the chosen filter's.
    AudioFormat format = AudioFormats[std::size_t(std::max<qsizetype>(FormatFilters.indexOf(filter), 0))];
    QString name = file.fileName();
    if (const auto named = formatFromSuffix(file.suffix().toStdString()))
        format = *named;
    else
        name += u'.' + QString::fromLatin1(formatSuffix(format));
    // Save goes on in the folder and format chosen, once this has written its file there.
    saves_.saveAs(std::move(moment), format, file.absolutePath(), name);
}

void MomentSaver::showSaved(const QString &path)
{
    QString where = QFileInfo(path).absolutePath();
    if (where.startsWith(QDir::homePath() + u'/'))
        where = u'~' + where.mid(QDir::homePath().size());
    const QString lead = QStringLiteral("Saved to ");
    const int room =
        notice_->parentWidget()->contentsRect().width() - notice_->fontMetrics().horizontalAdvance(lead) - 12;
    where = notice_->fontMetrics().elidedText(where, Qt::ElideMiddle, room);
    notice_->setToolTip(path + QStringLiteral("\nClick to show it in the file manager"));
    notice_->showMessage(lead + where, NoticeTime, [path] { showInFileManager(path); });
}

void MomentSaver::showFailed(const QString &file, const QString &error)
{
    notice_->clearMessage();
    // Modal to the window without an event loop of its own; a second failure stacks a box on the first.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
                                QStringLiteral("The recording could not be saved as \"%1\":\n%2").arg(file, error),
                                QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MomentSaver::showWarning(const QString &warning)
{
    // Modal to the window without an event loop of its own.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), warning, QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MomentSaver::showProgress(int percent)
{
    notice_->showMessage(QStringLiteral("Saving… %1%").arg(percent), 0ms);
}

bool MomentSaver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != dragSource_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressed_ && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressed_ = false;
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        break;
    default:
        break;
    }
    return false;
}

void MomentSaver::startDrag()
{
    Moment moment = saves_.snapshot();
    if (moment.audio.empty())
        return;
    auto *drag = new QDrag(dragSource_);
    drag->setMimeData(new DraggedFile(saves_.startDragFile(std::move(moment))));
    const QPointer<MomentSaver> self(this);
    // A drag has no other form than a loop of its own, until the drop.
    const bool taken = drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
    // Closed meanwhile: the drag and its file went with the window.
    if (!self)
        return;
    drag->deleteLater();
    if (!taken)
        saves_.letDragFileGo();
}

} // namespace ruvo
