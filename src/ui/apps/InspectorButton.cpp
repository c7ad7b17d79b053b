/*
 * Draws the inspector's capsule and circle buttons by hand on top of QAbstractButton's click and
 * key handling. The sizes come from metrics() at the current text scale, and the size hint and the
 * painting both add up the same row of parts: symbol, gap, title and a trailing width that a
 * subclass may claim. Enter and leave events set a hover flag and ask for a repaint, which turns
 * that flag, the pressed state and the enabled state into a fill opacity and a text colour.
 */
#include "ui/apps/InspectorButton.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

InspectorButton::Metrics InspectorButton::metrics(Kind kind, double scale)
{
    // No margin for a round button, because its sizeHint() is the height both ways: 28 by 28 at
    // scale 1, 42 by 42 at 1.5.
    return { 28 * scale, kind == Kind::round ? 0 : 11 * scale, 12 * scale, 11.5 * scale, 5 * scale };
}

double InspectorButton::fillOpacity(Kind kind, bool hovered, bool pressed, bool enabled)
{
    const bool tinted = kind == Kind::tinted;
    if (pressed)
        return tinted ? 0.26 : 0.15;
    if (hovered && enabled)
        return tinted ? 0.19 : 0.10;
    return tinted ? 0.13 : 0.06;
}

InspectorButton::InspectorButton(QString title, std::string symbol, Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_symbol(std::move(symbol))
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    followTextScale(this);
}

void InspectorButton::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    setAccessibleName(title);
    // The hint includes the title's width, so the layout has to ask for it again.
    updateGeometry();
}

QSize InspectorButton::sizeHint() const
{
    const Metrics m = metrics(m_kind, TextScale::shared().value());
    if (m_kind == Kind::round)
        return { int(std::ceil(m.height)), int(std::ceil(m.height)) };
    // Summed as doubles and rounded up once at the end: a plain button at scale 1 with a symbol
    // and a title 40 wide needs 22 + 11.5 + 5 + 40 = 78.5, so 79.
    double width = 2 * m.margin;
    if (!m_symbol.empty())
        width += m.symbolPoints + (text().isEmpty() ? 0 : m.spacing);
    width += QFontMetricsF(kitFont(m.titlePoints, QFont::Medium)).horizontalAdvance(text());
    width += trailingWidth();
    return { int(std::ceil(width)), int(std::ceil(m.height)) };
}

QColor InspectorButton::foreground() const
{
    // A tinted button whose tint was not set yet falls through to the primary text; the fill in
    // paintEvent() makes the same choice.
    if (m_kind == Kind::tinted && m_tint)
        return m_tint->resolve(this);
    if (m_kind == Kind::round && !m_hovering)
        return Palette::secondaryText().resolve(this);
    return Palette::primaryText(this);
}

void InspectorButton::paintEvent(QPaintEvent*)
{
    const Metrics m = metrics(m_kind, TextScale::shared().value());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_kind == Kind::tinted && m_tint ? m_tint->resolve(this) : Palette::primaryText(this);
    // Multiplied into the colour's own alpha, not put in its place: a hovered tint of alpha 0.5 is
    // filled at 0.5 * 0.19 = 0.095.
    fill.setAlphaF(float(fill.alphaF() * fillOpacity(m_kind, m_hovering, isDown(), isEnabled())));
    QPainterPath capsule;
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(capsule, fill);

    const QColor color = foreground();
    const QFont font = kitFont(m.titlePoints, QFont::Medium);
    const double symbolPoints = m_symbolPoints ? textScaled(*m_symbolPoints) : m.symbolPoints;
    // A round button ends here, so its title serves only as the accessible name and nothing
    // trailing is drawn.
    if (m_kind == Kind::round) {
        Symbols::draw(painter, m_symbol, QRectF(rect()), symbolPoints, color);
        return;
    }
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(text());
    double content = titleWidth + trailingWidth();
    if (!m_symbol.empty())
        content += symbolPoints + (text().isEmpty() ? 0 : m.spacing);
    double x = (width() - content) / 2;
    if (!m_symbol.empty()) {
        Symbols::draw(painter, m_symbol, QRectF(x, 0, symbolPoints, height()), symbolPoints, color);
        x += symbolPoints + (text().isEmpty() ? 0 : m.spacing);
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (trailingWidth() > 0)
        paintTrailing(painter, QRectF(x + titleWidth, 0, trailingWidth(), height()));
}

void InspectorButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InspectorButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tarnel
