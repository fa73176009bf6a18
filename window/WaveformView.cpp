// Options → Waveform: the kept seconds as a strip below the buttons, new audio entering at the right, a playhead during a replay.
#include "WaveformView.h"

#include "SegmentRing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    // Told when the window comes back in sight, so that what changed out of sight shows then.
    if (QWindow *shown = window()->windowHandle())
        shown->installEventFilter(this);
    // The ring went on while out of sight: take it whole.
    envelope_.restart();
    frame();
    QWidget::showEvent(event);
}

bool WaveformView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && stale_ && exposed())
        update();
    return QWidget::eventFilter(watched, event);
}

void WaveformView::changeEvent(QEvent *event)
{
    // The palette's colours differ between an active and an inactive window.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ActivationChange)
        redrawWhole();
    QWidget::changeEvent(event);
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
    redrawWhole();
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
    // A drag is drawn where the mouse is, not where its audio has gone.
    if (change == WaveEnvelope::Change::All || phrasesChanged || marksChanged || dragColumn_ >= 0)
        stale_ = true;
    const Playhead at = playhead_();
    const std::uint64_t ahead = std::uint64_t(at.length - at.heard) * FrameBytes;
    const int column = at.length > 0 ? envelope_.columnAt(at.end - std::min(at.end, ahead)) : -1;
    const int lastColumn = std::exchange(playheadColumn_, column);
    // Out of sight, nothing is painted; back in sight, the strip is drawn afresh.
    if (!exposed()) {
        stale_ = true;
        return;
    }
    if (stale_ || envelope_.newest() != drawnNewest_ || envelope_.oldest() != drawnOldest_)
        moveOn();
    else if (change == WaveEnvelope::Change::Newest && !moved_)
        update(columnRect(envelope_.width() - 1)); // most frames only the newest column grows
    if (column != lastColumn) {
        update(columnRect(lastColumn));
        update(columnRect(column));
    }
}

bool WaveformView::exposed() const
{
    const QWindow *shown = window()->windowHandle();
    return shown && shown->isExposed();
}

void WaveformView::moveOn()
{
    // The whole strip goes to the screen at most ten times a second: however little it costs to draw, handing
    // all its pixels to the display server costs the most.
    if (moveRest_.isActive()) {
        moved_ = true;
        return;
    }
    moved_ = false;
    update();
    moveRest_.start();
}

void WaveformView::redrawWhole()
{
    stale_ = true;
    update();
}

QRect WaveformView::columnRect(int column) const
{
    // In logical pixels, wide enough for the playhead's mark around it.
    const qreal ratio = devicePixelRatioF();
    const int x = int(std::floor(column / ratio));
    return {x - 2, 0, 5, height()};
}

namespace {

// Contrast of two colours as accessibility guidelines reckon it, from 1 (the same lightness) to 21.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// The least change from `ground` towards `tint`, deepened towards `away` where that is needed, that stands out
// from `ground` and leaves `ink` readable on it: a light tint where the palette's colours differ enough, a deeper
// one where they are close (dark styles whose highlight is barely lighter than their window).
QColor apart(const QColor &ground, const QColor &tint, const QColor &away, const QColor &ink)
{
    for (int deeper = 0; deeper <= 8; ++deeper)
        for (int share = 5; share <= 20; ++share) {
            const QColor colour = mixed(mixed(ground, tint, share / 20.0), away, deeper / 10.0);
            if (contrast(colour, ground) >= 1.3 && contrast(ink, colour) >= 3.0)
                return colour;
        }
    return mixed(ground, tint, 0.5);
}

} // namespace

WaveformView::Colours WaveformView::colours() const
{
    // The window's own colours, which every style keeps readable on each other; the shading a tint of its
    // highlight that shows on the window's ground, the selection one that shows on the shading, both deepened
    // away from the waveform's colour where it would not stay readable on them.
    const QPalette &palette = this->palette();
    const QColor ground = palette.color(QPalette::Window);
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor away = palette.color(contrast(ink, Qt::black) > contrast(ground, Qt::black) ? QPalette::Shadow : QPalette::Light);
    const QColor phrase = apart(ground, highlight, away, ink);
    const QColor selected = apart(phrase, highlight, away, ink);
    return {ground.rgb(), ink.rgb(), phrase.rgb(), selected.rgb(), palette.color(QPalette::Link).rgb()};
}

void WaveformView::drawStrip()
{
    const int width = envelope_.width();
    const QSize size(width, int(std::lround(height() * devicePixelRatioF())));
    if (strip_.size() != size) {
        strip_ = QImage(size, QImage::Format_RGB32);
        stale_ = true;
    }
    strip_.setDevicePixelRatio(devicePixelRatioF());
    if (stale_) {
        colours_ = colours();
        drawColumns(0, width - 1);
    } else {
        // The columns move left by as many as entered; the one that was newest may have grown since.
        const auto moved = int(std::clamp<std::int64_t>(envelope_.newest() - drawnNewest_, 0, width));
        if (moved > 0)
            for (int y = 0; y < size.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(strip_.scanLine(y));
                std::memmove(row, row + moved, std::size_t(width - moved) * sizeof(QRgb));
            }
        drawColumns(width - 1 - moved, width - 1);
        // Old audio left: the oldest column shown was counted afresh, those before it are empty.
        if (envelope_.oldest() != drawnOldest_)
            drawColumns(0, int(envelope_.oldest() / envelope_.framesPerColumn() - (envelope_.newest() - (width - 1))));
    }
    stale_ = false;
    drawnNewest_ = envelope_.newest();
    drawnOldest_ = envelope_.oldest();
}

void WaveformView::drawColumns(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, envelope_.width() - 1);
    if (first > last)
        return;
    grounds_.assign(std::size_t(last - first + 1), colours_.ground);
    if (phrases_) {
        if (const auto underWay = phrases_->underWay())
            shade(underWay->from, underWay->to, colours_.phrase, first, last);
        // Newest first, as far back as the columns drawn.
        const std::deque<PhraseFinder::Phrase> &phrases = phrases_->phrases();
        for (auto phrase = phrases.rbegin(); phrase != phrases.rend(); ++phrase)
            if (!shade(phrase->from, phrase->to, colours_.phrase, first, last))
                break;
    }
    // The part selected, or being dragged across, deeper.
    if (dragColumn_ >= 0) {
        const int from = std::max(first, std::min(pressColumn_, dragColumn_));
        const int to = std::min(last, std::max(pressColumn_, dragColumn_));
        for (int x = from; x <= to; ++x)
            grounds_[std::size_t(x - first)] = colours_.selected;
    } else if (selectedTo_ > selectedFrom_) {
        shade(selectedFrom_, selectedTo_, colours_.selected, first, last);
    }
    // Each column's swing around the middle, in ink on its ground.
    const int high = strip_.height();
    const double middle = (high - 1) / 2.0;
    const double scale = (high - 2) / 65536.0;
    std::vector<std::pair<int, int>> swings(std::size_t(last - first + 1), {high, -1});
    for (int x = first; x <= last; ++x)
        if (const WaveEnvelope::Column column = envelope_.column(x); !column.empty())
            swings[std::size_t(x - first)] = {int(std::floor(middle - column.max * scale)),
                                              int(std::ceil(middle - column.min * scale))};
    for (int y = 0; y < high; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(strip_.scanLine(y)) + first;
        for (std::size_t i = 0; i < swings.size(); ++i)
            row[i] = y >= swings[i].first && y <= swings[i].second ? colours_.ink : grounds_[i];
    }
    // Marks over all, a line of a device pixel or more, centred on their column.
    if (marks_) {
        const int half = std::max(0, int(devicePixelRatioF()) - 1);
        for (const std::uint64_t mark : marks_->offsets()) {
            const int x = envelope_.columnAt(mark);
            if (x < 0 || x + half < first || x - half > last)
                continue;
            for (int y = 0; y < high; ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(strip_.scanLine(y));
                std::fill(row + std::max(first, x - half), row + std::min(last, x + half) + 1, colours_.mark);
            }
        }
    }
}

void WaveformView::paintEvent(QPaintEvent *)
{
    drawStrip();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), strip_);
    // In device pixels: a column each.
    const qreal ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    const QPalette &colours = palette();
    const int high = strip_.height();
    if (strip_.width() < int(std::lround(width() * ratio))) // not followed yet
        painter.fillRect(QRect(strip_.width(), 0, int(std::lround(width() * ratio)) - strip_.width(), high),
                         colours.color(QPalette::Window));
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
    redrawWhole();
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
    redrawWhole();
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressColumn_ < 0 || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int column = std::exchange(pressColumn_, -1);
    if (const int drag = std::exchange(dragColumn_, -1); drag >= 0) {
        redrawWhole();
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

bool WaveformView::shade(std::uint64_t from, std::uint64_t to, QRgb colour, int first, int last)
{
    const int end = envelope_.columnAt(to - std::min<std::uint64_t>(to, FrameBytes));
    if (end < first)
        return false;
    for (int x = std::max(first, envelope_.columnAt(from)); x <= std::min(last, end); ++x)
        grounds_[std::size_t(x - first)] = colour;
    return true;
}

} // namespace ruvo
