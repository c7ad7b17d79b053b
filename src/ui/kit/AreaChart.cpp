/*
 * Turns one or two time series into a painted chart with value marks and a hover read-out. The
 * setters store data and request a repaint; the paint then runs layout, which fits the vertical
 * scale, reserves room for the labels and maps dates and values to widget coordinates. That layout
 * is kept, because hoverAt uses it to turn a pointer position back into a date, so hovering has no
 * effect before the first paint. Series are expected in time order, since thinning and the default
 * domain read their ends as oldest and newest.
 */
#include "ui/kit/AreaChart.h"

#include "ui/kit/DateTexts.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr std::size_t DrawnWhole = 160;
constexpr double Buckets = 150;
constexpr double TwoDays = 172'800;
constexpr double LabelGap = 4;

QFont labelFont() { return kitFont(textScaled(9.5)); }

// Starts from the first value found, not from 0, so series with only negative values give a
// negative peak; two empty ones give 0.
double peakOf(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b)
{
    double peak = 0;
    bool any = false;
    for (const auto* list : { &a, &b }) {
        for (const auto& point : *list) {
            peak = any ? std::max(peak, point.value) : point.value;
            any = true;
        }
    }
    return peak;
}

double seconds(Date date) { return secondsSince1970(date); }

double span(const AreaChart::Domain& domain)
{
    return std::chrono::duration<double>(domain.second - domain.first).count();
}

} // namespace

QPainterPath AreaChart::linePath(const std::vector<QPointF>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

namespace {

// The dashes of a polyline as separate lines, `on` points drawn and `off` points skipped along
// its length. Drawing these as plain lines costs a fraction of the stroker's own dashing, which
// dominated a chart's paint.
std::vector<QLineF> dashLines(const std::vector<QPointF>& points, double on, double off)
{
    std::vector<QLineF> lines;
    if (points.size() < 2)
        return lines;
    // The dash state carries across corners, so the pattern follows the whole length. With 3 on
    // and 3 off, two segments of 4 give a dash over 0 to 3, a gap over 3 to 6 that spans the
    // corner, and a dash over 6 to 8.
    bool drawing = true;
    double left = on; // of the current dash or gap
    for (std::size_t i = 1; i < points.size(); ++i) {
        QPointF from = points[i - 1];
        const QPointF to = points[i];
        double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        // The tolerance skips repeated points, which would divide by zero below, and drops
        // rounding remainders. At least one of `on` and `off` must exceed it, or the loop would
        // switch between them without advancing.
        while (length > 1e-9) {
            const double step = std::min(left, length);
            // Both `from` and `length` shrink to the part not yet walked, so the fraction is of
            // the remainder, not of the whole segment.
            const QPointF next = from + (to - from) * (step / length);
            if (drawing)
                lines.emplace_back(from, next);
            from = next;
            length -= step;
            left -= step;
            if (left <= 1e-9) {
                drawing = !drawing;
                left = drawing ? on : off;
            }
        }
    }
    return lines;
}

} // namespace

AreaChart::AreaChart(DynamicColor color, Format format, QWidget* parent)
    : QWidget(parent), m_color(color), m_format(std::move(format))
{
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow a free pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    followTextScale(this);
}

void AreaChart::setPoints(std::vector<SeriesPoint> points)
{
    if (points == m_points)
        return;
    m_points = std::move(points);
    update();
}

void AreaChart::setSecondary(std::vector<SeriesPoint> secondary)
{
    if (secondary == m_secondary)
        return;
    m_secondary = std::move(secondary);
    update();
}

void AreaChart::setMaxValue(std::optional<double> maxValue)
{
    if (maxValue == m_maxValue)
        return;
    m_maxValue = maxValue;
    update();
}

void AreaChart::setDomain(std::optional<Domain> domain)
{
    if (domain == m_domain)
        return;
    m_domain = domain;
    update();
}

// Two std::function objects cannot be compared, so unlike the other setters this one repaints even
// for the same format.
void AreaChart::setFormat(Format format)
{
    m_format = std::move(format);
    update();
}

void AreaChart::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

std::vector<SeriesPoint> AreaChart::thinned(const std::vector<SeriesPoint>& points)
{
    if (points.size() <= DrawnWhole)
        return points;
    double spanSeconds = std::chrono::duration<double>(points.back().date - points.front().date).count();
    // Whole seconds, at least one: an hour gives 3600 / 150 = 24 s per bucket, 100 s gives 1 s.
    double bucket = std::max(1.0, std::ceil(spanSeconds / Buckets));
    std::vector<SeriesPoint> taken;
    // Up to 151 buckets can be touched, as the first may start before the oldest point, and the
    // newest point may be added.
    taken.reserve(static_cast<std::size_t>(Buckets) + 2);
    double lastBucket = 0;
    for (const auto& point : points) {
        // Buckets are counted from 1970, not from the first point. While their width stays the
        // same, a series sliding forward keeps the same points inside it, and the line does not
        // flicker between redraws.
        double index = std::floor(seconds(point.date) / bucket);
        if (taken.empty() || index != lastBucket) {
            taken.push_back(point);
            lastBucket = index;
        }
    }
    // Keeps the line reaching the newest value when its bucket is already represented by an
    // earlier point.
    if (!(taken.back() == points.back()))
        taken.push_back(points.back());
    return taken;
}

std::optional<SeriesPoint> AreaChart::nearest(const std::vector<SeriesPoint>& points, Date date)
{
    std::optional<SeriesPoint> best;
    Date::duration bestDistance {};
    for (const auto& point : points) {
        // Subtracts the earlier date from the later, so the distance is not negative whichever
        // side the point is on.
        auto distance = point.date > date ? point.date - date : date - point.date;
        if (!best || distance < bestDistance || (distance == bestDistance && point.date < best->date)) {
            best = point;
            bestDistance = distance;
        }
    }
    return best;
}

AreaChart::Domain AreaChart::effectiveDomain(const std::vector<SeriesPoint>& points,
    const std::optional<Domain>& domain, Date now)
{
    if (domain)
        return *domain;
    Date start = points.empty() ? now - std::chrono::seconds(60) : points.front().date;
    Date end = points.empty() ? now : points.back().date;
    // One second at least keeps a single point from giving an empty extent. A domain passed in is
    // returned unchanged, which is why layout sets its own lower limit on the width.
    return { start, std::max(end, start + std::chrono::seconds(1)) };
}

QString AreaChart::hoverDateText(Date date, const Domain& domain)
{
    QDateTime time = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    QLocale locale;
    QString timeFormat = shortTimeFormat(locale);
    if (span(domain) <= TwoDays) {
        // Turns "HH:mm" into "HH:mm:ss" and "h:mm AP" into "h:mm:ss AP". A format that already has
        // seconds, or has no "mm", stays as it is.
        if (!timeFormat.contains(QLatin1Char('s'))) {
            qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
            if (minutes >= 0)
                timeFormat.insert(minutes + 2, QLatin1String(":ss"));
        }
        return locale.toString(time, timeFormat);
    }
    return locale.toString(time, QStringLiteral("ddd ") + timeFormat);
}

AreaChart::Layout AreaChart::layout(QSizeF size, Date now)
{
    Layout result;
    // A fixed maximum bypasses the scale entirely; otherwise the scale is fitted to the higher
    // peak of both series, so they share one axis.
    result.top = m_maxValue ? *m_maxValue : m_scale.fit(peakOf(m_points, m_secondary), now);
    result.domain = effectiveDomain(m_points, m_domain, now);

    QFontMetricsF metrics(labelFont());
    double labelWidth = 0;
    // Measures the same texts the marks get below, so the wider label fits beside the plot.
    for (double value : { result.top / 2, result.top }) {
        if (value > 0 && m_format)
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(m_format(value)));
    }
    // Half a label above the top mark so its label is not cut.
    double inset = std::ceil(metrics.height() / 2);
    // In a 240 by 120 widget with labels 30 wide and 12 high, the plot starts at y 6 and is 206 by
    // 108. The clamps keep a tiny widget from giving a negative size.
    result.plot = QRectF(0, inset, std::max(0.0, size.width() - labelWidth - LabelGap),
        std::max(0.0, size.height() - 2 * inset));

    const QRectF& plot = result.plot;
    // Stands in for a top of zero or less, so the divisions stay defined and zero values lie on
    // the bottom line.
    double top = result.top > 0 ? result.top : 0.000001;
    double width = std::max(span(result.domain), 0.000001);
    double start = seconds(result.domain.first);
    auto place = [&](const SeriesPoint& point) {
        double x = plot.left() + (seconds(point.date) - start) / width * plot.width();
        // Widget y grows downwards: with the plot from 6 to 114 and a top of 100, a value of 25
        // lands at 114 - 27 = 87.
        double y = plot.bottom() - point.value / top * plot.height();
        return QPointF(x, y);
    };
    for (double value : { 0.0, result.top / 2, result.top }) {
        QString label = value > 0 && m_format ? m_format(value) : QString();
        result.marks.push_back({ value, plot.bottom() - value / top * plot.height(), label });
    }
    // Thinning affects only the drawn line. Hovering searches the full series and can stop at a
    // point the line leaves out.
    for (const auto& point : thinned(m_points))
        result.main.push_back(place(point));
    for (const auto& point : m_secondary)
        result.secondary.push_back(place(point));
    return result;
}

void AreaChart::hoverAt(double x)
{
    const QRectF& plot = m_lastLayout.plot;
    if (plot.width() <= 0)
        return;
    const Domain& domain = m_lastLayout.domain;
    // Inverts the horizontal mapping of the last paint: 50 into a plot 200 wide over 60 s is 15 s
    // after the start. Positions beside the plot give dates outside the domain, which still
    // resolve to a nearest point.
    double date = seconds(domain.first) + (x - plot.left()) / plot.width() * span(domain);
    auto point = nearest(m_points, dateFromSecondsSince1970(date));
    // Moves that stay nearest the same point cost no repaint; an empty series gives none and so
    // ends the hover.
    if (point != m_hover) {
        m_hover = point;
        update();
    }
}

void AreaChart::clearHover()
{
    if (!m_hover)
        return;
    m_hover.reset();
    update();
}

QSize AreaChart::sizeHint() const
{
    return { 240, 120 };
}

QSize AreaChart::minimumSizeHint() const
{
    return { 60, 40 };
}

void AreaChart::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->position().x());
}

void AreaChart::leaveEvent(QEvent*)
{
    clearHover();
}

void AreaChart::paintEvent(QPaintEvent*)
{
    // Must come first: everything below, and the next hoverAt, reads this layout.
    m_lastLayout = layout(QSizeF(size()), currentDate());
    const Layout& shape = m_lastLayout;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = m_color.resolve(this);

    // Grid lines and the trailing value labels.
    QFontMetricsF metrics(labelFont());
    painter.setFont(labelFont());
    for (const auto& mark : shape.marks) {
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 0.6));
        painter.drawLine(QPointF(shape.plot.left(), mark.y), QPointF(shape.plot.right(), mark.y));
        if (!mark.label.isEmpty()) {
            painter.setPen(Palette::tertiaryText().resolve(this));
            // drawText takes a baseline, so the label's top is put half its height above the line
            // and the ascent is added: at height 12 and ascent 9, the baseline is 3 below the
            // line.
            painter.drawText(QPointF(shape.plot.right() + LabelGap, mark.y - metrics.height() / 2 + metrics.ascent()),
                mark.label);
        }
    }

    painter.save();
    // Cuts off points outside the domain or above the top. The extra 1 on each side leaves room
    // for half of the 1.6 wide line at the edges.
    painter.setClipRect(shape.plot.adjusted(-1, -1, 1, 1));
    if (!shape.main.empty()) {
        QPainterPath area = linePath(shape.main);
        // Drops from the last point to the bottom and runs back under the first, closing the line
        // into a fillable shape.
        area.lineTo(shape.main.back().x(), shape.plot.bottom());
        area.lineTo(shape.main.front().x(), shape.plot.bottom());
        area.closeSubpath();
        // Runs over the plot's height, not the curve's, so equal values have equal shade. The
        // factors multiply the colour's own alpha: at 0.5 the top shade is 0.14.
        QLinearGradient gradient(0, shape.plot.top(), 0, shape.plot.bottom());
        QColor high = color;
        high.setAlphaF(color.alphaF() * 0.28f);
        QColor low = color;
        low.setAlphaF(color.alphaF() * 0.04f);
        gradient.setColorAt(0, high);
        gradient.setColorAt(1, low);
        painter.fillPath(area, gradient);
        painter.strokePath(linePath(shape.main), QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    if (!shape.secondary.empty()) {
        QColor faint = color;
        faint.setAlphaF(color.alphaF() * 0.45f);
        // 3 points on and 3 off.
        const auto dashes = dashLines(shape.secondary, 3, 3);
        // The pen is solid as the gaps are already cut out. Flat caps keep them at 3; round ones
        // would add 0.6 to each dash end and leave 1.8.
        painter.setPen(QPen(faint, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLines(dashes.data(), int(dashes.size()));
    }
    // Lifts the clip, so the hover dot stays whole at the plot's edge and the read-out can cover
    // the labels.
    painter.restore();

    if (m_hover) {
        // Repeats the mapping and lower limits of layout; both must change together, or the dot
        // leaves the curve.
        double width = std::max(span(shape.domain), 0.000001);
        double top = shape.top > 0 ? shape.top : 0.000001;
        double offset = seconds(m_hover->date) - seconds(shape.domain.first);
        double x = shape.plot.left() + offset / width * shape.plot.width();
        double y = shape.plot.bottom() - m_hover->value / top * shape.plot.height();
        QColor rule = Palette::tertiaryText().resolve(this);
        rule.setAlphaF(0.6f);
        painter.setPen(QPen(rule, 1, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, shape.plot.top()), QPointF(x, shape.plot.bottom()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // A symbol size of 36 is an area: a dot 6 across.
        painter.drawEllipse(QPointF(x, y), 3, 3);
        paintReadout(painter, shape);
    }
}

// Needs m_hover to be set, as it is read without a check; paintEvent calls this only then.
void AreaChart::paintReadout(QPainter& painter, const Layout& shape)
{
    QFont valueFont = kitFont(textScaled(12), QFont::DemiBold);
    QFont dateFont = kitFont(textScaled(10));
    QFontMetricsF valueMetrics(valueFont);
    QFontMetricsF dateMetrics(dateFont);
    // Without a format the marks go unlabelled, but the read-out still shows the plain number.
    QString value = m_format ? m_format(m_hover->value) : QString::number(m_hover->value);
    QString date = hoverDateText(m_hover->date, shape.domain);
    double textWidth = std::max(valueMetrics.horizontalAdvance(value), dateMetrics.horizontalAdvance(date));
    double boxWidth = textWidth + 16;
    double boxHeight = valueMetrics.height() + 1 + dateMetrics.height() + 10;
    // Set against the widget's right edge, not the plot's, and drawn last so it lies over the
    // chart.
    QRectF box(width() - boxWidth, 0, boxWidth, boxHeight);

    QColor material = Palette::raisedBackground().resolve(this);
    material.setAlphaF(0.92f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(material);
    painter.drawRoundedRect(box, 7, 7);
    double right = box.right() - 8;
    painter.setFont(valueFont);
    painter.setPen(Palette::primaryText(this));
    // Each text is moved left by its own width, so both end at the same right edge.
    painter.drawText(
        QPointF(right - valueMetrics.horizontalAdvance(value), box.top() + 5 + valueMetrics.ascent()), value);
    painter.setFont(dateFont);
    painter.setPen(Palette::secondaryText().resolve(this));
    painter.drawText(QPointF(right - dateMetrics.horizontalAdvance(date),
                         box.top() + 5 + valueMetrics.height() + 1 + dateMetrics.ascent()),
        date);
}

} // namespace tarnel
