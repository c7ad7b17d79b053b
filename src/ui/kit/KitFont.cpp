/*
 * Turns base sizes into fonts and widths at the current text scale. A size goes through
 * textScaled, then kitFont makes it a Qt point size; ScaledFont keeps that result until the scale
 * moves. The two widget helpers listen to the shared scale's changed signal, with the widget as
 * context, so the connection ends with the widget.
 */
#include "ui/kit/KitFont.h"

#include "ui/kit/TextScale.h"

#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Qt converts point sizes at 96 dots per inch on a standard screen: 0.75 point is one pixel.
constexpr double PointsPerPixel = 0.75;

} // namespace

QFont kitFont(double points, QFont::Weight weight)
{
    QFont font;
    // A size of 12 becomes 9 Qt points. Sizes below 1 are raised to 1 first, as Qt takes no point
    // size of zero or less.
    font.setPointSizeF(std::max(points, 1.0) * PointsPerPixel);
    font.setWeight(weight);
    return font;
}

double textScaled(double points)
{
    return TextScale::shared().scaled(points);
}

ScaledFont::ScaledFont(double points, QFont::Weight weight)
    : m_points(points), m_weight(weight)
{
}

const ScaledFont::Made& ScaledFont::made() const
{
    const double points = textScaled(m_points);
    if (!m_made || m_made->points != points) {
        QFont font = kitFont(points, m_weight);
        QFontMetricsF metrics(font);
        m_made.emplace(Made { points, std::move(font), std::move(metrics) });
    }
    return *m_made;
}

void followTextScale(QWidget* widget)
{
    QObject::connect(&TextScale::shared(), &TextScale::changed, widget, [widget] {
        widget->updateGeometry();
        widget->update();
    });
}

void holdScaledWidth(QWidget* widget, double width)
{
    auto apply = [widget, width] { widget->setFixedWidth(static_cast<int>(std::lround(textScaled(width)))); };
    apply();
    QObject::connect(&TextScale::shared(), &TextScale::changed, widget, apply);
}

double fittedPointSize(const QFont& font, const QString& text, double width, double minimumScale)
{
    const double base = font.pointSizeF();
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || minimumScale >= 1.0 || natural <= 0)
        return base;
    const double least = base * std::clamp(minimumScale, 0.0, 1.0);
    // A 9 point text 120 wide, with 100 of room and a minimum scale of 0.5, starts at 7.5, above
    // the least of 4.5.
    double points = std::max(least, base * width / natural);
    // Hinting keeps widths from scaling exactly with the size: small steps down while it overshoots.
    QFont sized = font;
    // Eight steps take off about 15 percent at most.
    for (int step = 0; step < 8 && points > least; ++step) {
        sized.setPointSizeF(points);
        if (QFontMetricsF(sized).horizontalAdvance(text) <= width)
            break;
        points = std::max(least, points * 0.98);
    }
    return points;
}

} // namespace tarnel
