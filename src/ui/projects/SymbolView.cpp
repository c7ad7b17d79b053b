/*
 * Draws one symbol into a box whose size is fixed at construction, and repaints only when a setter
 * brings a real change. Mouse events pass through it, so the row that holds it gets the clicks.
 */
#include "app/AppModel.h"
#include "ui/projects/SymbolView.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Symbols.h"

#include <QPainter>

namespace tarnel {

SymbolView::SymbolView(std::string symbol, double points, DynamicColor color, QSize box, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_points(points), m_color(color), m_box(box)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(std::string symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    update();
}

void SymbolView::setTurned(bool turned)
{
    if (turned == m_turned)
        return;
    m_turned = turned;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    if (m_turned) {
        // Rotation turns about the painter's origin, so the centre is moved there and back. The
        // quarter turn is clockwise: right becomes down.
        painter.translate(centre);
        painter.rotate(90);
        painter.translate(-centre);
    }
    Symbols::draw(painter, m_symbol, QRectF(rect()), textScaled(m_points), m_color.resolve(this));
}

} // namespace tarnel
