/*
 * Measures and paints a capsule button that stands for one log level. Level, count, state and
 * compactness come in through the constructor and have no setter, so a change of count or state
 * takes a new chip. sizeHint() and paintEvent() add up the same gaps and fonts separately: change
 * a distance in one and the other must follow, or text is cut off. Hover is the one value of the
 * chip's own that changes after construction, and it only picks colours, never the size.
 */
#include "ui/logs/LevelChip.h"

#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

LevelChip::LevelChip(LogLevel level, int64_t count, LevelChipState state, bool compact, QWidget* parent)
    : QAbstractButton(parent)
    , m_level(level)
    , m_count(count)
    , m_state(state)
    , m_compact(compact)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleLabel());
}

QString LevelChip::countText() const { return QString::fromStdString(groupedInteger(m_count)); }

QString LevelChip::accessibleLabel() const
{
    const QString title = QString::fromStdString(chipTitle(m_level));
    // A level that was not read gets no number, since a number would sound like a real count.
    if (m_state == LevelChipState::NotRead)
        return title + QStringLiteral(", not read");
    return QString::number(m_count) + QLatin1Char(' ') + title;
}

QSize LevelChip::sizeHint() const
{
    const QFontMetricsF countMetrics(kitFont(textScaled(12), QFont::DemiBold));
    const QFontMetricsF titleMetrics(kitFont(textScaled(12)));
    const QString title = QString::fromStdString(chipTitle(m_level));
    // Both sides together take 18: the 9 that paintEvent() starts from on the left and as much on
    // the right. With a scale that leaves sizes as they are, a compact chip whose count is 20 wide
    // needs 18 + 7 + 5 + 20 = 50.
    double width = 18;
    if (m_state == LevelChipState::NotRead)
        width += textScaled(9) + 5 + titleMetrics.horizontalAdvance(title);
    else {
        width += textScaled(7) + 5 + countMetrics.horizontalAdvance(countText());
        if (!m_compact)
            width += 5 + titleMetrics.horizontalAdvance(title);
    }
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(textScaled(24))) };
}

void LevelChip::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LevelChip::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LevelChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel comes off each side: a 50 by 24 chip gets a box of 49 by 23, and the radius of
    // 11.5 makes its ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    if (m_state == LevelChipState::Shown) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(levelChipFillColor(m_level, m_count).withOpacity(m_hovering ? 0.2 : 0.13).resolve(this));
        painter.drawRoundedRect(box, radius, radius);
    } else {
        if (m_hovering) {
            QColor primary = Palette::primaryText(this);
            primary.setAlphaF(0.05f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawRoundedRect(box, radius, radius);
        }
        QPen border(Palette::tertiaryText().withOpacity(m_state == LevelChipState::Hidden ? 0.45 : 0.6).resolve(this), 1);
        // Dash lengths count in pen widths; with a pen of 1 they are 3 on and 2.5 off.
        if (m_state == LevelChipState::NotRead)
            border.setDashPattern({ 3, 2.5 });
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so another half pixel inwards keeps the whole ring
        // inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    const QColor text = levelChipTextColor(m_level, m_count, m_state).resolve(this);
    double x = box.left() + 9;
    const QString title = QString::fromStdString(chipTitle(m_level));
    if (m_state == LevelChipState::NotRead) {
        const double plus = textScaled(9);
        Symbols::draw(painter, "plus", QRectF(x, box.top(), plus, box.height()), plus, text);
        x += plus + 5;
        painter.setFont(kitFont(textScaled(12)));
        painter.setPen(text);
        painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        return;
    }
    const double dot = textScaled(7);
    const QRectF dotBox(x, box.center().y() - dot / 2, dot, dot);
    const QColor mark = levelChipMarkColor(m_level, m_count).resolve(this);
    if (m_state == LevelChipState::Shown) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        painter.drawEllipse(dotBox);
    } else {
        painter.setPen(QPen(mark, 1.2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.2 pen goes inwards, so the ring's outer edge is as large as the filled
        // dot.
        painter.drawEllipse(dotBox.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    x += dot + 5;
    const QFont countFont = kitFont(textScaled(12), QFont::DemiBold);
    painter.setFont(countFont);
    painter.setPen(text);
    const QString count = countText();
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    if (!m_compact) {
        // Measured with the bolder count font, not the title font set below; the title would
        // otherwise start in the wrong place.
        x += QFontMetricsF(countFont).horizontalAdvance(count) + 5;
        painter.setFont(kitFont(textScaled(12)));
        painter.drawText(QRectF(x, box.top(), box.right() - x + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}

} // namespace tarnel
