/*
 * Paints a flat capsule button sized by its own label. Measuring and painting both go through
 * labelFont, so the text is drawn in the font it was measured with, and the fixed size policy
 * makes a layout keep the hinted size.
 */
#include "ui/kit/FilledButton.h"

#include "ui/kit/KitFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

FilledButton::FilledButton(const QString& text, DynamicColor color, bool small, bool tinted, QWidget* parent)
    : QAbstractButton(parent), m_color(color), m_small(small), m_tinted(tinted)
{
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    followTextScale(this);
}

QFont FilledButton::labelFont() const
{
    return kitFont(textScaled(m_small ? 11 : 12), QFont::DemiBold);
}

QSize FilledButton::sizeHint() const
{
    // Padding goes on both sides and the sum is rounded up, so a fractional text width never loses
    // a pixel: 40.2 wide in the larger size gives 66.2, thus 67.
    QFontMetricsF metrics(labelFont());
    double padX = m_small ? 9 : 13;
    double padY = m_small ? 3 : 6;
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + padX * 2)),
        static_cast<int>(std::ceil(metrics.height() + padY * 2)) };
}

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.75);
    QColor color = m_color.resolve(this);
    QColor fill = color;
    // Multiplies the colour's own alpha, so a half-opaque colour fills at 0.07.
    if (m_tinted)
        fill.setAlphaF(color.alphaF() * 0.14f);
    // A capsule: fully rounded ends.
    const double radius = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setFont(labelFont());
    painter.setPen(m_tinted ? color : QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tarnel
