/*
 * Draws a label row with an optional dot, a value under it and, when there is a fraction, a thin
 * bar. New content is compared with the old to repaint as little as possible: nothing if only the
 * fraction moved and the bar looks alike, the lower rows if the label stays, else the whole
 * widget. This relies on the fractions remembered from the last paint that covered the bar, and on
 * painting that leaves out the label row when only the rows below it are due.
 */
#include "ui/kit/StatColumn.h"

#include "ui/kit/FillGauge.h"
#include "ui/kit/GaugePiece.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double RowSpacing = 3;
constexpr double DotSize = 6;
constexpr double DotSpacing = 4;
constexpr double BarHeight = 2.5;
constexpr double BarMaxWidth = 64;
constexpr double BarGap = 1;

constexpr double LabelPoints = 11;
constexpr double ValuePoints = 12.5;

} // namespace

StatColumn::StatColumn(Content content, QWidget* parent)
    : QWidget(parent), m_content(std::move(content)), m_labelFont(LabelPoints), m_valueFont(ValuePoints, QFont::DemiBold)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTextScale(this);
}

double StatColumn::labelRowHeight() const
{
    // At least as high as the dot, so that a small text scale does not cut it.
    return std::max(DotSize, m_labelFont.metrics().height());
}

void StatColumn::setContent(Content content)
{
    if (content == m_content)
        return;
    // A bar that comes or goes changes the height, so the layout has to ask for the size again.
    bool reshaped = content.fraction.has_value() != m_content.fraction.has_value();
    // The new content with the old fraction put back: if this equals the current content, nothing
    // but the fraction has changed.
    Content withShownFraction = content;
    withShownFraction.fraction = m_content.fraction;
    const bool onlyFraction = !reshaped && withShownFraction == m_content;
    const bool sameLabel = content.label == m_content.label && content.dot == m_content.dot;
    // Assigned before the checks below, because barFractions, barRect and valueArea read
    // m_content.
    m_content = std::move(content);
    if (reshaped)
        updateGeometry();
    // The bar of a share that moved less than its drawing shows is kept for the next paint.
    if (onlyFraction && m_content.fraction && m_drawnFraction
        && GaugePiece::drawnAlike(*m_drawnFraction, barFractions(), BarHeight, barRect(), devicePixelRatioF()))
        return;
    // A new value under the same label repaints the value and its bar, not the label above them.
    if (sameLabel && !reshaped) {
        update(valueArea());
        return;
    }
    update();
}

QRect StatColumn::valueArea() const
{
    // Rounded down so that the strip shared with the label row is repainted too: a row height of
    // 14.6 gives a top of 14.
    const int top = static_cast<int>(std::floor(labelRowHeight()));
    return { 0, top, width(), std::max(0, height() - top) };
}

std::vector<double> StatColumn::barFractions() const
{
    // Used for painting and for the comparison in setContent, so both work on the same numbers.
    return FillGauge::limitedFractions({ { m_content.fraction.value_or(0), barColor() } });
}

DynamicColor StatColumn::barColor() const
{
    if (m_content.barColor)
        return *m_content.barColor;
    if (m_content.dot)
        return *m_content.dot;
    return Palette::secondaryText();
}

QRectF StatColumn::barRect() const
{
    if (!m_content.fraction)
        return {};
    // With a label row of 14 and a value height of 16 the bar starts at 14 + 3 + 16 + 3 + 1 = 37
    // and ends at 39.5, which sizeHint rounds up to 40.
    double top = labelRowHeight() + RowSpacing + m_valueFont.metrics().height() + RowSpacing + BarGap;
    return { 0, top, std::min<double>(BarMaxWidth, width()), BarHeight };
}

QSize StatColumn::sizeHint() const
{
    const QFontMetricsF& labels = m_labelFont.metrics();
    const QFontMetricsF& values = m_valueFont.metrics();
    double labelWidth = labels.horizontalAdvance(m_content.label) + (m_content.dot ? DotSize + DotSpacing : 0);
    double width = std::max(labelWidth, values.horizontalAdvance(m_content.value));
    double height = labelRowHeight() + RowSpacing + values.height();
    if (m_content.fraction)
        height += RowSpacing + BarGap + BarHeight;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

QSize StatColumn::minimumSizeHint() const
{
    // The width may shrink below the texts, since they are elided when painted; the height may
    // not.
    return { 24, sizeHint().height() };
}

const QString& StatColumn::elided(Elided& cache, const QFont& font, const QString& text, double width) const
{
    // Text, width and font together decide the result, so a change in one of them measures anew.
    // The initial width of -1 matches no width passed in by the painting, so the first call
    // measures.
    if (cache.width != width || cache.text != text || cache.font != font) {
        cache.text = text;
        cache.width = width;
        cache.font = font;
        cache.shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    }
    return cache.shown;
}

void StatColumn::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    painter.setRenderHint(QPainter::Antialiasing);
    double rowHeight = labelRowHeight();
    // The label row is drawn only where it is painted: a new value repaints the rows below it.
    if (event->rect().top() < valueArea().top()) {
        double x = 0;
        if (m_content.dot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_content.dot->resolve(this));
            painter.drawEllipse(QRectF(0, (rowHeight - DotSize) / 2, DotSize, DotSize));
            x = DotSize + DotSpacing;
        }
        const QFontMetricsF& labels = m_labelFont.metrics();
        painter.setFont(m_labelFont.font());
        painter.setPen(Palette::secondaryText().resolve(this));
        // The point given to drawText is the baseline, hence the ascent added to the top of the
        // centred text.
        painter.drawText(QPointF(x, (rowHeight - labels.height()) / 2 + labels.ascent()),
            elided(m_label, m_labelFont.font(), m_content.label, std::max(0.0, width() - x)));
    }

    const QFontMetricsF& values = m_valueFont.metrics();
    painter.setFont(m_valueFont.font());
    painter.setPen(Palette::primaryText(this));
    painter.drawText(QPointF(0, rowHeight + RowSpacing + values.ascent()),
        elided(m_value, m_valueFont.font(), m_content.value, width()));

    if (m_content.fraction) {
        QRectF bar = barRect();
        DynamicColor color = barColor();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.withOpacity(0.15).resolve(this));
        painter.drawRoundedRect(bar, BarHeight / 2, BarHeight / 2);
        auto fractions = barFractions();
        painter.fillPath(GaugePiece { fractions, 0, BarHeight }.path(bar), color.resolve(this));
        // A patch painted alone leaves the rest of the bar as it was drawn before.
        if (event->rect().contains(bar.toAlignedRect()))
            m_drawnFraction = std::move(fractions);
    } else {
        // Forgotten together with the bar, so that setContent cannot take a bar that is gone for
        // one still on screen.
        m_drawnFraction.reset();
    }
}

} // namespace tarnel
