/*
 * Draws a list of values as a line above a gradient that fades towards the bottom. The setters
 * ignore an equal input and otherwise store it and ask for a repaint. Painting picks the top of
 * the scale, turns the values into points, then fills and strokes them. Without a fixed maximum
 * the top comes from a scale object that is kept between paints and given the peak and the current
 * time.
 */
#include "ui/kit/Sparkline.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnel {

Sparkline::Sparkline(DynamicColor color, std::optional<double> maxValue, QWidget* parent)
    : QWidget(parent), m_color(color), m_maxValue(maxValue)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Sparkline::setValues(std::vector<double> values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    update();
}

void Sparkline::setMaxValue(std::optional<double> maxValue)
{
    if (maxValue == m_maxValue)
        return;
    m_maxValue = maxValue;
    update();
}

void Sparkline::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

double Sparkline::fitTop(Date now)
{
    if (m_maxValue)
        return *m_maxValue;
    // An empty list has no largest element to read, so its peak is taken as 0.
    double peak = m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
    return m_scale.fit(peak, now);
}

std::vector<QPointF> Sparkline::linePoints(const std::vector<double>& values, double top, double w, double h)
{
    std::vector<QPointF> points;
    if (values.size() < 2)
        return points;
    // The floor keeps the division below finite when the top is 0 or negative.
    double m = top > 0.000001 ? top : 0.000001;
    double step = w / static_cast<double>(values.size() - 1);
    // Screen y grows downwards: with h 24 and a top of 10, a value of 5 lies at 12, and 20 is cut
    // to the upper edge at 0.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(step * static_cast<double>(i), h * (1 - std::min(values[i] / m, 1.0)));
    return points;
}

QSize Sparkline::sizeHint() const
{
    return { 80, 24 };
}

void Sparkline::paintEvent(QPaintEvent*)
{
    double top = fitTop(currentDate());
    auto points = linePoints(m_values, top, width(), height());
    if (points.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = m_color.resolve(this);
    QPainterPath line;
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    // A copy is closed along the bottom, so the stroke of `line` does not run down the sides.
    QPainterPath fill = line;
    fill.lineTo(width(), height());
    fill.lineTo(0, height());
    fill.closeSubpath();
    QLinearGradient gradient(0, 0, 0, height());
    QColor high = color;
    high.setAlphaF(color.alphaF() * 0.25f);
    QColor low = color;
    low.setAlphaF(color.alphaF() * 0.03f);
    gradient.setColorAt(0, high);
    gradient.setColorAt(1, low);
    painter.fillPath(fill, gradient);
    painter.strokePath(line, QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace tarnel
