/*
 * Draws three small gauges with QPainter: load bars per core, a four-step signal glyph and a strip
 * of recent latencies. The geometry sits in functions that need no painter, and each paintEvent
 * calls them again, so no layout is cached between paints. Colours are resolved against the widget
 * at paint time as well. The setters replace the stored data and schedule a repaint; the widget's
 * geometry is announced again only when the number of core bars changes.
 */
#include "ui/metrics/ConnectionGlyphs.h"

#include "model/ConnectionQuality.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnel {

CoreStrip::CoreStrip(std::vector<double> loads, DynamicColor color, QWidget* parent)
    : QWidget(parent), m_loads(std::move(loads)), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Core loads"));
}

void CoreStrip::setLoads(std::vector<double> loads)
{
    // Compared before the move, since the old count is gone afterwards. Only the count affects
    // sizeHint, so new loads for the same cores need a repaint but no relayout.
    const bool resized = loads.size() != m_loads.size();
    m_loads = std::move(loads);
    if (resized)
        updateGeometry();
    update();
}

QSizeF CoreStrip::stripSize(std::size_t cores)
{
    // The count is unsigned, so cores - 1 would wrap to a huge number for zero cores.
    if (cores == 0)
        return { 0, BarHeight };
    // Gaps lie only between bars: 8 cores give 8 × 4 + 7 × 2 = 46 wide.
    return { double(cores) * BarWidth + double(cores - 1) * Gap, BarHeight };
}

double CoreStrip::fillHeight(double load)
{
    // std::clamp returns a NaN unchanged because its comparisons are all false, and the bar would
    // get a NaN height.
    if (std::isnan(load))
        return 2;
    // A load of 0.5 gives 8, 0.05 gives 0.8 and is raised to 2, and 1.3 is cut to 16.
    return std::clamp(load * BarHeight, 2.0, BarHeight);
}

QSize CoreStrip::sizeHint() const
{
    const QSizeF size = stripSize(m_loads.size());
    return QSize(int(std::ceil(size.width())), int(size.height()));
}

void CoreStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor track = m_color.withOpacity(0.15).resolve(this);
    const QColor fill = m_color.resolve(this);
    const double bottom = height();
    for (std::size_t i = 0; i < m_loads.size(); ++i) {
        const double x = double(i) * (BarWidth + Gap);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(x, bottom - BarHeight, BarWidth, BarHeight), BarWidth / 2, BarWidth / 2);
        const double h = fillHeight(m_loads[i]);
        painter.setBrush(fill);
        // The vertical radius follows a short fill: at height 2 it is 1 rather than 2, so the
        // rounding never exceeds half the fill.
        painter.drawRoundedRect(QRectF(x, bottom - h, BarWidth, h), BarWidth / 2, std::min(BarWidth, h) / 2);
    }
}

SignalBars::SignalBars(double quality, DynamicColor color, double height, QWidget* parent)
    : QWidget(parent), m_quality(quality), m_color(color), m_height(height)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SignalBars::litCount() const
{
    return litSignalBars(m_quality);
}

std::vector<QRectF> SignalBars::barRects() const
{
    const double h = m_height;
    std::vector<QRectF> bars;
    for (int i = 0; i < 4; ++i) {
        // At a height of 10 the bars are 2.5, 5, 7.5 and 10 tall, each 2.6 wide, and start 4
        // apart.
        const double barHeight = h * (i + 1) * 0.25;
        bars.emplace_back(i * (h * 0.26 + h * 0.14), h - barHeight, h * 0.26, barHeight);
    }
    return bars;
}

QSize SignalBars::sizeHint() const
{
    // Four widths and three gaps come to 1.46 times the height, so a height of 10 asks for 15 ×
    // 10. The factors have to match those in barRects.
    return QSize(int(std::ceil(m_height * (4 * 0.26 + 3 * 0.14))), int(std::ceil(m_height)));
}

void SignalBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int lit = litCount();
    const auto bars = barRects();
    // barRects works in a box m_height tall; the shift keeps the bars on the bottom edge when the
    // widget is taller, as after rounding the hint up.
    const double dy = height() - m_height;
    for (int i = 0; i < 4; ++i) {
        painter.setBrush((i < lit ? m_color : m_color.withOpacity(0.2)).resolve(this));
        const double r = m_height * 0.08;
        painter.drawRoundedRect(bars[std::size_t(i)].translated(0, dy), r, r);
    }
}

LatencyStrip::LatencyStrip(std::vector<std::optional<double>> history, double ceiling, double height, QWidget* parent)
    : QWidget(parent), m_history(std::move(history)), m_ceiling(ceiling), m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
}

void LatencyStrip::setHistory(std::vector<std::optional<double>> history)
{
    m_history = std::move(history);
    update();
}

std::vector<LatencyStrip::Bar> LatencyStrip::layout(
    const std::vector<std::optional<double>>& history, double ceiling, QSizeF size)
{
    std::vector<Bar> bars;
    if (history.empty())
        return bars;
    const std::size_t n = history.size();
    const std::size_t slotTotal = slotCount(n);
    const double slot = size.width() / double(slotTotal);
    // 60 entries in a width of 120 get slots of 2, where 0.6 of a slot would be 1.2; the floor
    // makes the bar 1.5.
    const double barWidth = std::max(0.6 * slot, 1.5);
    const double H = size.height();
    for (std::size_t i = 0; i < n; ++i) {
        // Empty slots stay on the left. With 10 entries in a width of 120, the slot is 4 and the
        // bar 2.4, so the first bar starts at 20 × 4 + 0.8 = 80.8.
        const double x = double(slotTotal - n + i) * slot + (slot - barWidth) / 2;
        Bar bar;
        if (!history[i] || std::isnan(*history[i])) {
            bar.rect = QRectF(x, 0, barWidth, H);
            bar.tone = Bar::Tone::lost;
        } else {
            const double v = *history[i];
            const double ratio = v / ceiling;
            // With a ceiling of 100 and a height of 20, a value of 25 gives 5 and 150 gives the
            // full 20. A zero ceiling makes the ratio infinite or NaN; neither is below 1, so the
            // bar is full.
            const double h = ratio < 1 ? std::max(H * std::max(ratio, 0.0), 2.0) : std::max(H, 2.0);
            bar.rect = QRectF(x, H - h, barWidth, h);
            // The tone comes from the latency itself, not from its ratio to the ceiling, so
            // another ceiling changes heights but not colours.
            switch (latencyGrade(v)) {
            case ConnectionGrade::excellent:
            case ConnectionGrade::good: bar.tone = Bar::Tone::good; break;
            case ConnectionGrade::fair: bar.tone = Bar::Tone::fair; break;
            case ConnectionGrade::poor: bar.tone = Bar::Tone::poor; break;
            }
        }
        bars.push_back(bar);
    }
    return bars;
}

QSize LatencyStrip::sizeHint() const
{
    return QSize(120, int(std::ceil(m_height)));
}

void LatencyStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : layout(m_history, m_ceiling, QSizeF(size()))) {
        QColor color;
        switch (bar.tone) {
        case Bar::Tone::good: color = Palette::good().resolve(this); break;
        case Bar::Tone::fair: color = Palette::fair().resolve(this); break;
        case Bar::Tone::poor: color = Palette::poor().resolve(this); break;
        case Bar::Tone::lost: color = Palette::hot().withOpacity(0.85).resolve(this); break;
        }
        painter.setBrush(color);
        const double r = bar.rect.width() / 2.5;
        painter.drawRoundedRect(bar.rect, r, r);
    }
}

} // namespace tarnel
