/*
 * Paints a capsule with a symbol and one line of text, and sizes itself to fit them. The setters
 * return early on an equal value and otherwise ask for a repaint; only the text setter also
 * updates the geometry. sizeHint and paintEvent use the same padding, spacing and font, so a
 * change to the layout has to be made in both.
 */
#include "ui/kit/ToastView.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 7;
constexpr double PadX = 14;
constexpr double PadY = 9;

QFont textFont() { return kitFont(textScaled(12.5), QFont::Medium); }
double symbolSize() { return textScaled(12.5); }

} // namespace

ToastView::ToastView(QString text, QWidget* parent)
    : QWidget(parent), m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
    followTextScale(this);
    auto shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.12)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

void ToastView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    // The new text may need another width, so the layout has to ask sizeHint again.
    updateGeometry();
    update();
}

void ToastView::setProblem(bool problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    update();
}

void ToastView::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

QSize ToastView::sizeHint() const
{
    QFontMetricsF metrics(textFont());
    // With a symbol size of 12.5, a text 100 wide needs 28 + 12.5 + 7 + 100 = 147.5. Rounding up
    // to 148 keeps the text from being elided for want of a fraction.
    double width = PadX * 2 + symbolSize() + Spacing + metrics.horizontalAdvance(m_text);
    double height = PadY * 2 + std::max(metrics.height(), symbolSize());
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // Half a unit in on each side, so the outline, 1 wide and centred on the edge, is not cut off
    // by the widget's bounds.
    QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    double radius = capsule.height() / 2;
    // The translucent material: the raised background, slightly see-through.
    QColor material = Palette::raisedBackground().resolve(this);
    material.setAlphaF(0.92f);
    painter.setBrush(material);
    painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
    painter.drawRoundedRect(capsule, radius, radius);

    double middle = height() / 2.0;
    Symbols::draw(painter, m_problem ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
        QRectF(PadX, middle - symbolSize() / 2, symbolSize(), symbolSize()), symbolSize(),
        (m_problem ? Palette::poor() : Palette::network()).resolve(this));
    QFontMetricsF metrics(textFont());
    painter.setFont(textFont());
    painter.setPen(Palette::primaryText(this));
    double x = PadX + symbolSize() + Spacing;
    // drawText takes the baseline, so the ascent is added to the top of the centred line. The max
    // keeps the width from going negative in a very narrow widget.
    painter.drawText(QPointF(x, middle - metrics.height() / 2 + metrics.ascent()),
        metrics.elidedText(m_text, Qt::ElideRight, std::max(0.0, width() - x - PadX)));
}

} // namespace tarnel
