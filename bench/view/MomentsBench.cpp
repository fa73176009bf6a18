// Prints what finding phrases costs per second of audio, at 10 s and 600 s kept (it should not grow with the
// length), and what a frame of the waveform costs with phrases and marks shown and without them.
//   build/bench/view/moments_bench
#include "Marks.h"
#include "PhraseFinder.h"
#include "SegmentRing.h"
#include "WaveformView.h"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t BlockBytes = 5880; // a 30th of a second of 44.1 kHz stereo, as the window's frames come
constexpr int BlocksPerSecond = 30;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Appends a 30th of a second of phrase-like audio: a second of noise, then 0.6 s of silence, over and over.
void record(ruvo::SegmentRing &ring)
{
    static std::mt19937 random(1);
    static const std::vector<std::int16_t> noise = [] {
        std::vector<std::int16_t> samples(BlockBytes / 2);
        for (auto &s : samples)
            s = std::int16_t(std::int32_t(random() % 16384) - 8192);
        return samples;
    }();
    static const std::vector<std::int16_t> silence(BlockBytes / 2, 0);
    static int block = 0;
    ring.append((block++ % 48 < 30 ? noise : silence).data(), BlockBytes);
}

std::unique_ptr<ruvo::SegmentRing> filledRing(int32_t seconds)
{
    auto ring = std::make_unique<ruvo::SegmentRing>();
    ring->seed();
    ring->setLength(seconds);
    for (int b = 0; b < (seconds + 1) * BlocksPerSecond; ++b)
        record(*ring);
    return ring;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("Phrase finder\n%8s  %14s  %16s  %12s\n", "kept s", "start-over ms", "us per s audio", "% of a core");
    for (const int32_t seconds : {10, 600}) {
        auto ring = filledRing(seconds);
        ruvo::PhraseFinder finder;
        const auto startedOver = Clock::now();
        finder.follow(*ring);
        const auto startOver = Clock::now() - startedOver;
        constexpr int audioSeconds = 60;
        Clock::duration follow{};
        for (int b = 0; b < audioSeconds * BlocksPerSecond; ++b) {
            record(*ring);
            const auto t0 = Clock::now();
            finder.follow(*ring);
            follow += Clock::now() - t0;
        }
        const double perSecond = microseconds(follow) / audioSeconds;
        std::printf("%8d  %14.2f  %16.1f  %12.3f\n", seconds, microseconds(startOver) / 1000, perSecond,
                    perSecond / 1e4);
    }

    std::printf("\nWaveform frame, 30 a second\n%8s %7s %8s  %14s  %14s  %12s\n", "kept s", "columns", "moments",
                "follow us/fr", "paint us/fr", "% of a core");
    for (const int32_t seconds : {10, 600}) {
        for (const bool moments : {false, true}) {
            constexpr int width = 302;
            auto ring = filledRing(seconds);
            ruvo::PhraseFinder finder;
            ruvo::Marks marks;
            ruvo::WaveformView view(*ring, [] { return ruvo::WaveformView::Playhead{}; });
            if (moments)
                view.showMoments(finder, marks, [&] { marks.held(*ring); return finder.follow(*ring); });
            view.resize(width, view.sizeHint().height());
            view.show();
            view.frame();
            constexpr int frames = 300;
            Clock::duration follow{}, paint{};
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            for (int f = 0; f < frames; ++f) {
                record(*ring);
                if (moments && f % 15 == 0) // a mark every half second: more than anyone makes
                    marks.markNewest(*ring);
                const auto t0 = Clock::now();
                view.frame();
                const auto t1 = Clock::now();
                view.render(&image);
                paint += Clock::now() - t1;
                follow += t1 - t0;
            }
            const double perFrame = (microseconds(follow) + microseconds(paint)) / frames;
            std::printf("%8d %7d %8s  %14.2f  %14.1f  %12.3f\n", seconds, width, moments ? "shown" : "none",
                        microseconds(follow) / frames, microseconds(paint) / frames,
                        perFrame * BlocksPerSecond / 1e4);
        }
    }
    return 0;
}
