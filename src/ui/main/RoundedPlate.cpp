/*
 * Paints one rounded rectangle over the widget's whole area, resolving its DynamicColor at each
 * paint instead of keeping a resolved colour.
 */
#include "ui/main/RoundedPlate.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnel {

RoundedPlate::RoundedPlate(DynamicColor color, double radius, QWidget* parent)
    : QWidget(parent), m_color(color), m_radius(radius)
{
}

void RoundedPlate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_color.resolve(this));
}

} // namespace tarnel
