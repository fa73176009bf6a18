// A short message in the status bar, shown in place of its panels for a few seconds.
#include "StatusNotice.h"

#include <QMouseEvent>
#include <QStatusBar>

StatusNotice::StatusNotice(QStatusBar *bar, QList<QWidget *> panels)
    : QLabel(bar), panels_(std::move(panels))
{
    setObjectName(QStringLiteral("StatusNotice"));
    setTextFormat(Qt::PlainText);
    hide(); // before it joins the bar, which would show it
    bar->addWidget(this, 1);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &StatusNotice::clearMessage);
}

void StatusNotice::showMessage(const QString &text, std::chrono::milliseconds shownFor, std::function<void()> onClick)
{
    setText(text);
    onClick_ = std::move(onClick);
    // What can be clicked looks like a link.
    setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QFont linkFont = font();
    linkFont.setUnderline(bool(onClick_));
    setFont(linkFont);
    QPalette linkPalette = parentWidget()->palette();
    if (onClick_)
        linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    setPalette(linkPalette);
    for (QWidget *panel : panels_)
        panel->hide();
    show();
    if (shownFor.count() > 0)
        timer_.start(shownFor);
    else
        timer_.stop();
}

void StatusNotice::clearMessage()
{
    timer_.stop();
    onClick_ = nullptr;
    hide();
    for (QWidget *panel : panels_)
        panel->show();
}

void StatusNotice::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onClick_ && rect().contains(event->position().toPoint()))
        onClick_();
}
