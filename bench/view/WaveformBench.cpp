// Prints what a frame of the waveform costs at 10 s and 600 s kept: following
// the audio published since the last frame, painting the strip moved on by
// it, and taking the whole ring when the view is shown.
//   build/bench/view/waveform_bench
#include "SegmentRing.h"
#include "WaveEnvelope.h"
#include "WaveformView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t FrameBytes = 5880; // a 30th of a second of 44.1 kHz stereo

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Appends `bytes` of noise as capture would, the ring advancing once a second is full.
void record(ruvo::SegmentRing &ring, std::size_t bytes)
{
    static std::mt19937 random(1);
    static std::vector<std::int16_t> block = [] {
        std::vector<std::int16_t> samples(FrameBytes / 2);
        for (auto &s : samples)
            s = std::int16_t(random());
        return samples;
    }();
    for (; bytes >= FrameBytes; bytes -= FrameBytes) {
        ring.append(block.data(), FrameBytes);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("%8s %7s  %14s  %14s  %14s\n", "kept s", "columns", "start-over ms", "follow us/fr", "paint us/fr");
    for (const int32_t seconds : {10, 600}) {
        for (const int width : {151, 302}) {
            auto ring = std::make_unique<ruvo::SegmentRing>();
            ring->seed();
            ring->setLength(seconds);
            record(*ring, std::size_t(seconds + 1) * ruvo::BytesPerSecond);

            ruvo::WaveformView view(*ring, [] { return ruvo::WaveformView::Playhead{}; });
            view.resize(width, view.sizeHint().height());
            view.show();
            view.frame(); // takes the ring once, to paint it
            ruvo::WaveEnvelope fresh;
            const auto startedOver = Clock::now();
            fresh.follow(*ring, width);
            const auto startOver = Clock::now() - startedOver;

            constexpr int frames = 300;
            Clock::duration follow{}, paint{};
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            for (int f = 0; f < frames; ++f) {
                record(*ring, FrameBytes);
                const auto t0 = Clock::now();
                view.frame(); // follows the ring, as the window's frames do
                const auto t1 = Clock::now();
                view.render(&image);
                paint += Clock::now() - t1;
                follow += t1 - t0;
            }
            std::printf("%8d %7d  %14.2f  %14.2f  %14.1f\n", seconds, width, microseconds(startOver) / 1000,
                        microseconds(follow) / frames, microseconds(paint) / frames);
        }
    }
    return 0;
}
