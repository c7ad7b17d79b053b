/*
 * Draws a histogram of log entries over time and reports the bar under the pointer and the time of
 * a clicked one. setData() stores the numbers and asks for a repaint; paintEvent() has geometry()
 * turn them into rectangles and only fills those in. barIndex() maps a pointer position to a bar
 * for both hovering and clicking. The results leave through the two callbacks, hoveredChanged and
 * selected, either of which may be unset.
 */
#include "ui/logs/LogHistogramView.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnel {

LogHistogramView::LogHistogramView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Activity"));
}

QSize LogHistogramView::sizeHint() const { return { 400, static_cast<int>(std::ceil(textScaled(50))) }; }

void LogHistogramView::setData(const LogHistogram& histogram, const std::optional<std::vector<int64_t>>& matches,
    std::optional<std::pair<LogTime, LogTime>> visibleSpan)
{
    // The same data again costs no repaint, so callers may call this as often as they like.
    if (m_histogram == histogram && m_matches == matches && m_span == visibleSpan)
        return;
    m_histogram = histogram;
    m_matches = matches;
    m_span = visibleSpan;
    update();
}

// Divides the width evenly among the bars, gaps included: x 250 of 400 with 60 bars gives 37.5, so
// bar 37. The right edge itself would give 60, which is past the last bar and yields nothing.
std::optional<int> LogHistogramView::barIndex(double x, double width, size_t count)
{
    if (count == 0 || width <= 0)
        return std::nullopt;
    const double i = std::trunc(x / width * static_cast<double>(count));
    if (i < 0 || i >= static_cast<double>(count))
        return std::nullopt;
    return static_cast<int>(i);
}

// Works from its arguments alone, so it needs no widget. Without bars the result is empty; with
// bars that are all zero it has the baseline and perhaps the band.
LogHistogramView::Geometry LogHistogramView::geometry(const LogHistogram& histogram,
    const std::optional<std::vector<int64_t>>& matches, std::optional<std::pair<LogTime, LogTime>> visibleSpan, double W,
    double H)
{
    Geometry g;
    const size_t n = histogram.bars.size();
    if (n == 0)
        return g;
    const double slot = W / static_cast<double>(n);
    if (visibleSpan && histogram.width > 0) {
        const double span = histogram.width * static_cast<double>(n);
        const double lo = std::max(toSeconds(visibleSpan->first - histogram.start), 0.0);
        // One slot is added so that the band covers the whole bar the last entry falls in. With 40
        // bars of 60 seconds over 400 pixels, a span from 600 to 900 seconds ends at 960 and the
        // band runs from 100 to 160, before it is widened by 1 on each side.
        const double hi = std::min(toSeconds(visibleSpan->second - histogram.start) + histogram.width, span);
        const double x0 = W * lo / span;
        const double x1 = W * hi / span;
        // Leaves out a span that lies wholly outside the histogram; one that is very short still
        // gets 3 pixels.
        if (x0 < W && x0 < x1)
            g.band = QRectF(x0, 0, std::max(x1 - x0, 3.0), H).adjusted(-1, -3, 1, 3);
    }
    g.baseline = QRectF(0, H - 0.5, W, 0.5);
    double peak = 0;
    for (const auto& bar : histogram.bars)
        peak = std::max(peak, static_cast<double>(bar.total));
    // Also guards the divisions by peak below.
    if (peak <= 0)
        return g;
    // A bar takes 62% of its slot, between 1.5 and 12 pixels: a slot of 10 gives 6.2, one of 40
    // gives 12.
    const double w = std::max(std::min(slot * 0.62, 12.0), 1.5);
    const double offset = (slot - w) / 2;
    const double r = std::min(w / 2.5, 2.5);
    for (size_t i = 0; i < n; ++i) {
        const auto& bar = histogram.bars[i];
        if (bar.total < 1)
            continue;
        Bar out;
        out.index = static_cast<int>(i);
        // The square root keeps small counts visible next to a large peak: with a height of 50, a
        // quarter of the peak stands 25 high, not 12.5. No bar is lower than 3.
        const double h = std::max(H * std::sqrt(static_cast<double>(bar.total) / peak), 3.0);
        const double x = offset + slot * static_cast<double>(i);
        out.shape = QRectF(x, H - h, w, h);
        out.radius = r;
        if (!matches) {
            if (bar.errors + bar.faults >= 1) {
                // Faults and errors take their linear share of the bar, at least 2.5 pixels each.
                // In a bar 40 high with 20 entries, 1 fault would be 2 and becomes 2.5, and 4
                // errors are 8. Errors get at most what the faults leave, so the two never outgrow
                // the bar.
                out.faultHeight = bar.faults > 0 ? std::min(std::max(h * static_cast<double>(bar.faults) / static_cast<double>(bar.total), 2.5), h) : 0;
                out.errorHeight = bar.errors > 0
                    ? std::min(std::max(h * static_cast<double>(bar.errors) / static_cast<double>(bar.total), 2.5), h - out.faultHeight)
                    : 0;
            }
        } else if (i < matches->size() && (*matches)[i] > 0) {
            // Scaled by the peak of all entries, not of the matches, so that both bars can be
            // compared.
            const double mh = std::max(H * std::sqrt(static_cast<double>((*matches)[i]) / peak), 3.0);
            out.match = QRectF(x, H - mh, w, mh);
        }
        g.bars.push_back(out);
    }
    return g;
}

void LogHistogramView::paintEvent(QPaintEvent*)
{
    if (m_histogram.bars.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto g = geometry(m_histogram, m_matches, m_span, width(), height());
    painter.setPen(Qt::NoPen);
    if (g.band) {
        painter.setBrush(Palette::accent().withOpacity(0.09).resolve(this));
        painter.drawRoundedRect(*g.band, 4, 4);
    }
    painter.fillRect(g.baseline, Palette::hoverBackground().resolve(this));
    for (const auto& bar : g.bars) {
        const bool hovered = m_hovered == bar.index;
        QColor fill;
        if (!m_matches)
            fill = hovered ? Palette::secondaryText().resolve(this) : Palette::tertiaryText().withOpacity(0.55).resolve(this);
        else
            fill = hovered ? Palette::secondaryText().withOpacity(0.6).resolve(this) : Palette::tertiaryText().withOpacity(0.28).resolve(this);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar.shape, bar.radius, bar.radius);
        if (bar.faultHeight > 0 || bar.errorHeight > 0) {
            // The clip gives the square-cornered fills the bar's round foot; restore() removes it
            // before the next bar is drawn.
            painter.save();
            QPainterPath clip;
            clip.addRoundedRect(bar.shape, bar.radius, bar.radius);
            painter.setClipPath(clip);
            const QRectF& s = bar.shape;
            if (bar.faultHeight > 0)
                painter.fillRect(QRectF(s.left(), s.bottom() - bar.faultHeight, s.width(), bar.faultHeight), Palette::hot().resolve(this));
            if (bar.errorHeight > 0)
                painter.fillRect(QRectF(s.left(), s.bottom() - bar.faultHeight - bar.errorHeight, s.width(), bar.errorHeight),
                    Palette::thermal().resolve(this));
            painter.restore();
        }
        if (bar.match) {
            painter.setBrush(Palette::accent().resolve(this));
            painter.drawRoundedRect(*bar.match, bar.radius, bar.radius);
        }
    }
}

// Moves within one bar end here, so the callback hears only of real changes.
void LogHistogramView::setHovered(std::optional<int> index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    update();
    if (hoveredChanged)
        hoveredChanged(index);
}

void LogHistogramView::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(barIndex(event->position().x(), width(), m_histogram.bars.size()));
}

void LogHistogramView::leaveEvent(QEvent*) { setHovered(std::nullopt); }

void LogHistogramView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto index = barIndex(event->position().x(), width(), m_histogram.bars.size());
    // Hands on the start of the slot, not the exact time under the pointer: bar 37 of 60-second
    // slots gives the start plus 2220 seconds.
    if (index && selected)
        selected(m_histogram.start + fromSeconds(m_histogram.width * *index));
}

} // namespace tarnel
