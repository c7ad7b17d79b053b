#include "ui/kit/MiniBars.h"

#include "ui/kit/GaugePiece.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarnel {

namespace {

// A bar's rounded corners as a polygon of four segments a quarter: at a bar's few pixels of
// radius it draws the same pixels as a rounded rectangle, at half the cost of flattening curves.
void roundedBar(QPolygonF& polygon, const QRectF& bar, double radius)
{
    // Unit points of the four corners in turn, counter-clockwise from the right edge's top.
    static const std::array<QPointF, 20> turns = [] {
        std::array<QPointF, 20> points;
        for (std::size_t corner = 0; corner < 4; ++corner)
            for (std::size_t k = 0; k < 5; ++k) {
                const double angle = double(corner * 4 + k) * std::numbers::pi / 8;
                points[corner * 5 + k] = QPointF(std::cos(angle), -std::sin(angle));
            }
        return points;
    }();
    const QPointF centres[] = {
        { bar.right() - radius, bar.top() + radius },
        { bar.left() + radius, bar.top() + radius },
        { bar.left() + radius, bar.bottom() - radius },
        { bar.right() - radius, bar.bottom() - radius },
    };
    polygon.clear();
    for (std::size_t i = 0; i < turns.size(); ++i)
        polygon << centres[i / 5] + turns[i] * radius;
}

} // namespace

MiniBars::MiniBars(DynamicColor color, int count, std::optional<double> maxValue, QWidget* parent)
    : QWidget(parent), m_color(color), m_count(std::max(0, count)), m_maxValue(maxValue)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MiniBars::setValues(std::vector<double> values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    updateIfSeen();
}

void MiniBars::setMaxValue(std::optional<double> maxValue)
{
    if (maxValue == m_maxValue)
        return;
    m_maxValue = maxValue;
    update();
}

void MiniBars::updateIfSeen()
{
    const std::vector<QRectF> next = placedBars(fitTop(currentDate()));
    if (!m_drawn || m_drawn->size() != next.size()) {
        update();
        return;
    }
    // A history that moved on by a sample of the same height, or by a value too small to show at the
    // chart's scale, draws the same bars: they are kept for the next paint, and only the bars that
    // look different are painted again.
    const QRegion changed = changedArea(*m_drawn, next, devicePixelRatioF());
    if (!changed.isEmpty())
        update(changed);
}

QRegion MiniBars::changedArea(const std::vector<QRectF>& shown, const std::vector<QRectF>& next,
    double devicePixelRatio)
{
    // Neighbouring bars that changed are painted as one rectangle: a region of a rectangle a bar
    // costs more to build and to paint through than the few pixels between them.
    QRegion changed;
    QRect run;
    const std::size_t count = std::min(shown.size(), next.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!barAlike(shown[i], next[i], devicePixelRatio)) {
            run = run.united(paintedArea(shown[i])).united(paintedArea(next[i]));
        } else if (!run.isNull()) {
            changed += run;
            run = QRect();
        }
    }
    if (!run.isNull())
        changed += run;
    return changed;
}

QRect MiniBars::paintedArea(const QRectF& bar)
{
    // An antialiased edge touches the pixel beside it.
    return bar.toAlignedRect().adjusted(-1, -1, 1, 1);
}

bool MiniBars::barAlike(const QRectF& shown, const QRectF& next, double devicePixelRatio)
{
    const auto near = [&](double a, double b) { return GaugePiece::edgeAlike(a, b, devicePixelRatio); };
    return near(shown.left(), next.left()) && near(shown.top(), next.top()) && near(shown.right(), next.right())
        && near(shown.bottom(), next.bottom());
}

std::vector<QRectF> MiniBars::placedBars(double top) const
{
    const QRectF canvas = canvasRect();
    if (m_count == 0 || canvas.width() <= 0 || canvas.height() <= 0)
        return {};
    std::vector<QRectF> bars = barRects(m_values, m_count, top, canvas.width(), canvas.height());
    for (QRectF& bar : bars)
        bar.translate(canvas.topLeft());
    return bars;
}

std::vector<double> MiniBars::shownValues(const std::vector<double>& values, int count)
{
    std::size_t keep = std::min(values.size(), static_cast<std::size_t>(std::max(0, count)));
    return { values.end() - static_cast<std::ptrdiff_t>(keep), values.end() };
}

std::vector<QRectF> MiniBars::barRects(const std::vector<double>& values, int count, double top, double w, double h)
{
    std::vector<QRectF> bars;
    auto shown = shownValues(values, count);
    if (shown.empty())
        return bars;
    double m = top > 0.000001 ? top : 0.000001;
    double slot = w / count;
    double barWidth = std::max(slot * 0.62, 1.5);
    double inset = (slot - barWidth) * 0.5;
    std::size_t n = shown.size();
    for (std::size_t i = 0; i < n; ++i) {
        double position = static_cast<double>(static_cast<std::size_t>(count) - n + i);
        double f = shown[i] / m;
        double barHeight = f < 1 ? std::max(h * f, 2.0) : std::max(h, 2.0);
        bars.emplace_back(inset + slot * position, h - barHeight, barWidth, barHeight);
    }
    return bars;
}

QRectF MiniBars::canvasRect() const
{
    return QRectF(rect()).adjusted(6, 6, -6, -4);
}

double MiniBars::fitTop(Date now)
{
    if (m_maxValue)
        return *m_maxValue;
    auto shown = shownValues(m_values, m_count);
    double peak = shown.empty() ? 0 : *std::max_element(shown.begin(), shown.end());
    return m_scale.fit(peak, now);
}

QSize MiniBars::sizeHint() const
{
    return { 80, 32 };
}

void MiniBars::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = m_color.resolve(this);
    QColor plate = color;
    plate.setAlphaF(color.alphaF() * 0.10f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);

    const std::vector<QRectF> bars = placedBars(fitTop(currentDate()));
    if (event->rect().contains(rect())) {
        m_drawn = bars;
    } else if (m_drawn && m_drawn->size() == bars.size()) {
        // Only the bars painted whole are drawn as placed now; the others show what they showed.
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const QRect area = paintedArea(bars[i]);
            const QRegion& exposed = event->region();
            if (std::any_of(exposed.begin(), exposed.end(), [&](const QRect& part) { return part.contains(area); }))
                (*m_drawn)[i] = bars[i];
        }
    }
    if (bars.empty())
        return;
    painter.setBrush(color);
    // Rasterising a rounded bar costs; where only part of the chart is exposed (a picture taken of
    // a patch of it), the bars outside are left alone.
    const QRectF exposed = QRectF(event->rect()).adjusted(-1, -1, 1, 1);
    QPolygonF polygon;
    polygon.reserve(20);
    for (const QRectF& placed : bars) {
        if (!exposed.intersects(placed))
            continue;
        double radius = std::min(cornerRadius(placed.width()), placed.height() / 2);
        roundedBar(polygon, placed, radius);
        painter.drawPolygon(polygon);
    }
}

} // namespace tarnel
