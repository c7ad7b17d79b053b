/*
 * Paints a rounded bar over a faint track of the same colour. The fraction is stored as given and
 * limited only when painted, while the accessible name is made from the unlimited value.
 */
#include "ui/kit/MeterBar.h"

#include "ui/kit/GaugePiece.h"
#include "model/Format.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

MeterBar::MeterBar(double fraction, DynamicColor color, double height, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_color(color), m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(fractionPercentText(fraction)));
}

void MeterBar::setFraction(double fraction)
{
    // NaN never equals itself, so a repeated NaN still goes through and repaints.
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    setAccessibleName(QString::fromStdString(fractionPercentText(fraction)));
    update();
}

void MeterBar::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize MeterBar::sizeHint() const
{
    return { 100, static_cast<int>(std::ceil(m_height)) };
}

void MeterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Centred in height: a bar of 6 in a widget of 20 starts at 7.
    QRectF rect(0, (height() - m_height) / 2, width(), m_height);
    painter.setBrush(m_color.withOpacity(0.16).resolve(this));
    painter.drawRoundedRect(rect, m_height / 2, m_height / 2);
    // std::clamp would let NaN through, so it is caught first and draws as empty; 1.3 fills the
    // bar.
    double fraction = std::isnan(m_fraction) ? 0.0 : std::clamp(m_fraction, 0.0, 1.0);
    painter.fillPath(GaugePiece { { fraction }, 0, m_height }.path(rect), m_color.resolve(this));
}

} // namespace tarnel
