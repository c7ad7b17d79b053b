#pragma once

#include <QColor>
#include <QRgb>

class QPalette;
class QWidget;

namespace tarnel {

enum class Appearance { light, dark };

// The appearance a widget is drawn in, judged from its palette's window colour, so the kit
// follows whatever palette the application (or the desktop's colour scheme) sets.
Appearance appearanceOf(const QPalette& palette);
Appearance appearanceOf(const QWidget* widget);

// A colour with one value for the dark and one for the light appearance, resolved each time
// it is drawn; an opacity applies to either value.
class DynamicColor {
public:
    constexpr DynamicColor(QRgb dark, QRgb light, double opacity = 1.0)
        : m_dark(dark), m_light(light), m_opacity(opacity) { }

    QColor resolve(Appearance appearance) const;
    QColor resolve(const QWidget* widget) const { return resolve(appearanceOf(widget)); }
    DynamicColor withOpacity(double opacity) const { return { m_dark, m_light, m_opacity * opacity }; }

    QRgb darkValue() const { return m_dark; }
    QRgb lightValue() const { return m_light; }
    double opacity() const { return m_opacity; }

    bool operator==(const DynamicColor&) const = default;

private:
    QRgb m_dark;
    QRgb m_light;
    double m_opacity;
};

} // namespace tarnel
