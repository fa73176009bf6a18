// A short message in the status bar, shown in place of its panels for a few seconds.
#include "StatusNotice.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>

namespace ruvo {

StatusNotice::StatusNotice(QStatusBar *bar, QList<QWidget *> panels)
    : QLabel(bar), panels_(std::move(panels))
{
    setObjectName(QStringLiteral("StatusNotice"));
    setTextFormat(Qt::PlainText);
    // As wide as the bar lets it be, not as its text, which is cut to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
    explainCut();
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
    setToolTip({});
    hide();
    for (QWidget *panel : panels_)
        panel->show();
}

void StatusNotice::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onClick_ && rect().contains(event->position().toPoint()))
        onClick_();
}

QRect StatusNotice::textRoom() const
{
    // Where a label puts its text: within its margin, and indented from a frame (the bar's style draws one).
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int fromFrame = frameWidth() > 0 ? fontMetrics().horizontalAdvance(u'x') / 2 - margin() : 0;
    room.setLeft(room.left() + std::max(indent() >= 0 ? indent() : fromFrame, 0));
    return room;
}

void StatusNotice::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    const QRect room = textRoom();
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
}

void StatusNotice::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    explainCut();
}

void StatusNotice::explainCut()
{
    if (onClick_)
        return;
    const bool cut = fontMetrics().horizontalAdvance(text()) > textRoom().width();
    setToolTip(cut ? text() : QString());
}

} // namespace ruvo
