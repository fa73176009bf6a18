// The meter and the waveform as drawn: readable in a light and a dark
// palette, a column per device pixel at any scale. Each case leaves its
// picture in the build's screenshots folder, to be looked at.
#include "LevelMeter.h"
#include "SessionTestAccess.h"
#include "Main.h"
#include "WaveformView.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Contrast ratio of two colours as accessibility guidelines define it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class WaveformLook : public ruvo::test::WindowTest, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        previous_ = QApplication::style()->name();
        QStyle *style = QStyleFactory::create(QString::fromLatin1(GetParam()));
        ASSERT_NE(style, nullptr) << "no style " << GetParam();
        QApplication::setStyle(style);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        QApplication::setStyle(previous_);
    }

    // Seconds of a sine swelling from silence to full scale over 8 s, as capture would append them.
    void record(ruvo::SegmentRing &ring, double seconds)
    {
        constexpr std::size_t block = 882; // 20 ms
        std::vector<std::int16_t> samples(block * 2);
        for (std::size_t n = 0; n < std::size_t(seconds * 50); ++n) {
            for (std::size_t i = 0; i < block; ++i, ++frame) {
                const double swell = std::min(1.0, double(frame) / (44100.0 * 8));
                const auto s = std::int16_t(32000 * swell * std::sin(2 * std::numbers::pi * 220 * double(frame) / 44100));
                samples[2 * i] = s;
                samples[2 * i + 1] = std::int16_t(s / 2);
            }
            ring.append(samples.data(), samples.size() * 2);
        }
    }

private:
    QString previous_;
    std::size_t frame = 0;
};

TEST_P(WaveformLook, WaveformAndMeterStandOutFromTheirGround)
{
    TMainForm *form = open();
    form->WaveformCheckBox->trigger();
    record(ruvo::SessionTestAccess::ring(*form->Session), 9.2);
    form->Meter->start();
    form->Meter->frame();
    record(ruvo::SessionTestAccess::ring(*form->Session), 0.3);
    form->Meter->frame();
    form->Waveform->frame();

    const qreal ratio = form->devicePixelRatioF();
    EXPECT_EQ(form->Waveform->envelope().width(), std::lround(form->Waveform->width() * ratio))
        << "a column per device pixel";
    const QImage shot = form->grab().toImage();
    const QString folder = QStringLiteral(RUVO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    shot.save(QStringLiteral("%1/waveform-%2-%3x.png").arg(folder, GetParam()).arg(ratio));

    // Sampled in device pixels: the strip's ground above a quiet column, its ink in the middle of a loud one.
    const auto at = [&](const QWidget *widget, QPointF point) {
        return shot.pixelColor((widget->mapTo(form, QPoint(0, 0)) + point).toPoint() * ratio);
    };
    const QWidget *strip = form->Waveform;
    const QColor ground = at(strip, QPointF(strip->width() * 0.3, 0.5));
    const QColor ink = at(strip, QPointF(strip->width() - 2, strip->height() / 2.0));
    EXPECT_GE(contrast(ink, ground), 3.0) << "waveform " << ink.name().toStdString() << " on " << ground.name().toStdString();
    // The loud end of the meter against the window around it.
    const QWidget *meter = form->Meter;
    const QColor bar = at(meter, QPointF(meter->width() / 2.0, 0.5));
    const QColor window = form->palette().color(QPalette::Window);
    EXPECT_GE(contrast(bar, window), 1.5) << "meter " << bar.name().toStdString() << " on " << window.name().toStdString();
    EXPECT_GT(form->Meter->level(0), -1.0);
}

INSTANTIATE_TEST_SUITE_P(Styles, WaveformLook, testing::Values("Fusion", "Adwaita-Dark"), [](const auto &info) {
    return QString::fromLatin1(info.param).remove(u'-').toStdString();
});

} // namespace
