/*
 * Paints one vertical bar per reading and turns the mouse position into a hovered bar. Painting
 * and hit testing each build a ThermalStripLayout from the same count and width, so the bar that
 * lights up is the one under the pointer. Hover changes pass through setHovered(), which repaints
 * and emits hoveredChanged().
 */
#include "ui/thermals/ThermalHeatStrip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/thermals/ThermalStripLayout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnel {

ThermalHeatStrip::ThermalHeatStrip(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events just while a mouse button is held, and hovering would
    // do nothing.
    setMouseTracking(true);
    setMinimumHeight(int(28 * TextScale::shared().value()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThermalHeatStrip::setReadings(std::vector<std::optional<double>> readings)
{
    // Equal readings cause no repaint. The hovered index stays as it is, even when the number of
    // readings changes.
    if (readings == m_readings)
        return;
    m_readings = std::move(readings);
    update();
}

void ThermalHeatStrip::setHovered(std::optional<int> hovered)
{
    // Moving within one bar ends here, so listeners hear of a change of bar and not of each mouse
    // move.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
    emit hoveredChanged();
}

QSize ThermalHeatStrip::sizeHint() const { return { 120, int(28 * TextScale::shared().value()) }; }

void ThermalHeatStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ThermalStripLayout layout(int(m_readings.size()), width());
    const double h = height();
    const double radius = std::min(layout.bar / 2, 2.5);
    const QColor idle = Palette::tertiaryText().withOpacity(0.22).resolve(this);
    for (int i = 0; i < int(m_readings.size()); ++i) {
        const double x = i * (layout.bar + layout.gap);
        // Hovering one bar fades the others; with no hover none is dimmed.
        const bool dimmed = m_hovered && *m_hovered != i;
        const QRectF track(x, 0, layout.bar, h);
        const auto& reading = m_readings[std::size_t(i)];
        if (!reading) {
            QColor c = idle;
            if (dimmed)
                c.setAlphaF(c.alphaF() * 0.5);
            painter.setBrush(c);
            painter.drawRoundedRect(track, radius, radius);
            continue;
        }
        const auto& color = temperatureColor(*reading);
        painter.setBrush(color.withOpacity(0.15).resolve(this));
        painter.drawRoundedRect(track, radius, radius);
        // The fill is at least two corner radii high so its rounded ends fit. At 20 °C the
        // fraction is 0, yet a bar with radius 2.5 still shows a 5 pixel stub, which sets it apart
        // from an idle track.
        const double f = std::max(h * heatFraction(*reading), 2 * radius);
        painter.setBrush(color.withOpacity(dimmed ? 0.4 : 1).resolve(this));
        painter.drawRoundedRect(QRectF(x, h - f, layout.bar, f), radius, radius);
    }
}

void ThermalHeatStrip::mouseMoveEvent(QMouseEvent* event)
{
    // With fewer than two readings there is nothing to pick between, so any hover is dropped.
    if (m_readings.size() < 2) {
        setHovered(std::nullopt);
        return;
    }
    setHovered(ThermalStripLayout(int(m_readings.size()), width()).barIndex(event->position().x()));
}

void ThermalHeatStrip::leaveEvent(QEvent*) { setHovered(std::nullopt); }

} // namespace tarnel
