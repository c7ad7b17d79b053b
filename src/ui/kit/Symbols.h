#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>

#include <string_view>

class QPainter;
class QRectF;

namespace tarnel {

// The symbols the views name, drawn as one-colour glyphs. The small control symbols (info, close,
// clear) are drawn here from simple paths, built to read at 1× and 2×; every other name maps to a
// freedesktop icon name through one table, and when the icon theme lacks that icon, our own
// bundled drawing is used.
namespace Symbols {

// The freedesktop icon name of a symbol, or empty when the table has none.
std::string_view freedesktopName(std::string_view symbol);
// The theme's icon, else the bundled one; a null icon for a symbol nobody drew.
QIcon icon(std::string_view symbol);
// The path of a symbol drawn in code, in a 24 × 24 box; empty for the others.
QPainterPath drawnPath(std::string_view symbol);
// The symbol as a `size`-point square glyph filled with `color` (cached by name, colour, size).
QPixmap pixmap(std::string_view symbol, const QColor& color, double size, qreal devicePixelRatio);
// Draws the glyph centred in `box` at `size` points.
void draw(QPainter& painter, std::string_view symbol, const QRectF& box, double size, const QColor& color);

} // namespace Symbols

} // namespace tarnel
