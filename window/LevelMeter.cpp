// The input's level while recording, drawn: two bars with their held peaks and clip marks, read out to screen readers.
#include "LevelMeter.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// For screen readers: the level as a value, -60 to 0 dBFS, and per channel in words.
class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(LevelMeter *meter) : QAccessibleWidget(meter, QAccessible::Indicator) {}

    // The value interface is the second base, so its address differs from the object's own; the
    // cast must come before the pointer turns into void *, or Qt would call through the wrong
    // table.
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

    // One number for two channels: the louder one, as in the change event that frame() sends.
    QVariant currentValue() const override { return double(std::max(meter()->level(0), meter()->level(1))); }
    // A meter is only read, so a value set by a screen reader is ignored.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return double(LevelModel::Floor); }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    LevelMeter *meter() const { return static_cast<LevelMeter *>(widget()); }
};

QAccessibleInterface *meterAccessible(const QString &key, QObject *object)
{
    // Qt asks with the class name, namespace included; null leaves any other widget to the other
    // factories.
    if (key == QLatin1String("ruvo::LevelMeter"))
        return new MeterAccessible(static_cast<LevelMeter *>(object));
    return nullptr;
}

} // namespace

LevelMeter::LevelMeter(const SegmentRing &ring, QWidget *parent) : QWidget(parent), model_(ring)
{
    // A static local, so the factory is installed once, with the first meter, however many follow.
    static const bool installed = (QAccessible::installFactory(meterAccessible), true);
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Input level"));
    setAttribute(Qt::WA_OpaquePaintEvent); // it paints every pixel: nothing beneath to paint first
    // Hidden explicitly, so that showing the parent does not show the meter before start().
    hide();
}

void LevelMeter::start()
{
    model_.start();
    show();
}

void LevelMeter::stop()
{
    hide();
    if (silent()) {
        // Stopped before the signal goes out: the main window's slot asks silent() again instead
        // of using the argument.
        model_.stop();
        emit silenceChanged(false);
    }
}

void LevelMeter::frame()
{
    if (!isVisible())
        return;
    // Kept from before the model moves on, to tell a change; it is signalled even when the window
    // is covered and nothing is painted.
    const bool wasSilent = silent();
    if (!model_.frame())
        return;
    if (silent() != wasSilent)
        emit silenceChanged(silent());
    // Covered or minimised, it is not painted; back in sight, at the next frame.
    const QWindow *shown = window()->windowHandle();
    // Only a paint updates painted_, so a difference missed while covered is still there at a
    // later frame. Compared in whole pixels, a smaller change costs neither a paint nor an
    // accessibility event.
    if (picture() != painted_ && shown && shown->isExposed()) {
        update();
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, double(std::max(level(0), level(1))));
            QAccessible::updateAccessibility(&event);
        }
    }
}

int LevelMeter::position(float level) const
{
    // Linear in dB: Floor falls on 0 and 0 dBFS on width(). With a floor of -60 and 240 pixels,
    // -15 gives 240 * 45 / 60 = 180.
    return int(std::lround(double(width()) * double(level - LevelModel::Floor) / double(-LevelModel::Floor)));
}

std::array<int, 6> LevelMeter::picture() const
{
    return {position(level(0)), position(level(1)), position(held(0)), position(held(1)), model_.clipped(0),
            model_.clipped(1)};
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    // One bar per channel, split by a line of the window's own colour.
    painted_ = picture();
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    // Height 11 gives bars of 5 with one row between; height 10 gives bars of 4 with two rows. At
    // least 1, so a very low meter still draws.
    const int bar = std::max(1, (height() - 1) / 2);
    for (int c = 0; c < 2; ++c) {
        const QRect track(0, c * (height() - bar), width(), bar);
        painter.fillRect(track, colours.color(QPalette::Mid));
        // The right edge moves in by what the level lacks; at the floor the width is 0 and nothing
        // is filled.
        painter.fillRect(track.adjusted(0, 0, position(level(c)) - width(), 0), colours.color(QPalette::Highlight));
        // Kept within 1 to width(), so that the one-pixel line at hold - 1 stays inside the track
        // even at the floor.
        const int hold = std::clamp(position(held(c)), 1, width());
        painter.fillRect(QRect(hold - 1, track.y(), 1, bar), colours.color(QPalette::WindowText));
        // Drawn last, over a hold line that stands in the same three pixels.
        if (model_.clipped(c))
            painter.fillRect(QRect(width() - 3, track.y(), 3, bar), QColor(Qt::red));
    }
}

} // namespace ruvo
