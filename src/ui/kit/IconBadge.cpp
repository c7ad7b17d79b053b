/*
 * Draws a symbol on a faint rounded tile of the same colour. The static paint() does all the
 * drawing from its arguments, and paintEvent calls it with the widget's own state and resolved
 * colour.
 */
#include "ui/kit/IconBadge.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

IconBadge::IconBadge(std::string symbol, DynamicColor color, double size, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_color(color), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void IconBadge::setSymbol(std::string symbol, DynamicColor color)
{
    // An unchanged badge skips the repaint.
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = std::move(symbol);
    m_color = color;
    update();
}

double IconBadge::glyphSize(double size)
{
    return textScaled(size * 0.52);
}

void IconBadge::paint(QPainter& painter, const QRectF& tile, const std::string& symbol, const QColor& color)
{
    double size = tile.width();
    QColor fill = color;
    fill.setAlphaF(fill.alphaF() * 0.15f);
    // The painter may belong to another widget, so its pen, brush and hints are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, cornerRadius(size), cornerRadius(size));
    Symbols::draw(painter, symbol, tile, glyphSize(size), color);
    painter.restore();
}

QSize IconBadge::sizeHint() const
{
    int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The tile keeps its exact size while the hint is rounded up: 22.5 in a widget of 23 leaves
    // 0.25 on each side.
    QRectF tile(0, 0, m_size, m_size);
    tile.moveCenter(QRectF(rect()).center());
    paint(painter, tile, m_symbol, m_color.resolve(this));
}

} // namespace tarnel
