// Prints what finding phrases costs per second of audio, at 10 s and 600 s kept (it should not grow with the
// length), what a frame of the waveform costs with phrases and marks shown and without them (goal: at 600 s no
// more than 1.5 times its cost at 10 s), and how long showing the view holds the window (goal: under 16 ms).
//   build/bench/view/moments_bench
#include "Marks.h"
#include "PhraseFinder.h"
#include "SegmentRing.h"
#include "WaveformView.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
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

    // Followed as the waveform does, at every frame, so that a cost per follow that grew with the length would show.
    struct Finding {
        double startOverMs;
        double perSecondUs;
        double longestUs;
        std::size_t keptLevels;
    };
    const auto find = [](int32_t seconds) {
        auto ring = filledRing(seconds);
        ruvo::PhraseFinder finder;
        const auto startedOver = Clock::now();
        finder.follow(*ring);
        const auto startOver = Clock::now() - startedOver;
        constexpr int audioSeconds = 60;
        Clock::duration follow{}, longest{};
        std::size_t kept = 0;
        for (int b = 0; b < audioSeconds * BlocksPerSecond; ++b) {
            record(*ring);
            const auto t0 = Clock::now();
            finder.follow(*ring);
            const auto took = Clock::now() - t0;
            follow += took;
            longest = std::max(longest, took);
            kept = std::max(kept, finder.keptLevels());
        }
        return Finding{microseconds(startOver) / 1000, microseconds(follow) / audioSeconds, microseconds(longest),
                       kept};
    };
    const Finding short10 = find(10);
    const Finding long600 = find(600);
    std::printf("Phrase finder, followed 30 times a second\n%-28s  %10s  %10s  %8s\n", "", "10 s kept", "600 s kept",
                "600/10");
    std::printf("%-28s  %10.2f  %10.2f  %8.2f\n", "start-over on a full ring ms", short10.startOverMs,
                long600.startOverMs, long600.startOverMs / short10.startOverMs);
    std::printf("%-28s  %10.1f  %10.1f  %8.2f\n", "us per s of audio", short10.perSecondUs, long600.perSecondUs,
                long600.perSecondUs / short10.perSecondUs);
    std::printf("%-28s  %10.1f  %10.1f  %8.2f\n", "longest follow us", short10.longestUs, long600.longestUs,
                long600.longestUs / short10.longestUs);
    std::printf("%-28s  %10.4f  %10.4f\n", "% of a core", short10.perSecondUs / 1e4, long600.perSecondUs / 1e4);
    std::printf("%-28s  %10zu  %10zu\n", "most levels kept", short10.keptLevels, long600.keptLevels);

    double shownCost[2] = {};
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
            if (moments)
                shownCost[seconds == 600] = perFrame;
        }
    }
    std::printf("with phrases and marks, 600 s / 10 s: %.2fx (goal <= 1.5x)\n", shownCost[1] / shownCost[0]);

    // The view turned on: the whole ring taken and the strip drawn whole, the phrases found already (the
    // session follows them whether the view shows or not).
    std::printf("\nShowing the view on a full ring\n%8s  %18s\n", "kept s", "window held ms");
    for (const int32_t seconds : {10, 600}) {
        auto ring = filledRing(seconds);
        ruvo::PhraseFinder finder;
        finder.follow(*ring);
        ruvo::Marks marks;
        ruvo::WaveformView view(*ring, [] { return ruvo::WaveformView::Playhead{}; });
        view.showMoments(finder, marks, [&] { marks.held(*ring); return finder.follow(*ring); });
        view.resize(302, view.sizeHint().height());
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        Clock::duration worst{};
        for (int round = 0; round < 5; ++round) {
            view.hide();
            for (int b = 0; b < BlocksPerSecond; ++b)
                record(*ring);
            finder.follow(*ring);
            const auto t0 = Clock::now();
            view.show();
            view.render(&image);
            worst = std::max(worst, Clock::now() - t0);
        }
        std::printf("%8d  %18.2f%s\n", seconds, microseconds(worst) / 1000, seconds == 600 ? "  (goal < 16 ms)" : "");
    }
    return 0;
}
