#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

class QPainter;
class QRectF;

namespace tarnel {

// The symbols the views name, drawn as one-colour glyphs. Each name maps to a freedesktop icon
// name through one table; when the icon theme lacks that icon, our own bundled drawing is used.
namespace Symbols {

// The freedesktop icon name of a symbol, or empty when the table has none.
std::string_view freedesktopName(std::string_view symbol);
// The theme's icon, else the bundled one; a null icon for a symbol nobody drew.
QIcon icon(std::string_view symbol);
// The symbol as a `size`-point square glyph filled with `color` (cached by name, colour, size).
QPixmap pixmap(std::string_view symbol, const QColor& color, double size, qreal devicePixelRatio);
// Draws the glyph centred in `box` at `size` points.
void draw(QPainter& painter, std::string_view symbol, const QRectF& box, double size, const QColor& color);

} // namespace Symbols

} // namespace tarnel
