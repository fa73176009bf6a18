// Options → Waveform: the kept seconds as a strip below the buttons, new audio entering at the right, a playhead during a replay.
#pragma once

#include "WaveEnvelope.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace ruvo {

struct SegmentRing;

class WaveformView : public QWidget {
    Q_OBJECT

public:
    // How far a replay has been heard, and how long it is, in frames; its
    // end is the end of the ring's audio. Zero length: no replay.
    struct Playhead {
        std::int64_t heard = 0;
        std::int64_t length = 0;
    };

    WaveformView(const SegmentRing &ring, std::function<Playhead()> playhead, QWidget *parent = nullptr);

    // Follows the ring and a replay's playhead while shown: called for each
    // frame while either moves, and once after. Repaints what changed.
    void frame();

    const WaveEnvelope &envelope() const { return envelope_; }
    // The column the playhead stands on; -1 when no replay runs.
    int playheadColumn() const { return playheadColumn_; }
    // Columns are device pixels, so that a scaled screen shows the finer detail.
    int columns() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where column `column` is painted, the playhead's mark included.
    QRect columnRect(int column) const;
    // Repaints the whole strip, now or once the last such repaint has rested.
    void moveOn();

    const SegmentRing &ring_;
    std::function<Playhead()> playhead_;
    WaveEnvelope envelope_;
    int playheadColumn_ = -1;
    bool moved_ = false; // the columns moved since the strip was last painted whole
    QTimer moveRest_;
};

} // namespace ruvo
