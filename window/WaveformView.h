// Options → Waveform: the kept seconds as a strip below the buttons, new audio entering at the right, a playhead during a replay.
#pragma once

#include "Marks.h"
#include "PhraseFinder.h"
#include "WaveEnvelope.h"

#include <QTimer>

class QKeyEvent;
class QPainter;
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace ruvo {

struct SegmentRing;

class WaveformView : public QWidget {
    Q_OBJECT

public:
    // How far a replay has been heard, and how long it is, in frames, and
    // where its audio ends in the ring's stream. Zero length: no replay.
    struct Playhead {
        std::int64_t heard = 0;
        std::int64_t length = 0;
        std::uint64_t end = 0;
    };

    WaveformView(const SegmentRing &ring, std::function<Playhead()> playhead, QWidget *parent = nullptr);

    // Shades the phrases `phrases` finds, following them with the ring, and draws `marks` where they stand.
    void showMoments(const PhraseFinder &phrases, const Marks &marks, std::function<bool()> followMoments);
    // Shows the part selected, [from, to) of the ring's stream, as it travels with the audio.
    void showSelection(std::uint64_t from, std::uint64_t to);

    // Follows the ring and a replay's playhead while shown: called for each
    // frame while either moves, and once after. Repaints what changed.
    void frame();

    const WaveEnvelope &envelope() const { return envelope_; }
    // The column the playhead stands on; -1 when no replay runs.
    int playheadColumn() const { return playheadColumn_; }
    // Columns are device pixels, so that a scaled screen shows the finer detail.
    int columns() const;

    QSize sizeHint() const override;

signals:
    // A phrase shaded was clicked.
    void phraseClicked(const ruvo::PhraseFinder::Phrase &phrase);
    // A part was dragged across: [from, to) of the ring's stream; a click beside the phrases: from == to, none.
    void selected(std::uint64_t from, std::uint64_t to);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Where column `column` is painted, the playhead's mark included.
    QRect columnRect(int column) const;
    // Repaints the whole strip, now or once the last such repaint has rested.
    void moveOn();
    // Says how many phrases and marks it shows.
    void describeMoments();
    // Shades the columns from the one holding `from` to the one holding `to`, where they show, `alpha` deep.
    void shade(QPainter &painter, std::uint64_t from, std::uint64_t to, int high, int alpha) const;
    // The column under a mouse event.
    int columnOf(const QMouseEvent *event) const;
    // The phrases found, the one under way last.
    std::vector<PhraseFinder::Phrase> shownPhrases() const;

    const SegmentRing &ring_;
    std::function<Playhead()> playhead_;
    const PhraseFinder *phrases_ = nullptr;
    const Marks *marks_ = nullptr;
    std::function<bool()> followMoments_; // brings both up to the ring; true when the phrases changed
    std::size_t marksShown_ = 0; // when it changes, the strip is painted whole
    std::uint64_t selectedFrom_ = 0, selectedTo_ = 0;
    int pressColumn_ = -1; // where the left button went down, while it is down
    int dragColumn_ = -1;  // where a drag from there has come to; -1 until it is one
    WaveEnvelope envelope_;
    int playheadColumn_ = -1;
    bool moved_ = false; // the columns moved since the strip was last painted whole
    QTimer moveRest_;
};

} // namespace ruvo
