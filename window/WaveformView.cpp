// Options → Waveform: the kept seconds as a strip below the buttons, new audio entering at the right, a playhead during a replay.
#include "WaveformView.h"

#include "SegmentRing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace ruvo {

namespace {
constexpr int Height = 48;
}

WaveformView::WaveformView(const SegmentRing &ring, std::function<Playhead()> playhead, QWidget *parent)
    : QWidget(parent), ring_(ring), playhead_(std::move(playhead))
{
    setAccessibleName(QStringLiteral("Waveform"));
    setAccessibleDescription(QStringLiteral("The kept seconds, oldest at the left"));
    setAttribute(Qt::WA_OpaquePaintEvent); // it paints every pixel
    moveRest_.setSingleShot(true);
    moveRest_.setInterval(100);
    connect(&moveRest_, &QTimer::timeout, this, [this] {
        if (moved_)
            moveOn();
    });
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WaveformView::sizeHint() const
{
    return {0, Height};
}

int WaveformView::columns() const
{
    return int(std::lround(width() * devicePixelRatioF()));
}

void WaveformView::showEvent(QShowEvent *event)
{
    // The ring went on while out of sight: take it whole.
    envelope_.restart();
    frame();
    QWidget::showEvent(event);
}

void WaveformView::resizeEvent(QResizeEvent *event)
{
    frame();
    QWidget::resizeEvent(event);
}

void WaveformView::showMoments(const PhraseFinder &phrases, const Marks &marks, std::function<bool()> followMoments)
{
    phrases_ = &phrases;
    marks_ = &marks;
    followMoments_ = std::move(followMoments);
    setFocusPolicy(Qt::StrongFocus); // Left and Right go from phrase to phrase
    update();
}

void WaveformView::frame()
{
    if (!isVisible())
        return;
    const WaveEnvelope::Change change = envelope_.follow(ring_, columns());
    // A phrase ended or began (its shading reaches back from the newest column), a mark came or went.
    const bool phrasesChanged = followMoments_ && followMoments_();
    bool marksChanged = false;
    if (marks_) {
        const std::size_t shown = marks_->offsets().size();
        marksChanged = shown != marksShown_;
        marksShown_ = shown;
    }
    if (phrasesChanged || marksChanged)
        describeMoments();
    if (change == WaveEnvelope::Change::All || phrasesChanged || marksChanged)
        moveOn();
    else if (change == WaveEnvelope::Change::Newest && !moved_)
        update(columnRect(envelope_.width() - 1)); // most frames only the newest column grows
    const Playhead at = playhead_();
    const std::uint64_t ahead = std::uint64_t(at.length - at.heard) * FrameBytes;
    const int column = at.length > 0 ? envelope_.columnAt(at.end - std::min(at.end, ahead)) : -1;
    if (column != playheadColumn_) {
        update(columnRect(playheadColumn_));
        update(columnRect(column));
        playheadColumn_ = column;
    }
}

void WaveformView::moveOn()
{
    // The whole strip moves on at most ten times a second: it costs the most to repaint.
    if (moveRest_.isActive()) {
        moved_ = true;
        return;
    }
    moved_ = false;
    update();
    moveRest_.start();
}

QRect WaveformView::columnRect(int column) const
{
    // In logical pixels, wide enough for the playhead's mark around it.
    const qreal ratio = devicePixelRatioF();
    const int x = int(std::floor(column / ratio));
    return {x - 2, 0, 5, height()};
}

void WaveformView::paintEvent(QPaintEvent *)
{
    // The window's own colours, which every style keeps readable on each other.
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    // In device pixels: a column each.
    const qreal ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    const int high = int(std::lround(height() * ratio));
    const double middle = (high - 1) / 2.0;
    const double scale = (high - 2) / 65536.0;
    if (phrases_) {
        for (const PhraseFinder::Phrase &phrase : phrases_->phrases())
            shade(painter, phrase.from, phrase.to, high, 70);
        if (const auto underWay = phrases_->underWay())
            shade(painter, underWay->from, underWay->to, high, 70);
    }
    // The part selected, or being dragged across, deeper.
    if (dragColumn_ >= 0) {
        QColor colour = colours.color(QPalette::Highlight);
        colour.setAlpha(160);
        painter.fillRect(QRect(std::min(pressColumn_, dragColumn_), 0, std::abs(dragColumn_ - pressColumn_) + 1, high),
                         colour);
    } else if (selectedTo_ > selectedFrom_) {
        shade(painter, selectedFrom_, selectedTo_, high, 160);
    }
    painter.setPen(QPen(colours.color(QPalette::WindowText), 0));
    for (int x = 0; x < envelope_.width(); ++x) {
        const WaveEnvelope::Column column = envelope_.column(x);
        if (column.empty())
            continue;
        const int top = int(std::floor(middle - column.max * scale));
        const int bottom = int(std::ceil(middle - column.min * scale));
        painter.drawLine(x, top, x, bottom);
    }
    if (marks_) {
        const QColor colour = colours.color(QPalette::Link);
        for (const std::uint64_t mark : marks_->offsets())
            if (const int x = envelope_.columnAt(mark); x >= 0)
                painter.fillRect(QRect(x - int(ratio) + 1, 0, std::max(1, int(ratio) * 2 - 1), high), colour);
    }
    if (hasFocus()) { // taken with Tab, for Left and Right
        painter.setPen(QPen(colours.color(QPalette::Highlight), 0, Qt::DotLine));
        painter.drawRect(QRect(0, 0, int(std::lround(width() * ratio)) - 1, high - 1));
    }
    if (playheadColumn_ >= 0)
        painter.fillRect(QRect(playheadColumn_ - int(ratio) + 1, 0, std::max(1, int(ratio) * 2 - 1), high),
                         colours.color(QPalette::Highlight));
}

void WaveformView::showSelection(std::uint64_t from, std::uint64_t to)
{
    selectedFrom_ = from;
    selectedTo_ = to;
    update();
}

int WaveformView::columnOf(const QMouseEvent *event) const
{
    return std::clamp(int(std::floor(event->position().x() * devicePixelRatioF())), 0, std::max(0, envelope_.width() - 1));
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    if (!phrases_ || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressColumn_ = columnOf(event);
    dragColumn_ = -1;
}

void WaveformView::mouseMoveEvent(QMouseEvent *event)
{
    if (pressColumn_ < 0)
        return QWidget::mouseMoveEvent(event);
    // A few pixels make a drag rather than a shaky click.
    const int column = columnOf(event);
    if (dragColumn_ < 0 && std::abs(column - pressColumn_) < 3 * devicePixelRatioF())
        return;
    dragColumn_ = column;
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressColumn_ < 0 || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int column = std::exchange(pressColumn_, -1);
    if (const int drag = std::exchange(dragColumn_, -1); drag >= 0) {
        emit selected(envelope_.offsetOfColumn(std::min(column, drag)), envelope_.offsetOfColumn(std::max(column, drag) + 1));
        return;
    }
    for (const PhraseFinder::Phrase &phrase : shownPhrases()) {
        const int last = envelope_.columnAt(phrase.to - std::min<std::uint64_t>(phrase.to, FrameBytes));
        if (last >= column && envelope_.columnAt(phrase.from) <= column) {
            emit phraseClicked(phrase);
            return;
        }
    }
    emit selected(0, 0);
}

std::vector<PhraseFinder::Phrase> WaveformView::shownPhrases() const
{
    std::vector<PhraseFinder::Phrase> shown(phrases_->phrases().begin(), phrases_->phrases().end());
    if (const auto underWay = phrases_->underWay())
        shown.push_back(*underWay);
    return shown;
}

void WaveformView::keyPressEvent(QKeyEvent *event)
{
    // Left and Right select the phrase before or after the selection (with none, the newest or the oldest); with
    // Shift they extend it to that phrase.
    const bool back = event->key() == Qt::Key_Left;
    if (!phrases_ || (!back && event->key() != Qt::Key_Right))
        return QWidget::keyPressEvent(event);
    const std::vector<PhraseFinder::Phrase> shown = shownPhrases();
    const bool none = selectedTo_ <= selectedFrom_;
    const PhraseFinder::Phrase *next = nullptr;
    if (back) {
        for (auto phrase = shown.rbegin(); phrase != shown.rend() && !next; ++phrase)
            if (none || phrase->from < selectedFrom_)
                next = &*phrase;
    } else {
        for (auto phrase = shown.begin(); phrase != shown.end() && !next; ++phrase)
            if (none || phrase->to > selectedTo_)
                next = &*phrase;
    }
    if (!next)
        return;
    if (event->modifiers() & Qt::ShiftModifier && !none)
        emit selected(std::min(selectedFrom_, next->from), std::max(selectedTo_, next->to));
    else
        emit selected(next->from, next->to);
    // Told to screen readers: how long the selection is and how far back it ends.
    const std::uint64_t newest = ring_.held().to;
    setAccessibleDescription(QStringLiteral("Selected %1 s, ending %2 s before the newest audio")
                                 .arg(double(selectedTo_ - selectedFrom_) / BytesPerSecond, 0, 'f', 1)
                                 .arg(double(newest - std::min(newest, selectedTo_)) / BytesPerSecond, 0, 'f', 1));
}

void WaveformView::describeMoments()
{
    // Told to screen readers as it changes: a phrase ends, a mark is made or leaves.
    setAccessibleDescription(QStringLiteral("The kept seconds, oldest at the left: %1 phrases, %2 marks")
                                 .arg(phrases_->phrases().size())
                                 .arg(marksShown_));
}

void WaveformView::shade(QPainter &painter, std::uint64_t from, std::uint64_t to, int high, int alpha) const
{
    const int last = envelope_.columnAt(to - std::min<std::uint64_t>(to, FrameBytes));
    if (last < 0)
        return;
    const int first = std::max(0, envelope_.columnAt(from));
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(alpha); // the waveform stays readable over it, in light and dark themes
    painter.fillRect(QRect(first, 0, last - first + 1, high), colour);
}

} // namespace ruvo
