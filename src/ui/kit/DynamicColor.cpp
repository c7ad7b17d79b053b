#include "ui/kit/DynamicColor.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace tarnel {

Appearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget)
{
    return widget ? appearanceOf(widget->palette()) : Appearance::light;
}

QColor DynamicColor::resolve(Appearance appearance) const
{
    QColor color = QColor::fromRgb(appearance == Appearance::dark ? m_dark : m_light);
    color.setAlphaF(static_cast<float>(std::clamp(m_opacity, 0.0, 1.0)));
    return color;
}

} // namespace tarnel
