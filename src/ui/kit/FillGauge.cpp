/*
 * Draws a rounded track with coloured parts on it and avoids repaints that would look the same.
 * paintEvent() notes in m_drawn the fractions of the last paint that covered the whole gauge, and
 * setParts() measures new parts against that note, not against the parts set before. Both sides
 * pass through limitedFractions(), so they are compared in the form in which they are drawn.
 */
#include "ui/kit/FillGauge.h"

#include "ui/kit/GaugePiece.h"
#include "ui/kit/Palette.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

FillGauge::FillGauge(std::vector<Part> parts, DynamicColor track, double height, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts)), m_track(track), m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Delegates with an empty list to get the size policy set, then adds the pairs as parts.
FillGauge::FillGauge(const std::vector<std::pair<double, DynamicColor>>& parts, DynamicColor track,
    double height, QWidget* parent)
    : FillGauge(std::vector<Part> {}, track, height, parent)
{
    for (const auto& [fraction, color] : parts)
        m_parts.push_back({ fraction, color });
}

void FillGauge::setParts(std::vector<Part> parts)
{
    if (parts == m_parts)
        return;
    // A share that moved by a few bytes in gigabytes draws the same pixels: it is kept for the
    // next paint without asking for one. The drawn ends are the measure, so slow drift still shows.
    const bool sameColors = std::equal(parts.begin(), parts.end(), m_parts.begin(), m_parts.end(),
        [](const Part& a, const Part& b) { return a.color == b.color; });
    // The colours are compared before this line replaces the old list. A changed number of parts
    // fails that comparison too and leads to a repaint.
    m_parts = std::move(parts);
    if (sameColors && m_drawn
        && GaugePiece::drawnAlike(*m_drawn, limitedFractions(m_parts), m_height, gaugeRect(), devicePixelRatioF()))
        return;
    update();
}

void FillGauge::setTrack(DynamicColor track)
{
    if (track == m_track)
        return;
    m_track = track;
    update();
}

void FillGauge::setGaugeHeight(double height)
{
    if (height == m_height)
        return;
    m_height = height;
    // Both size hints derive from this height.
    updateGeometry();
    update();
}

std::vector<double> FillGauge::limitedFractions(const std::vector<Part>& parts)
{
    std::vector<double> fractions;
    fractions.reserve(parts.size());
    // std::clamp() would let NaN through, so it is turned into 0 first; 1.2 becomes 1 and -0.1
    // becomes 0.
    for (const auto& part : parts)
        fractions.push_back(std::isnan(part.fraction) ? 0.0 : std::clamp(part.fraction, 0.0, 1.0));
    return fractions;
}

QRectF FillGauge::gaugeRect() const
{
    // Centred vertically: a gauge 8 high in a widget 20 high starts at 6.
    return { 0, (height() - m_height) / 2, double(width()), m_height };
}

QSize FillGauge::sizeHint() const
{
    return { 100, static_cast<int>(std::ceil(m_height)) };
}

QSize FillGauge::minimumSizeHint() const
{
    return { static_cast<int>(std::ceil(m_height)), static_cast<int>(std::ceil(m_height)) };
}

void FillGauge::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF rect = gaugeRect();
    painter.setBrush(m_track.resolve(this));
    painter.drawRoundedRect(rect, m_height / 2, m_height / 2);
    // Moved into m_drawn only after the loop, as each piece reads the whole list.
    std::vector<double> fractions = limitedFractions(m_parts);
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        painter.fillPath(GaugePiece { fractions, i, m_height }.path(rect), m_parts[i].color.resolve(this));
    // A patch painted alone leaves the rest as it was drawn before.
    if (event->rect().contains(rect.toAlignedRect()))
        m_drawn = std::move(fractions);
}

std::vector<std::pair<double, DynamicColor>> cpuGaugeParts(double user, double system)
{
    // The sum picks one colour for both parts: 0.6 and 0.35 make 0.95 and show hot, 0.5 and 0.2 do
    // not. Half opacity tells the system part from the user part.
    const DynamicColor& color = user + system >= 0.9 ? Palette::hot() : Palette::cpu();
    return { { user, color }, { system, color.withOpacity(0.5) } };
}

} // namespace tarnel
