// Options → Waveform: the kept seconds as a strip below the buttons, new audio entering at the right, a playhead during a replay.
#pragma once

#include "Marks.h"
#include "PhraseFinder.h"
#include "WaveEnvelope.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

class QKeyEvent;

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
    // frame while either moves, and once after. Repaints what changed, and
    // nothing while the window is covered or minimised.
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
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The strip's colours, all from the palette: the ground, the waveform on it, the phrases' shading, the
    // selection's and the marks.
    struct Colours {
        QRgb ground, ink, phrase, selected, mark;
    };
    Colours colours() const;
    // Where column `column` is painted, the playhead's mark included.
    QRect columnRect(int column) const;
    // Whether the window shows on the screen, not covered nor minimised, as the platform tells.
    bool exposed() const;
    // Brings the strip up to date: whole when it must be, otherwise moved by
    // the columns that entered, with only those and the oldest drawn.
    void drawStrip();
    // Draws columns `first` to `last` of the strip.
    void drawColumns(int first, int last);
    // Repaints the whole strip, now or once the last such repaint has rested.
    void moveOn();
    // The strip is to be drawn whole, and so repainted.
    void redrawWhole();
    // Says how many phrases and marks it shows.
    void describeMoments();
    // Gives the columns from the one holding `from` to the one holding `to` the ground `colour`, within
    // `first` to `last`; false when they end left of `first`.
    bool shade(std::uint64_t from, std::uint64_t to, QRgb colour, int first, int last);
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
    // What is painted, a column per device pixel, moved on as audio enters rather than drawn afresh.
    QImage strip_;
    bool stale_ = true; // to be drawn whole: resized, restyled, phrases, marks or the selection changed
    Colours colours_{};
    std::int64_t drawnNewest_ = 0, drawnOldest_ = 0; // the envelope's newest column and oldest frame, as drawn
    std::vector<QRgb> grounds_;                      // each column's ground, as drawColumns works
    bool moved_ = false; // the strip moved since it was last repainted whole
    QTimer moveRest_;
};

} // namespace ruvo
