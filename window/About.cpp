// The About box: the program's name, version and purpose, and links to its maker.
#include "About.h"

#include "Config.h"
#include "Main.h"
#include "Result.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

TAboutForm *AboutForm = nullptr;

namespace {
// The subject of a mail to the maker, e.g. "Ruvo 1.1.0".
QString mailSubject()
{
    return QStringLiteral("Ruvo ") + QString::fromLatin1(ruvo::config::version);
}

// Why `link` was not opened: the desktop found no program to hand it to.
ruvo::Result open(const QUrl &link)
{
    if (QDesktopServices::openUrl(link))
        return {};
    const bool mail = link.scheme() == QLatin1String("mailto");
    const QString program = mail                ? QStringLiteral("No mail program")
                            : link.isLocalFile() ? QStringLiteral("No program for this file")
                                                 : QStringLiteral("No web browser");
    const QString shown = mail ? link.path() : link.isLocalFile() ? link.toLocalFile() : link.toString();
    return ruvo::Result::refused(QStringLiteral("%1 answered: Ruvo could not open %2.").arg(program, shown));
}
} // namespace

QUrl ruvo::homePage()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    return QUrl::fromLocalFile(
        QDir::cleanPath(programDir.filePath(QStringLiteral("../") + QString::fromLatin1(config::readme))));
}

QString ruvo::withoutScheme(const QString &address)
{
    const qsizetype separator = address.indexOf(QLatin1String("://"));
    return separator < 0 ? address : address.mid(separator + 3);
}

QString ruvo::mailLink(const QString &address, const QString &subject)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

void ruvo::openLink(QWidget *parent, const QUrl &link)
{
    const Result opened = open(link);
    if (opened.ok())
        return;
    QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ruvo"), opened.text(), QMessageBox::Ok, over);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse); // the address can be copied
    box.exec();
}

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    // The pictures live in a static library: link them in.
    Q_INIT_RESOURCE(ruvo);
    setupUi(this);
    Label3->setText(QStringLiteral("Version ") + QString::fromLatin1(ruvo::config::version));
    Label7->setText(QString::fromLatin1(ruvo::config::contactMail));
    // These labels size themselves to their text, whatever the font here is.
    for (QLabel *label : {Label1, Label2, Label3, Label7})
        label->adjustSize();
    // The home page's path, shortened in its middle where it would run under OK (a deep build folder), whole
    // in its tooltip.
    const QString homePage = ruvo::withoutScheme(ruvo::homePage().toString());
    const int room = OKButton->x() - Label6->x() - Label6->fontMetrics().averageCharWidth();
    Label6->setText(Label6->fontMetrics().elidedText(homePage, Qt::ElideMiddle, room));
    Label6->setToolTip(homePage);
    Label6->adjustSize();
    tellLength(ruvo::SegmentCount);
    for (QLabel *label : {Label6, Label7}) {
        label->setForegroundRole(QPalette::Link); // readable in dark styles too
        label->installEventFilter(this);
    }
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // Not moved here: each time it shows, the dialog centres itself on its window.
}

TAboutForm::~TAboutForm()
{
    // Its window owns it: it may go with the window.
    if (::AboutForm == this)
        ::AboutForm = nullptr;
}

void TAboutForm::tellLength(int32_t seconds)
{
    Label4->setText(QStringLiteral("Ruvo records a wave stream and plays the last %1 of the live stream if you "
                                   "need to hear them again.")
                        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("%1 seconds").arg(seconds)));
    // Fonts here may run taller than the design's: wrapped texts grow downwards rather than lose lines.
    for (QLabel *label : {Label4, Label5})
        label->resize(label->width(), std::max(label->height(), label->heightForWidth(label->width())));
}

void TAboutForm::showEvent(QShowEvent *event)
{
    if (const auto *window = qobject_cast<TMainForm *>(parentWidget()))
        tellLength(window->Session->ring().length());
    QDialog::showEvent(event);
}

void TAboutForm::Label6MouseEnter(QLabel *sender)
{
    QFont font = sender->font();
    font.setUnderline(true);
    sender->setFont(font);
}

void TAboutForm::Label6MouseLeave(QLabel *sender)
{
    QFont font = sender->font();
    font.setUnderline(false);
    sender->setFont(font);
}

void TAboutForm::Label6Click()
{
    MainForm->Sto_OpenWebSite(ruvo::homePage().toString());
}

void TAboutForm::Label7Click()
{
    MainForm->Sto_OpenWebSite(ruvo::mailLink(QString::fromLatin1(ruvo::config::contactMail), mailSubject()));
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        Label6MouseEnter(label);
        break;
    case QEvent::Leave:
        Label6MouseLeave(label);
        break;
    case QEvent::MouseButtonRelease: {
        // A click is a left-button release over the label.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (label == Label6)
                Label6Click();
            else
                Label7Click();
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
