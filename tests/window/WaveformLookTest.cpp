// The window as drawn under a light, a dark and a dark third-party style (and,
// run again, at twice the scale): the meter, the waveform, its phrases and the
// selection stand out from their ground, and the buttons show their whole
// text. Each case leaves its picture in the build's screenshots folder, to be
// looked at.
#include "LevelMeter.h"
#include "SessionTestAccess.h"
#include "Main.h"
#include "WaveformView.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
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

// A dark palette as a desktop's dark colour scheme hands it to Fusion.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Highlight, QColor(0x26, 0x4f, 0x78));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x5a, 0xa9, 0xf0));
    dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

struct Look {
    const char *name;
    const char *style;
    bool dark; // Fusion under a dark palette
};

// The box around the text `button` shows at `size`, its text coloured apart from anything a style draws.
QRect textBox(QPushButton *button, QSize size)
{
    const QPalette kept = button->palette();
    QPalette marked = kept;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        marked.setColor(group, QPalette::ButtonText, QColor(255, 0, 255));
    button->setPalette(marked);
    const QSize designed = button->size();
    button->resize(size);
    const QImage shot = button->grab().toImage();
    button->resize(designed);
    button->setPalette(kept);
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() - c.green() > 60 && c.blue() - c.green() > 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Audio as capture would append it, 20 ms at a time: `seconds` of a 220 Hz tone at `amplitude` of full scale (its
// right channel half as loud), or of silence; `frame` counts the frames appended so far.
void append(ruvo::SegmentRing &ring, double seconds, double amplitude, std::size_t &frame)
{
    constexpr std::size_t block = 882;
    std::vector<std::int16_t> samples(block * 2);
    for (std::size_t n = 0; n < std::size_t(std::lround(seconds * 50)); ++n) {
        for (std::size_t i = 0; i < block; ++i, ++frame) {
            const auto s = std::int16_t(32767 * amplitude * std::sin(2 * std::numbers::pi * 220 * double(frame) / 44100));
            samples[2 * i] = s;
            samples[2 * i + 1] = std::int16_t(s / 2);
        }
        ring.append(samples.data(), samples.size() * 2);
    }
}

// Counts the paints a widget receives.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class WaveformLook : public ruvo::test::WindowTest, public testing::WithParamInterface<Look> {
protected:
    void SetUp() override
    {
        previous_ = QApplication::style()->name();
        QStyle *style = QStyleFactory::create(QString::fromLatin1(GetParam().style));
        ASSERT_NE(style, nullptr) << "no style " << GetParam().style;
        QApplication::setStyle(style);
        QApplication::setPalette(GetParam().dark ? darkPalette() : style->standardPalette());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        QApplication::setStyle(previous_);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void record(ruvo::SegmentRing &ring, double seconds, double amplitude) { append(ring, seconds, amplitude, frame_); }

    // Where the window's picture `shot` (device pixels) shows column `column`, row `row` of the waveform.
    static QColor stripPixel(const TMainForm *form, const QImage &shot, int column, int row)
    {
        const QPoint origin = form->Waveform->mapTo(form, QPoint(0, 0)) * form->devicePixelRatioF();
        return shot.pixelColor(origin.x() + column, origin.y() + row);
    }

    void save(const QImage &shot, const char *what) const
    {
        const QString folder = QStringLiteral(RUVO_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        shot.save(QStringLiteral("%1/%2-%3-%4x.png")
                      .arg(folder, QString::fromLatin1(what), QString::fromLatin1(GetParam().name))
                      .arg(shot.devicePixelRatio()));
    }

private:
    QString previous_;
    std::size_t frame_ = 0;
};

TEST_P(WaveformLook, WaveformPhrasesSelectionAndMeterStandOutFromTheirGround)
{
    TMainForm *form = open();
    form->WaveformCheckBox->trigger();
    ruvo::SegmentRing &ring = ruvo::SessionTestAccess::ring(*form->Session);
    ruvo::WaveformView *view = form->Waveform;
    // Two phrases, a pause, and a third under way.
    record(ring, 1.0, 0);
    record(ring, 2.5, 0.5);
    record(ring, 1.5, 0);
    record(ring, 2.5, 0.5);
    record(ring, 2.0, 0);
    form->Meter->start();
    form->Meter->frame();
    record(ring, 0.4, 1.0);
    form->Meter->frame();
    view->frame();
    const auto &phrases = form->Session->phrases().phrases();
    ASSERT_EQ(phrases.size(), 2u);
    view->showSelection(phrases[1].from, phrases[1].to);

    const qreal ratio = form->devicePixelRatioF();
    EXPECT_EQ(view->envelope().width(), std::lround(view->width() * ratio)) << "a column per device pixel";
    const QImage shot = form->grab().toImage();
    save(shot, "waveform");

    // The top row holds no waveform: there the ground shows, shaded or not.
    const ruvo::WaveEnvelope &envelope = view->envelope();
    const auto middleOf = [&](std::uint64_t from, std::uint64_t to) { return envelope.columnAt((from + to) / 2 / 4 * 4); };
    const int middleRow = int(view->height() * ratio / 2);
    const QColor ground = stripPixel(form, shot, middleOf(phrases[0].to, phrases[1].from), 0);
    const QColor shaded = stripPixel(form, shot, middleOf(phrases[0].from, phrases[0].to), 0);
    const QColor selected = stripPixel(form, shot, middleOf(phrases[1].from, phrases[1].to), 0);
    const QColor ink = stripPixel(form, shot, middleOf(phrases[0].from, phrases[0].to), middleRow);
    const QColor inkSelected = stripPixel(form, shot, middleOf(phrases[1].from, phrases[1].to), middleRow);
    const auto named = [](const QColor &a, const QColor &b) { return a.name().toStdString() + " on " + b.name().toStdString(); };
    EXPECT_GE(contrast(shaded, ground), 1.25) << "a phrase's shading: " << named(shaded, ground);
    EXPECT_GE(contrast(selected, shaded), 1.25) << "the selection: " << named(selected, shaded);
    EXPECT_GE(contrast(ink, shaded), 3.0) << "the waveform in a phrase: " << named(ink, shaded);
    EXPECT_GE(contrast(inkSelected, selected), 3.0) << "the waveform in the selection: " << named(inkSelected, selected);
    EXPECT_EQ(ground, form->palette().color(QPalette::Window)) << "the strip's ground is the window's";
    EXPECT_EQ(ink, form->palette().color(QPalette::WindowText)) << "the waveform is the window's text colour";
    // The loud end of the meter against the window around it.
    const QWidget *meter = form->Meter;
    const QColor bar = shot.pixelColor((meter->mapTo(form, QPoint(meter->width() / 2, 0)) * ratio));
    const QColor window = form->palette().color(QPalette::Window);
    EXPECT_GE(contrast(bar, window), 1.5) << "meter " << named(bar, window);
    EXPECT_GT(form->Meter->level(0), -1.0);
}

TEST_P(WaveformLook, ButtonsShowTheirWholeText)
{
    TMainForm *form = open();
    form->WaveformCheckBox->trigger();
    save(form->grab().toImage(), "buttons");
    for (QPushButton *button : form->ClientArea->findChildren<QPushButton *>()) {
        // Beside a copy with room to spare, the text it shows is all there: as tall and as wide.
        const QRect roomy = textBox(button, button->size() + QSize(40, 2 * button->fontMetrics().height()));
        ASSERT_GT(roomy.height(), 4) << button->text().toStdString() << ": no text found";
        const QRect shown = textBox(button, button->size());
        EXPECT_EQ(shown.size(), roomy.size())
            << button->text().toStdString() << " is cut at " << button->width() << "x" << button->height() << ": text "
            << shown.width() << "x" << shown.height() << " of " << roomy.width() << "x" << roomy.height();
        EXPECT_LE(button->geometry().bottom(), form->ClientArea->height()) << button->text().toStdString();
    }
}

// What is moved on as audio enters is what a drawing afresh gives: shading, selection and marks travel with it.
TEST_P(WaveformLook, StripMovedOnAsAudioEntersIsTheStripDrawnAfresh)
{
    TMainForm *form = open();
    form->WaveformCheckBox->trigger();
    ruvo::SegmentRing &ring = ruvo::SessionTestAccess::ring(*form->Session);
    ruvo::WaveformView *view = form->Waveform;
    record(ring, 11.0, 0.3);
    view->frame();
    view->grab();
    // A phrase ends and another begins, a mark is made, a part is selected, and the columns move on frame by
    // frame, each frame painted as the window would.
    for (int n = 0; n < 6; ++n) {
        record(ring, 0.8, n % 2 ? 0.0 : 0.7);
        if (n == 2)
            ruvo::SessionTestAccess::marks(*form->Session).markNewest(ring);
        if (n == 3)
            view->showSelection(ring.held().to - 3 * ruvo::BytesPerSecond, ring.held().to - ruvo::BytesPerSecond);
        for (int f = 0; f < 24; ++f) {
            record(ring, 0.02, n % 2 ? 0.0 : 0.7);
            view->frame();
            QApplication::processEvents();
        }
    }
    const QImage moved = view->grab().toImage();
    QEvent restyled(QEvent::StyleChange);
    QApplication::sendEvent(view, &restyled);
    const QImage afresh = view->grab().toImage();
    save(moved, "moved");
    save(afresh, "afresh");
    ASSERT_EQ(moved.size(), afresh.size());
    int differ = 0;
    for (int y = 0; y < moved.height(); ++y)
        for (int x = 0; x < moved.width(); ++x)
            differ += moved.pixel(x, y) != afresh.pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels differ between the strip moved on and the strip drawn afresh";
}

INSTANTIATE_TEST_SUITE_P(Styles, WaveformLook,
                         testing::Values(Look{"Fusion", "Fusion", false}, Look{"FusionDark", "Fusion", true},
                                         Look{"AdwaitaDark", "Adwaita-Dark", false}),
                         [](const auto &info) { return std::string(info.param.name); });

using WaveformPaints = ruvo::test::WindowTest;

// On a long ring a column holds seconds: audio within the swing it shows already changes nothing seen, and
// nothing is painted for it, nor for the meter while the level stays on the same pixel.
TEST_F(WaveformPaints, AudioThatChangesNothingSeenPaintsNothing)
{
    TMainForm *form = open();
    ruvo::SegmentRing &ring = ruvo::SessionTestAccess::ring(*form->Session);
    ring.setLength(600);
    form->WaveformCheckBox->trigger();
    form->Meter->start();
    std::size_t frame = 0;
    append(ring, 0.5, 0.9, frame);
    form->Meter->frame();
    form->Waveform->frame();
    ASSERT_GT(form->Waveform->envelope().framesPerColumn(), 44100) << "columns of seconds";
    QTest::qWait(150); // the strip's whole repaints rest
    PaintCount waveform, meter;
    form->Waveform->installEventFilter(&waveform);
    form->Meter->installEventFilter(&meter);
    for (int f = 0; f < 10; ++f) {
        append(ring, 0.02, 0.9, frame);
        form->Meter->frame();
        form->Waveform->frame();
        QApplication::processEvents();
    }
    EXPECT_EQ(waveform.paints, 0) << "audio within the newest column's swing";
    EXPECT_EQ(meter.paints, 0) << "a steady level";
    append(ring, 0.02, 1.0, frame);
    form->Meter->frame();
    form->Waveform->frame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waveform.paints > 0 && meter.paints > 0; }, 5000))
        << "a louder peak shows at once";
}

} // namespace
