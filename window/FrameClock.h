// The clock of the window's animation (level meter, waveform): about 30 frames a second, kept in step with a
// slower periodic tick of the window so that the two wake the program together rather than apart.
#pragma once

#include <QObject>
#include <QTimer>

namespace ruvo {

class FrameClock : public QObject {
    Q_OBJECT

public:
    // Frames come `framesPerSecond` times a second: one on each tick of `beat` while it runs (its interval, set
    // by now, a whole number of frames), the rest evenly between; while `beat` is stopped, the clock keeps its
    // own time.
    FrameClock(QTimer &beat, int framesPerSecond, QObject *parent = nullptr);

    void start();
    void stop();

signals:
    void frame();

private:
    QTimer between_;
};

} // namespace ruvo
