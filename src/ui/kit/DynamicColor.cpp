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
    // A see-through widget (a list styled with a transparent background) has
    // no colour of its own: what shows through is its parent's.
    for (; widget; widget = widget->parentWidget()) {
        if (widget->palette().color(QPalette::Window).alpha() > 0)
            return appearanceOf(widget->palette());
    }
    return Appearance::light;
}

QColor DynamicColor::resolve(Appearance appearance) const
{
    QColor color = QColor::fromRgb(appearance == Appearance::dark ? m_dark : m_light);
    color.setAlphaF(static_cast<float>(std::clamp(m_opacity, 0.0, 1.0)));
    return color;
}

} // namespace tarnel
