// Room for the controls' texts where a style draws them larger than the design allows.
#include "RoomForText.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace ruvo {

QSize missingRoom(const QWidget *control)
{
    QRect contents;
    QString text;
    if (const auto *button = qobject_cast<const QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        text = QString(button->text()).remove(u'&'); // the accelerator's mark is not drawn
    } else if (const auto *label = qobject_cast<const QLabel *>(control)) {
        contents = label->contentsRect();
        text = label->text();
    } else {
        return {};
    }
    // The ink, not the line: the design's small buttons hold the letters but not a whole line's height. The
    // line is centred in the contents, so the ink sits where the font's ascent and descent put it, most often
    // lower than the middle: it needs twice the room it misses on its worse side.
    const QFontMetrics metrics = control->fontMetrics();
    const QRect ink = metrics.tightBoundingRect(text);
    const int baseline = contents.top() + (contents.height() - metrics.height()) / 2 + metrics.ascent();
    const int above = contents.top() - (baseline + ink.top());
    const int below = baseline + ink.bottom() - contents.bottom();
    const QSize needed(metrics.horizontalAdvance(text), contents.height() + 2 * std::max(above, below));
    return (needed - contents.size()).expandedTo(QSize(0, 0));
}

QSize makeRoomForText(QWidget *area)
{
    // The style and style sheet set the fonts and frames when polishing.
    area->ensurePolished();
    QList<QWidget *> controls = area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    std::ranges::sort(controls, {}, &QWidget::y);
    int wider = 0;
    for (const QWidget *control : controls)
        wider = std::max(wider, missingRoom(control).width());
    int lower = 0;
    for (QWidget *control : controls) {
        const int taller = missingRoom(control).height();
        control->setGeometry(control->x(), control->y() + lower, control->width() + wider, control->height() + taller);
        lower += taller;
    }
    const QSize grown(wider, lower);
    if (!grown.isNull())
        area->setFixedSize(area->size() + grown);
    return grown;
}

} // namespace ruvo
