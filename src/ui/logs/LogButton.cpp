/*
 * Draws a capsule button in two sizes, with a tint, a symbol and an icon-only mode that can change
 * later. The setters store a value and ask for a repaint; setIconOnly() also tells the layout that
 * the size hint has changed. titledWidth() adds up the same paddings, icon size and font that
 * paintEvent() uses, so the two have to be changed together.
 */
#include "ui/logs/LogButton.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

LogButton::LogButton(const QString& title, std::string symbol, bool small, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_small(small)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void LogButton::setTint(std::optional<DynamicColor> tint)
{
    m_tint = tint;
    update();
}

void LogButton::setIconOnly(bool iconOnly)
{
    if (m_iconOnly == iconOnly)
        return;
    m_iconOnly = iconOnly;
    updateGeometry();
    update();
}

void LogButton::setSymbol(std::string symbol)
{
    m_symbol = std::move(symbol);
    update();
}

// Hides QWidget::height() within this class: this is the wanted height, while painting goes by the
// real one in rect().
double LogButton::height() const { return textScaled(m_small ? 24 : 28); }

// Ignores m_iconOnly, so the full width can be asked for while only the icon shows.
int LogButton::titledWidth() const
{
    const QFontMetricsF metrics(kitFont(textScaled(m_small ? 11.5 : 12), QFont::Medium));
    const double padding = textScaled(m_small ? 9 : 11);
    // With a scale that leaves sizes as they are, a large button with a symbol takes 2 * 11 + 11 +
    // 5 = 38 plus the title.
    const double icon = m_symbol.empty() ? 0 : textScaled(11) + textScaled(5);
    return static_cast<int>(std::ceil(padding * 2 + icon + metrics.horizontalAdvance(text())));
}

QSize LogButton::sizeHint() const
{
    const int h = static_cast<int>(std::ceil(height()));
    return m_iconOnly ? QSize(h, h) : QSize(titledWidth(), h);
}

void LogButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LogButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LogButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, symbol and title fade together.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QColor foreground = m_tint ? m_tint->resolve(this) : Palette::primaryText(this);
    double fill = m_tint ? 0.12 : 0.06;
    // Pressed wins over hovered, and both replace the resting value, tinted or not.
    if (isDown())
        fill = 0.16;
    else if (isEnabled() && m_hovering)
        fill = 0.10;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor background = foreground;
    background.setAlphaF(static_cast<float>(fill));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double iconSize = textScaled(11);
    if (m_iconOnly) {
        Symbols::draw(painter, m_symbol, box, iconSize, foreground);
        return;
    }
    const QFont font = kitFont(textScaled(m_small ? 11.5 : 12), QFont::Medium);
    painter.setFont(font);
    double x = box.left() + textScaled(m_small ? 9 : 11);
    if (!m_symbol.empty()) {
        Symbols::draw(painter, m_symbol, QRectF(x, box.top(), iconSize, box.height()), iconSize, foreground);
        x += iconSize + textScaled(5);
    }
    painter.setPen(foreground);
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        text());
}

} // namespace tarnel
