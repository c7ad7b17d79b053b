/*
 * Paints one piece per segment, side by side, in a band of fixed height. Each StackedPiece is
 * given the whole list of clamped values, because its place depends on the values before it and
 * its width on their total.
 */
#include "ui/kit/StackedBar.h"

#include "ui/kit/StackedPiece.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

StackedBar::StackedBar(std::vector<DonutSegment> segments, double height, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)), m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StackedBar::setSegments(std::vector<DonutSegment> segments)
{
    if (segments == m_segments)
        return;
    m_segments = std::move(segments);
    update();
}

std::vector<double> StackedBar::clampedValues(const std::vector<DonutSegment>& segments)
{
    std::vector<double> values;
    // Zeros stay in the list, so an index means the same segment in both lists when painting.
    for (const auto& segment : segments)
        values.push_back(std::max(segment.value, 0.0));
    return values;
}

QSize StackedBar::sizeHint() const
{
    return { 120, static_cast<int>(std::ceil(m_height)) };
}

void StackedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in a taller widget: a bar of 8 in a height of 20 starts at 6.
    QRectF bounds(0, (height() - m_height) / 2, width(), m_height);
    auto values = clampedValues(m_segments);
    for (std::size_t i = 0; i < m_segments.size(); ++i)
        painter.fillPath(StackedPiece { values, i, Gap }.path(bounds), m_segments[i].color.resolve(this));
}

} // namespace tarnel
