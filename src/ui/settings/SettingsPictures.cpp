/*
 * Draws three small bar pictures for the settings cards. Each widget keeps its figures, and its
 * setter repaints only when they change. Painting hands the figures to a static layout function,
 * which turns them into rounded rectangles without touching the widget, and one shared routine
 * then fills those in list order. For that reason each layout puts a cell's faint track before the
 * fill that covers it.
 */
#include "ui/settings/SettingsPictures.h"

#include "ui/kit/KitFont.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

void drawCells(QWidget* widget, const std::vector<PictureCell>& cells, const DynamicColor& color, double trackOpacity)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor full = color.resolve(widget);
    QColor faint = full;
    // The track's opacity multiplies the colour's own alpha, so a colour that is already
    // translucent gives a fainter track still.
    faint.setAlphaF(full.alphaF() * trackOpacity);
    for (const PictureCell& cell : cells) {
        QPainterPath path;
        path.addRoundedRect(cell.rect, cell.radius, cell.radius);
        painter.fillPath(path, cell.fill ? full : faint);
    }
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

SettingsCoreCells::SettingsCoreCells(int count, double filled, DynamicColor color, double height, QWidget* parent)
    : QWidget(parent), m_count(count), m_filled(filled), m_color(color), m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Mouse events pass through the picture to the widget beneath it, so it does not take clicks
    // from a control it sits on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsCoreCells::setCells(int count, double filled)
{
    if (count == m_count && filled == m_filled)
        return;
    m_count = count;
    m_filled = filled;
    update();
}

std::vector<PictureCell> SettingsCoreCells::layout(int count, double filled, double width, double height)
{
    const double gap = count > 16 ? 1.5 : 2;
    // Counting at least one cell avoids a division by zero; a count of 0 draws a single cell.
    const int n = std::max(count, 1);
    const double w = std::max((width - gap * (n - 1)) / n, 0.0);
    const double r = std::min(w / 3, 2.0);
    std::vector<PictureCell> cells;
    for (int i = 0; i < n; ++i) {
        const double x = i * (w + gap);
        cells.push_back({ QRectF(x, 0, w, height), r, false });
        // What is left for this cell after the ones before it. With 4 cells, a width of 126 and
        // 2.5 filled, each cell is 30 wide: cells 0 and 1 fill whole, cell 2 gets 15 and cell 3
        // nothing. A tiny positive part still shows as a sliver 1.5 wide.
        const double part = finiteOr(filled, 0) - i;
        if (part > 0)
            cells.push_back({ QRectF(x, 0, std::max(std::min(part, 1.0) * w, 1.5), height), r, true });
    }
    return cells;
}

QSize SettingsCoreCells::sizeHint() const
{
    return { 120, int(std::ceil(m_height)) };
}

void SettingsCoreCells::paintEvent(QPaintEvent*)
{
    drawCells(this, layout(m_count, m_filled, width(), m_height), m_color, 0.18);
}

SettingsMinuteBars::SettingsMinuteBars(double level, DynamicColor color, QWidget* parent)
    : QWidget(parent), m_level(level), m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsMinuteBars::setLevel(double level)
{
    if (level == m_level)
        return;
    m_level = level;
    update();
}

std::vector<PictureCell> SettingsMinuteBars::layout(double level, double width, double height)
{
    // The 18 is the nine gaps of 2 between ten bars, so a width of 118 gives bars 10 wide.
    const double w = std::max((width - 18) / 10, 0.0);
    const double h = std::max(height * finiteOr(level, 0), 2.0);
    std::vector<PictureCell> cells;
    for (int i = 0; i < 10; ++i) {
        const double x = i * (w + 2);
        cells.push_back({ QRectF(x, 0, w, height), 1.5, false });
        // y grows downwards, so starting at height - h makes the fill rise from the bottom edge.
        cells.push_back({ QRectF(x, height - h, w, h), 1.5, true });
    }
    return cells;
}

QSize SettingsMinuteBars::sizeHint() const
{
    return { 120, int(std::ceil(textScaled(14))) };
}

void SettingsMinuteBars::paintEvent(QPaintEvent*)
{
    drawCells(this, layout(m_level, width(), height()), m_color, 0.16);
}

SettingsDayStrip::SettingsDayStrip(DynamicColor color, QWidget* parent)
    : QWidget(parent), m_coverage(30, 0.0), m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDayStrip::setCoverage(std::vector<double> coverage)
{
    if (coverage == m_coverage)
        return;
    m_coverage = std::move(coverage);
    update();
}

std::vector<PictureCell> SettingsDayStrip::layout(const std::vector<double>& coverage, double width, double height)
{
    std::vector<PictureCell> cells;
    const auto n = double(coverage.size());
    // With no days there is nothing to draw, and the width below would divide by zero.
    if (coverage.empty())
        return cells;
    const double w = std::max((width - 3 * (n - 1)) / n, 0.0);
    const double r = std::min(w / 3, 3.0);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const double x = double(i) * (w + 3);
        cells.push_back({ QRectF(x, 0, w, height), r, false });
        const double c = finiteOr(coverage[i], 0);
        if (c > 0) {
            // Coverage of 1 or more fills the bar and goes no higher. At a height of 44, a
            // coverage of 0.5 gives 22, while 0.05 would give 2.2 and is raised to 4.
            const double h = c >= 1 ? height : std::max(height * c, 4.0);
            cells.push_back({ QRectF(x, height - h, w, h), r, true });
        }
    }
    return cells;
}

QSize SettingsDayStrip::sizeHint() const
{
    return { 300, int(std::ceil(textScaled(44))) };
}

void SettingsDayStrip::paintEvent(QPaintEvent*)
{
    drawCells(this, layout(m_coverage, width(), height()), m_color, 0.13);
}

} // namespace tarnel
