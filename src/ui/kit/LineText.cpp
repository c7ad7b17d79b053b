/*
 * Paints one line of text, working out its shrinking and cutting from the current width each time
 * instead of storing them. textFont gives the full-size font, fittedFont shrinks it towards the
 * width, shownText cuts what still does not fit, and paintEvent draws the outcome. The size hints
 * use the full-size font, so shrinking never feeds back into the layout.
 */
#include "ui/kit/LineText.h"

#include "ui/kit/PlainText.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/TextScale.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include <cmath>

namespace tarnel {

namespace {

Qt::TextElideMode elideMode(LineText::Cut cut)
{
    switch (cut) {
    case LineText::Cut::middle:
        return Qt::ElideMiddle;
    case LineText::Cut::head:
        return Qt::ElideLeft;
    case LineText::Cut::end:
    // shownText returns before it asks for a mode with this cut; it is listed so that the switch
    // names every value.
    case LineText::Cut::never:
        break;
    }
    return Qt::ElideRight;
}

} // namespace

QFont monospacedFont(QFont font)
{
    font.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") });
    font.setStyleHint(QFont::Monospace);
    return font;
}

LineText::LineText(QString text, std::optional<double> points, QFont::Weight weight, std::optional<DynamicColor> color,
    QWidget* parent)
    : QWidget(parent), m_text(outsideText(text)), m_points(points), m_weight(weight), m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
}

void LineText::setText(const QString& given)
{
    const QString text = outsideText(given);
    if (text == m_text)
        return;
    // Measured while m_text still holds the old text, for the comparison below.
    const QSize before = sizeHint();
    m_text = text;
    // A text of the same size (a new figure) only repaints.
    if (m_sizeFollowsText && !m_heldWidth && sizeHint() != before)
        updateGeometry();
    applyTip();
    update();
}

void LineText::setColor(std::optional<DynamicColor> color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void LineText::setPrimaryOpacity(double opacity)
{
    m_primaryOpacity = opacity;
    update();
}

void LineText::setMinimumScale(double scale)
{
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    applyTip();
    update();
}

void LineText::setCut(Cut cut)
{
    m_cut = cut;
    // A held width already fixes the minimum and maximum size, so the policy is left alone.
    if (!m_heldWidth)
        setSizePolicy(cut == Cut::never ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyTip();
    updateGeometry();
    update();
}

void LineText::setMonospaced(bool monospaced)
{
    m_monospaced = monospaced;
    // The held height comes from the font's metrics, which differ in the other face.
    if (m_heldWidth)
        applyHeldWidth();
    updateGeometry();
    update();
}

void LineText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void LineText::holdWidth(double points, bool scaled)
{
    const bool first = !m_heldWidth;
    m_heldWidth = points;
    m_heldScaled = scaled;
    applyHeldWidth();
    // Connected on the first call only, or each scale change would run the slot several times. The
    // slot reads the members, so a later call needs no new connection.
    if (first)
        connect(&TextScale::shared(), &TextScale::changed, this, &LineText::applyHeldWidth);
}

void LineText::setFullTextTip(bool tip)
{
    m_fullTextTip = tip;
    applyTip();
}

void LineText::applyHeldWidth()
{
    const QFontMetricsF metrics(textFont());
    // Rounded up so that no part of a pixel is lost: 40 at a scale of 1.13 is 45.2 and gives 46.
    // Without m_heldScaled only the width stays put; the height still follows the font.
    setFixedSize(int(std::ceil(m_heldScaled ? textScaled(*m_heldWidth) : *m_heldWidth)), int(std::ceil(metrics.height())));
}

void LineText::applyTip()
{
    if (!m_fullTextTip)
        return;
    const QString shown = shownText();
    // A text that is shrunk but whole gets no tip, and a tip left from a narrower width is
    // cleared.
    setToolTip(shown == m_text ? QString() : plainToolTip(m_text));
}

QFont LineText::textFont() const
{
    QFont result = m_points ? kitFont(textScaled(*m_points), m_weight) : font();
    // Normal here means the weight handed down: under a bold parent the line stays bold.
    if (!m_points)
        result.setWeight(m_weight == QFont::Normal ? font().weight() : m_weight);
    return m_monospaced ? monospacedFont(result) : result;
}

QFont LineText::fittedFont() const
{
    QFont font = textFont();
    // The half pixel of slack is the same as in shownText, so a text that counts as fitting here
    // is not cut there.
    if (m_minimumScale < 1.0 && m_cut != Cut::never)
        font.setPointSizeF(fittedPointSize(font, m_text, width() + 0.5, m_minimumScale));
    return font;
}

QString LineText::shownText() const
{
    if (m_cut == Cut::never)
        return m_text;
    QFontMetricsF metrics(fittedFont());
    return metrics.elidedText(m_text, elideMode(m_cut), width() + 0.5);
}

QRect LineText::shownTextRect() const
{
    const QString shown = shownText();
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(fittedFont()).horizontalAdvance(shown)));
    // Rounding up can pass the width: an advance of 100.3 in a line of 100 gives 101, held to 100
    // so that left does not go below zero.
    const int textWidth = std::clamp(advance, 0, width());
    int left = 0;
    if (m_alignment & Qt::AlignRight)
        left = width() - textWidth;
    else if (m_alignment & Qt::AlignHCenter)
        left = (width() - textWidth) / 2;
    return { left, 0, textWidth, height() };
}

QSize LineText::sizeHint() const
{
    QFontMetricsF metrics(textFont());
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))), static_cast<int>(std::ceil(metrics.height())) };
}

QSize LineText::minimumSizeHint() const
{
    if (m_cut == Cut::never)
        return sizeHint();
    QFontMetricsF metrics(textFont());
    // A text shorter than a wide letter with an ellipsis asks only for its own width.
    const double least = std::min(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(QStringLiteral("W\u2026")));
    return { static_cast<int>(std::ceil(least)), static_cast<int>(std::ceil(metrics.height())) };
}

void LineText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(fittedFont());
    QColor color = Palette::primaryText(this);
    color.setAlphaF(color.alphaF() * static_cast<float>(m_primaryOpacity));
    // The primary opacity applies only to the default colour; a colour that was set is painted
    // without it.
    painter.setPen(m_color ? m_color->resolve(this) : color);
    painter.drawText(QRectF(rect()), static_cast<int>(m_alignment | Qt::TextSingleLine), shownText());
}

void LineText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // What is cut depends on the width, so the tip is decided again at each resize.
    applyTip();
}

} // namespace tarnel
