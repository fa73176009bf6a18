// The About box: the program's name, version and purpose, and links to its maker.
#include "About.h"

#include "Config.h"
#include "Main.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

TAboutForm *AboutForm = nullptr;

namespace {
// The subject of a mail to the maker, e.g. "Ruvo 1.1".
QString mailSubject()
{
    return QStringLiteral("Ruvo ") + QString::fromLatin1(ruvo::config::shortVersion);
}
} // namespace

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

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    // The pictures live in a static library: link them in.
    Q_INIT_RESOURCE(ruvo);
    setupUi(this);
    Label3->setText(QStringLiteral("Version ") + QString::fromLatin1(ruvo::config::shortVersion));
    Label6->setText(ruvo::withoutScheme(QString::fromLatin1(ruvo::config::homePage)));
    Label7->setText(QString::fromLatin1(ruvo::config::contactMail));
    // These labels size themselves to their text, whatever the font here is.
    for (QLabel *label : {Label1, Label2, Label3, Label6, Label7})
        label->adjustSize();
    // Fonts here may run taller than the design's: wrapped texts grow downwards rather than lose lines.
    for (QLabel *label : {Label4, Label5})
        label->resize(label->width(), std::max(label->height(), label->heightForWidth(label->width())));
    for (QLabel *label : {Label6, Label7}) {
        label->setForegroundRole(QPalette::Link); // readable in dark styles too
        label->installEventFilter(this);
    }
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // Centred on the screen, not over the main window.
    move(screen()->availableGeometry().center() - rect().center());
}

TAboutForm::~TAboutForm()
{
    // Its window owns it: it may go with the window.
    if (::AboutForm == this)
        ::AboutForm = nullptr;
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
    MainForm->Sto_OpenWebSite(QString::fromLatin1(ruvo::config::homePage));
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
