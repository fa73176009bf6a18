// The clock of the window's animation, in step with a slower tick of the window.
#include "FrameClock.h"

#include <algorithm>

namespace ruvo {

FrameClock::FrameClock(QTimer &beat, int framesPerSecond, QObject *parent) : QObject(parent)
{
    const int framesPerBeat = std::max(1, beat.interval() * framesPerSecond / 1000);
    // A millisecond over the even share: the frame that would follow the last one between is the beat's own.
    between_.setInterval(beat.interval() / framesPerBeat + 1);
    between_.setTimerType(Qt::PreciseTimer);
    connect(&between_, &QTimer::timeout, this, &FrameClock::frame);
    connect(&beat, &QTimer::timeout, this, [this] {
        if (!between_.isActive())
            return;
        between_.start(); // the frames between count from this one
        emit frame();
    });
}

void FrameClock::start()
{
    between_.start();
}

void FrameClock::stop()
{
    between_.stop();
}

} // namespace ruvo
