/*
 * Paints a short text, with an optional symbol before it, on a capsule tinted with the text's own
 * colour. sizeHint() and paintEvent() share padding, spacing and font, and the text fits only
 * while they agree. The setters ignore an unchanged value and otherwise ask for a repaint.
 */
#include "ui/kit/Chip.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 3;
constexpr double PadX = 7;
constexpr double PadY = 2.5;

QFont textFont() { return kitFont(textScaled(11), QFont::DemiBold); }
double symbolSize() { return textScaled(9); }

} // namespace

Chip::Chip(QString text, DynamicColor color, std::optional<std::string> symbol, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_color(color), m_symbol(std::move(symbol))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void Chip::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Chip::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The text's width is part of sizeHint(), and the Fixed policy makes that hint the chip's
    // size, so the layout must ask again; a new colour needs no such step.
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const
{
    QFontMetricsF metrics(textFont());
    double width = PadX * 2 + metrics.horizontalAdvance(m_text) + (m_symbol ? symbolSize() + Spacing : 0);
    double height = PadY * 2 + std::max(metrics.height(), m_symbol ? symbolSize() : 0.0);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = m_color.resolve(this);
    QColor fill = color;
    // Scales the colour's own alpha instead of replacing it: a colour at 0.5 gets a fill at 0.075.
    fill.setAlphaF(fill.alphaF() * 0.15f);
    QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    double x = PadX;
    double middle = capsule.height() / 2;
    if (m_symbol) {
        Symbols::draw(painter, *m_symbol, QRectF(x, middle - symbolSize() / 2, symbolSize(), symbolSize()),
            symbolSize(), color);
        x += symbolSize() + Spacing;
    }
    QFontMetricsF metrics(textFont());
    painter.setFont(textFont());
    painter.setPen(color);
    painter.drawText(QPointF(x, middle - metrics.height() / 2 + metrics.ascent()), m_text);
}

} // namespace tarnel
