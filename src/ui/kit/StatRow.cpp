/*
 * Draws a label at the left and a value at the right of one line, with an optional dot before the
 * label. Both texts are centred on the same height and elided when room runs out, the value being
 * served first. The fonts are built from the current text scale at each use, so no scaled font is
 * stored here that could go stale.
 */
#include "ui/kit/StatRow.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 6;
constexpr double DotSize = 6;
constexpr double LeastGap = 8;

QFont labelFont() { return kitFont(textScaled(12)); }
QFont valueFont() { return kitFont(textScaled(12), QFont::Medium); }

} // namespace

StatRow::StatRow(QString label, QString value, std::optional<DynamicColor> dot, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_dot(dot)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTextScale(this);
}

void StatRow::setDot(std::optional<DynamicColor> dot)
{
    if (dot == m_dot)
        return;
    // A dot that comes or goes changes the width by 6 + 6 = 12; a new colour needs only a repaint.
    const bool resized = dot.has_value() != m_dot.has_value();
    m_dot = dot;
    if (resized)
        updateGeometry();
    update();
}

void StatRow::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QSize StatRow::sizeHint() const
{
    QFontMetricsF labels(labelFont());
    QFontMetricsF values(valueFont());
    // With a dot, a label of 50 and a value of 30 this gives 12 + 50 + 6 + 8 + 6 + 30 = 112.
    double width = (m_dot ? DotSize + Spacing : 0) + labels.horizontalAdvance(m_label) + Spacing + LeastGap
        + Spacing + values.horizontalAdvance(m_value);
    double height = std::max(labels.height(), values.height());
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void StatRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double middle = height() / 2.0;
    double x = 0;
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dot->resolve(this));
        painter.drawEllipse(QRectF(0, middle - DotSize / 2, DotSize, DotSize));
        x = DotSize + Spacing;
    }
    // The value keeps its full width; the label gives way, keeping the least gap.
    QFontMetricsF values(valueFont());
    // Limited to the room beside the dot, so a value too long for the row is elided rather than
    // drawn over it.
    double valueWidth = std::min<double>(values.horizontalAdvance(m_value), width() - x);
    painter.setFont(valueFont());
    painter.setPen(Palette::primaryText(this));
    painter.drawText(QPointF(width() - valueWidth, middle - values.height() / 2 + values.ascent()),
        values.elidedText(m_value, Qt::ElideRight, valueWidth));

    QFontMetricsF labels(labelFont());
    // Takes off the same spacings that sizeHint adds: at a width of 112 the label gets back its
    // 50. In a narrow row the result can be negative and is raised to 0 below.
    double labelRoom = width() - valueWidth - x - 2 * Spacing - LeastGap;
    painter.setFont(labelFont());
    painter.setPen(Palette::secondaryText().resolve(this));
    painter.drawText(QPointF(x, middle - labels.height() / 2 + labels.ascent()),
        labels.elidedText(m_label, Qt::ElideRight, std::max(0.0, labelRoom)));
}

} // namespace tarnel
