/*
 * Paints a card's title row by hand: a badge at the left edge, the title after it and, if asked
 * for, a chevron at the right edge. sizeHint() and paintEvent() work from the same constants and
 * scaled sizes, so a change to the layout has to be made in both.
 */
#include "ui/kit/CardHeader.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 8;

} // namespace

CardHeader::CardHeader(QString title, std::string symbol, DynamicColor color, bool showsChevron, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_symbol(std::move(symbol)), m_color(color),
      m_showsChevron(showsChevron)
{
    // Takes the width the layout offers, but keeps the height at that of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    followTextScale(this);
}

double CardHeader::titleSize() { return textScaled(13); }
double CardHeader::chevronSize() { return textScaled(10); }

QSize CardHeader::sizeHint() const
{
    QFontMetricsF metrics(kitFont(titleSize(), QFont::DemiBold));
    double width = BadgeSize + Spacing + metrics.horizontalAdvance(m_title);
    if (m_showsChevron)
        width += Spacing + chevronSize();
    double height = std::max({ BadgeSize, metrics.height(), chevronSize() });
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

QSize CardHeader::minimumSizeHint() const
{
    // Reserves nothing for the title, which can be elided; without a chevron the width is 20 + 16
    // = 36.
    return { static_cast<int>(BadgeSize + Spacing * 2 + (m_showsChevron ? chevronSize() : 0)), sizeHint().height() };
}

void CardHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = m_color.resolve(this);
    double middle = height() / 2.0;
    IconBadge::paint(painter, QRectF(0, middle - BadgeSize / 2, BadgeSize, BadgeSize), m_symbol, color);

    double right = width();
    if (m_showsChevron) {
        QRectF box(right - chevronSize(), middle - chevronSize() / 2, chevronSize(), chevronSize());
        Symbols::draw(painter, "chevron.right", box, chevronSize(), Palette::tertiaryText().resolve(this));
        right = box.left() - Spacing;
    }
    QFont font = kitFont(titleSize(), QFont::DemiBold);
    QFontMetricsF metrics(font);
    double left = BadgeSize + Spacing;
    painter.setFont(font);
    painter.setPen(color);
    // On a row too narrow for badge and chevron, `right` falls below `left`; the limit keeps the
    // width from going negative.
    QString shown = metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, right - left));
    // drawText() takes the baseline, hence the ascent added to the top of the centred line.
    painter.drawText(QPointF(left, middle - metrics.height() / 2 + metrics.ascent()), shown);
}

} // namespace tarnel
