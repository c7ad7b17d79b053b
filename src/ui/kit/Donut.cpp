/*
 * Draws a ring of coloured arcs and keeps an optional widget centred in it. arcs() turns the
 * values into fractions of the circle, and both paintEvent() and looksTheSame() work from its
 * result, so the test for a visible change follows what is drawn.
 */
#include "ui/kit/Donut.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

Donut::Donut(std::vector<DonutSegment> segments, double lineWidth, QWidget* center, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)), m_lineWidth(lineWidth), m_center(center)
{
    // The ring becomes the parent and so deletes the centre widget with itself.
    if (m_center)
        m_center->setParent(this);
}

bool Donut::looksTheSame(const std::vector<DonutSegment>& a, const std::vector<DonutSegment>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].color == b[i].color))
            return false;
    // A thousandth of the circle: a fifth of a pixel on the largest ring drawn.
    constexpr double Unseen = 0.001;
    // arcs() gives one arc per segment, so the equal sizes checked above let one index serve both
    // lists.
    const auto arcsA = arcs(a);
    const auto arcsB = arcs(b);
    for (std::size_t i = 0; i < arcsA.size(); ++i)
        if (std::abs(arcsA[i].start - arcsB[i].start) >= Unseen || std::abs(arcsA[i].length - arcsB[i].length) >= Unseen)
            return false;
    return true;
}

void Donut::setSegments(std::vector<DonutSegment> segments)
{
    if (segments == m_segments)
        return;
    // Figures that move the ring by less than the eye can see leave the drawing as it is.
    const bool redraw = !looksTheSame(segments, m_segments);
    // Stored even when no repaint follows, so segments() returns the exact figures. The comparison
    // has to come first, as it needs the old list.
    m_segments = std::move(segments);
    if (redraw)
        update();
}

std::vector<RingArc> Donut::arcs(const std::vector<DonutSegment>& segments)
{
    double total = 0;
    for (const auto& segment : segments)
        total += std::max(segment.value, 0.0);
    // Keeps an empty total from dividing by zero: all lengths are then 0.
    double divisor = total > 0.000001 ? total : 0.000001;
    double gap = segments.size() > 1 ? 0.006 : 0;
    std::vector<RingArc> result;
    double before = 0;
    for (const auto& segment : segments) {
        double value = std::max(segment.value, 0.0);
        // Values 1 and 3 give an arc from 0 with length 0.25 and one from 0.25 with length 0.75.
        result.push_back({ before / divisor, value / divisor, gap });
        before += value;
    }
    return result;
}

QRectF Donut::ringRect() const
{
    // A pen paints half its width on either side of the path; without the inset the outer half
    // would be cut off at the widget's edge.
    double inset = m_lineWidth / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

QSize Donut::sizeHint() const
{
    return { 96, 96 };
}

void Donut::resizeEvent(QResizeEvent*)
{
    if (!m_center)
        return;
    QSize hint = m_center->sizeHint();
    QRect box(QPoint(0, 0), hint.boundedTo(size()));
    box.moveCenter(rect().center());
    m_center->setGeometry(box);
}

void Donut::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QRectF ring = ringRect();
    auto shapes = arcs(m_segments);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        QPainterPath path = shapes[i].path(ring);
        if (path.isEmpty())
            continue;
        // Flat caps end at the arc's own ends; round ones would reach into the gaps.
        painter.setPen(QPen(m_segments[i].color.resolve(this), m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(path);
    }
}

} // namespace tarnel
