// The input's level while recording, drawn: two bars with their held peaks and clip marks, read out to screen readers.
#pragma once

#include "LevelModel.h"

#include <QWidget>

#include <array>

namespace ruvo {

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    // Frames come this often, while recording.
    static constexpr int FramesPerSecond = LevelModel::FramesPerSecond;

    // Reads the audio `ring` publishes; hidden until started.
    explicit LevelMeter(const SegmentRing &ring, QWidget *parent = nullptr);

    // Shows the level of what is recorded from now on.
    void start();
    // Hides the meter.
    void stop();
    // Takes what was recorded since the last frame; repaints what changed.
    void frame();

    // As the model has them (see LevelModel).
    float level(int channel) const { return model_.level(channel); }
    float held(int channel) const { return model_.held(channel); }
    bool silent() const { return model_.silent(); }

signals:
    // The input fell silent, or a signal came back.
    void silenceChanged(bool silent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where `level` stands along the scale, in pixels.
    int position(float level) const;
    // What a paint shows: bar and hold ends, clip marks; repainted only when it changes.
    std::array<int, 6> picture() const;

    LevelModel model_;
    std::array<int, 6> painted_{};
};

} // namespace ruvo
