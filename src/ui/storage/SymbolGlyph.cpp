/*
 * Paints one named symbol in a square widget and resolves its colour at each paint. Changing the
 * symbol or colour only repaints, because the widget's size comes from the points and the text
 * scale alone.
 */
#include "ui/storage/SymbolGlyph.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Symbols.h"

#include <QPainter>

namespace tarnel {

SymbolGlyph::SymbolGlyph(std::string symbol, double points, DynamicColor color, bool scaled, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_points(points)
    , m_color(color)
    , m_scaled(scaled)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A glyph of fixed size has no reason to react when the text scale changes.
    if (scaled)
        followTextScale(this);
}

void SymbolGlyph::setSymbol(std::string symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    update();
}

void SymbolGlyph::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

double SymbolGlyph::size() const { return m_scaled ? textScaled(m_points) : m_points; }

QSize SymbolGlyph::sizeHint() const
{
    // The square is a fifth larger than the symbol, rounded to whole pixels: an unscaled size of
    // 16 gives 19.2 and a side of 19.
    const int side = int(size() * 1.2 + 0.5);
    return { side, side };
}

void SymbolGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, m_symbol, QRectF(rect()), size(), m_color.resolve(this));
}

} // namespace tarnel
