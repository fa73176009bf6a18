// The input's level while recording: peak per channel in dBFS, a short peak hold, a clip mark, and word of silence.
#include "LevelMeter.h"

#include "SegmentRing.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ruvo {

namespace {

constexpr int FramesPerSecond = LevelMeter::FramesPerSecond;
constexpr int HoldFrames = FramesPerSecond;      // a peak stays a second
constexpr int ClipFrames = 2 * FramesPerSecond;  // a clip shows two
constexpr float FallPerFrame = 20.0f / FramesPerSecond; // then the hold falls 20 dB a second

// A peak in dBFS; -infinity for none.
float decibels(int peak)
{
    return 20.0f * std::log10(float(peak) / 32768.0f);
}

// For screen readers: the level as a value, -60 to 0 dBFS, and per channel in words.
class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(LevelMeter *meter) : QAccessibleWidget(meter, QAccessible::Indicator) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Input level");
        if (t == QAccessible::Description || t == QAccessible::Value)
            return QStringLiteral("left %1 dBFS, right %2 dBFS%3")
                .arg(double(meter()->level(0)), 0, 'f', 1)
                .arg(double(meter()->level(1)), 0, 'f', 1)
                .arg(meter()->silent() ? QStringLiteral(", no input") : QString());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return double(std::max(meter()->level(0), meter()->level(1))); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return double(LevelMeter::Floor); }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    LevelMeter *meter() const { return static_cast<LevelMeter *>(widget()); }
};

QAccessibleInterface *meterAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("ruvo::LevelMeter"))
        return new MeterAccessible(static_cast<LevelMeter *>(object));
    return nullptr;
}

} // namespace

LevelMeter::LevelMeter(const SegmentRing &ring, QWidget *parent) : QWidget(parent), ring_(ring)
{
    static const bool installed = (QAccessible::installFactory(meterAccessible), true);
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Input level"));
    setAttribute(Qt::WA_OpaquePaintEvent); // it paints every pixel: nothing beneath to paint first
    hide();
}

void LevelMeter::start()
{
    cursor_.startAtNewest(ring_);
    level_.fill(Floor);
    held_.fill({});
    clipped_.fill(0);
    silentFrames_ = 0;
    show();
}

void LevelMeter::stop()
{
    hide();
    if (silent()) {
        silentFrames_ = 0;
        emit silenceChanged(false);
    }
}

void LevelMeter::frame()
{
    if (!isVisible())
        return;
    std::array<int, 2> peak{};
    std::int64_t frames = 0;
    const bool followed = cursor_.read(ring_, [&](std::span<const std::int16_t> samples) {
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            peak[0] = std::max(peak[0], std::abs(int(samples[i])));
            peak[1] = std::max(peak[1], std::abs(int(samples[i + 1])));
        }
        frames += std::int64_t(samples.size() / 2);
    });
    if (!followed)
        cursor_.startAtNewest(ring_);
    if (frames == 0)
        return; // nothing came: the level stands as it was

    const bool wasSilent = silent();
    bool heard = false;
    for (std::size_t c = 0; c < 2; ++c) {
        heard = heard || decibels(peak[c]) >= SilenceLevel;
        const float level = std::max(Floor, decibels(peak[c]));
        Hold &hold = held_[c];
        if (level >= hold.level)
            hold = {level, HoldFrames};
        else if (hold.ticks > 0)
            --hold.ticks;
        else
            hold.level = std::max(level, hold.level - FallPerFrame);
        if (peak[c] >= 32767)
            clipped_[c] = ClipFrames;
        else if (clipped_[c] > 0)
            --clipped_[c];
        level_[c] = level;
    }
    silentFrames_ = heard ? 0 : silentFrames_ + frames;
    if (silent() != wasSilent)
        emit silenceChanged(silent());
    if (picture() != painted_) {
        update();
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, double(std::max(level_[0], level_[1])));
            QAccessible::updateAccessibility(&event);
        }
    }
}

int LevelMeter::position(float level) const
{
    return int(std::lround(double(width()) * double(level - Floor) / double(-Floor)));
}

std::array<int, 6> LevelMeter::picture() const
{
    return {position(level_[0]), position(level_[1]), position(held_[0].level), position(held_[1].level),
            clipped_[0] > 0, clipped_[1] > 0};
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    // One bar per channel, split by a line of the window's own colour.
    painted_ = picture();
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    const int bar = std::max(1, (height() - 1) / 2);
    for (int c = 0; c < 2; ++c) {
        const QRect track(0, c * (height() - bar), width(), bar);
        painter.fillRect(track, colours.color(QPalette::Mid));
        painter.fillRect(track.adjusted(0, 0, position(level_[std::size_t(c)]) - width(), 0),
                         colours.color(QPalette::Highlight));
        const int hold = std::clamp(position(held_[std::size_t(c)].level), 1, width());
        painter.fillRect(QRect(hold - 1, track.y(), 1, bar), colours.color(QPalette::WindowText));
        if (clipped_[std::size_t(c)] > 0)
            painter.fillRect(QRect(width() - 3, track.y(), 3, bar), QColor(Qt::red));
    }
}

} // namespace ruvo
