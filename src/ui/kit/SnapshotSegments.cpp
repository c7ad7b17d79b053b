/*
 * Draws a row of titled segments on a rounded translucent ground and highlights the selected one.
 * The segment rectangles are worked out from the titles and the font metrics on each call. The
 * size hint and the painting both use them, so the room asked for matches what is drawn.
 */
#include "ui/kit/SnapshotSegments.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double FontSize = 11; // not scaled: a picture of a system control
constexpr double PadX = 9;
constexpr double PadY = 3;
constexpr double Outer = 2;

QFont segmentFont(bool selected) { return kitFont(FontSize, selected ? QFont::DemiBold : QFont::Normal); }

} // namespace

SnapshotSegments::SnapshotSegments(QStringList titles, int selected, QWidget* parent)
    : QWidget(parent), m_titles(std::move(titles)), m_selected(selected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::vector<QRectF> SnapshotSegments::segmentRects() const
{
    std::vector<QRectF> rects;
    double x = Outer;
    // Measured in the heavier font for every segment, so the height does not depend on which one
    // is selected.
    double height = QFontMetricsF(segmentFont(true)).height() + PadY * 2;
    for (int i = 0; i < m_titles.size(); ++i) {
        // Each title is measured in the weight it is drawn in: one that is 30 wide gets 30 + 2 × 9
        // = 48.
        double width = QFontMetricsF(segmentFont(i == m_selected)).horizontalAdvance(m_titles[i]) + PadX * 2;
        rects.emplace_back(x, Outer, width, height);
        x += width;
    }
    return rects;
}

QSize SnapshotSegments::sizeHint() const
{
    auto rects = segmentRects();
    // The last right edge already includes the left margin, so one more margin completes the
    // width: a single segment of 48 gives 2 + 48 + 2 = 52.
    double width = (rects.empty() ? Outer : rects.back().right()) + Outer;
    double height = (rects.empty() ? 0 : rects.front().height()) + Outer * 2;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void SnapshotSegments::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(255 * 0.08)));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    auto rects = segmentRects();
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF& segment = rects[static_cast<std::size_t>(i)];
        bool selected = i == m_selected;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, qRound(255 * 0.22)));
            painter.drawRoundedRect(segment, 5, 5);
        }
        painter.setFont(segmentFont(selected));
        painter.setPen(Palette::primaryText(this));
        painter.drawText(segment, Qt::AlignCenter, m_titles[i]);
    }
}

} // namespace tarnel
