#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace tarnel {

// The mascot's head for the status item: vector artwork drawn in code, 18 × 15 points, a template
// (one colour, tinted for the tray's appearance by whoever draws it).
namespace TarnelStatusGlyph {

inline constexpr double Width = 18;
inline constexpr double Height = 15;

// Paints the glyph with its top-left corner at `origin`, filled with the painter's current colour
// choice `color`.
void draw(QPainter& painter, QPointF origin, const QColor& color);
// The glyph in one colour at a device pixel ratio (1 or 2): 18 × 15 points whatever the scale.
QImage image(double devicePixelRatio, const QColor& color = Qt::black);

} // namespace TarnelStatusGlyph

} // namespace tarnel
