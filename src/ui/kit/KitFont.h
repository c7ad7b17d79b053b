#pragma once

#include <QFont>
#include <QFontMetricsF>

#include <optional>

class QWidget;

namespace tarnel {

// The system font at a size in points, where a point is a device-independent pixel (the size
// is given already multiplied by the text scale where a view scales it).
QFont kitFont(double points, QFont::Weight weight = QFont::Normal);

// Sizes of the kit are base sizes times TextScale::shared().
double textScaled(double points);

// The kit font at a base size, scaled, with its metrics: made again only when the text scale
// changes, so a figure measured and drawn every second does not resolve its font each time.
class ScaledFont {
public:
    explicit ScaledFont(double points, QFont::Weight weight = QFont::Normal);
    const QFont& font() const { return made().font; }
    const QFontMetricsF& metrics() const { return made().metrics; }

private:
    struct Made {
        double points;
        QFont font;
        QFontMetricsF metrics;
    };
    const Made& made() const;
    double m_points;
    QFont::Weight m_weight;
    mutable std::optional<Made> m_made;
};

// The point size at which `text` set in `font` fits `width` pixels: the font's own where it
// fits, else smaller in proportion, never below `minimumScale` of it (the text may then still
// be too wide, for the caller to cut).
double fittedPointSize(const QFont& font, const QString& text, double width, double minimumScale);

// Re-lays out and redraws `widget` whenever the text scale changes.
void followTextScale(QWidget* widget);

// Fixes `widget`'s width at `width` at the standard text size, and keeps it in step with the text
// scale: a column of figures holds its widest figure at every text size.
void holdScaledWidth(QWidget* widget, double width);

} // namespace tarnel
