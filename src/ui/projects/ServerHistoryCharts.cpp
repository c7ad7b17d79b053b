/*
 * Draws the memory and CPU charts by hand with QPainter, both on a time axis that ends at the
 * moment of painting. Each setProject copies the history and prepares the figure and accessible
 * name; paintEvent then works out the plot rectangle and asks ServerChartGeometry for points or
 * bars inside it. The geometry functions touch no widget state, so the same inputs give the same
 * coordinates. The helpers below share the header, axes and labels between the charts, and the
 * left edge of the plot depends on the measured width of the labels.
 */
#include "ui/projects/ServerHistoryCharts.h"

#include "model/Format.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/LineText.h"
#include "ui/projects/ServerFigures.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr double HeaderGap = 6;
// The plot heights stay fixed; the header above them is measured from its font, and sizeHint adds
// the two.
constexpr double MemoryPlotHeight = 50;
constexpr double CPUPlotHeight = 40;

QFont headerFont(QFont::Weight weight = QFont::Normal) { return kitFont(textScaled(11), weight); }
QFont windowFont() { return kitFont(textScaled(10)); }
QFont axisFont() { return monospacedFont(kitFont(textScaled(9))); }

double headerHeight() { return QFontMetricsF(headerFont()).height(); }

QColor withAlpha(QColor color, double opacity)
{
    // Multiplies the alpha the colour already has: 0.5 with an opacity of 0.6 becomes 0.3.
    color.setAlphaF(color.alphaF() * static_cast<float>(opacity));
    return color;
}

double xOf(Date date, Date now, const QRectF& plot)
{
    // The right edge is `now` and the left edge is 600 seconds earlier, so a sample 300 seconds
    // old lands in the middle. Nothing is clamped here, so callers filter with inWindow first.
    const double age = std::chrono::duration<double>(now - date).count();
    return plot.right() - plot.width() * age / ServerChartGeometry::WindowSeconds;
}

bool inWindow(Date date, Date now)
{
    const double age = std::chrono::duration<double>(now - date).count();
    // Both ends count as inside. A sample dated after `now` is dropped, as it would land right of
    // the plot.
    return age <= ServerChartGeometry::WindowSeconds && age >= 0;
}

// The header: name, figure, and on the right the window text.
void paintHeader(QPainter& painter, const QWidget* widget, const QString& name, const QString& figure,
    const QColor& figureColor, const QString& window)
{
    const QFont regular = headerFont();
    const QFont bold = headerFont(QFont::DemiBold);
    QFontMetricsF metrics(regular);
    // drawText with a point places the baseline, not the top, so the ascent puts the line at the
    // widget's upper edge. All three texts share this baseline and stay level despite their
    // different fonts.
    const double baseline = metrics.ascent();
    painter.setFont(regular);
    painter.setPen(Palette::secondaryText().resolve(widget));
    painter.drawText(QPointF(0, baseline), name);
    const double x = metrics.horizontalAdvance(name) + 8;
    painter.setFont(bold);
    painter.setPen(figureColor);
    painter.drawText(QPointF(x, baseline), figure);
    if (!window.isEmpty()) {
        painter.setFont(windowFont());
        painter.setPen(Palette::tertiaryText().resolve(widget));
        painter.drawText(QPointF(widget->width() - QFontMetricsF(windowFont()).horizontalAdvance(window), baseline), window);
    }
}

// Two hairlines standing in for the axes.
void paintAxes(QPainter& painter, const QWidget* widget, const QRectF& plot)
{
    painter.setPen(QPen(withAlpha(Palette::primaryText(widget), 0.14), 1));
    // A pen 1 wide reaches half a unit to each side, so the 0.5 shift keeps the line just inside
    // the plot's edge.
    painter.drawLine(QPointF(plot.left() + 0.5, plot.top()), QPointF(plot.left() + 0.5, plot.bottom()));
    painter.drawLine(QPointF(plot.left(), plot.bottom() - 0.5), QPointF(plot.right(), plot.bottom() - 0.5));
}

// An axis label left of the plot, centred on `y` but kept inside the widget.
void paintAxisLabel(QPainter& painter, const QString& text, double y, const QRectF& plot, const QColor& color, double widgetHeight)
{
    QFontMetricsF metrics(axisFont());
    painter.setFont(axisFont());
    painter.setPen(color);
    double top = y - metrics.height() / 2;
    // With a label 12 high, "0" would start 6 above the plot's bottom and run past the widget,
    // which has only about 2 below the plot, so it moves up by about 4. A label centred on the
    // plot's top moves down to start 2 above it.
    top = std::clamp(top, plot.top() - 2, widgetHeight - metrics.height());
    painter.drawText(QRectF(0, top, plot.left() - 4, metrics.height()), Qt::AlignRight | Qt::AlignVCenter, text);
}

double labelColumn(const QStringList& labels)
{
    QFontMetricsF metrics(axisFont());
    double widest = 0;
    for (const QString& label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // The 4 is the gap between labels and plot, and paintAxisLabel subtracts the same 4. Rounding
    // up gives the plot a whole-numbered left edge.
    return std::ceil(widest) + 4;
}

} // namespace

// ---- Geometry ----

double ServerChartGeometry::memoryScaleTop(const std::vector<ServerSample>& history, double thresholdGB)
{
    // The peak covers the whole history, including samples outside the window. With a threshold of
    // 2 GB, a peak of 1.5 gives 1.725 and the top stays 2; a peak of 3 gives 3.45. The top is
    // never below the threshold, so the alert line always fits in the plot.
    double peak = 0;
    for (const ServerSample& sample : history)
        peak = std::max(peak, static_cast<double>(sample.memory) / BytesPerGB);
    return std::max(thresholdGB, 1.15 * peak);
}

double ServerChartGeometry::valueY(const QRectF& plot, double value, double top)
{
    // Widget y grows downwards, so values are measured up from the bottom: 1 GB with a top of 2 in
    // a plot 50 high lies 25 above it. A top of 0 puts every value on the bottom line instead of
    // dividing by zero.
    const double fraction = top > 0 ? value / top : 0;
    return plot.bottom() - plot.height() * fraction;
}

std::vector<QPointF> ServerChartGeometry::memoryPoints(const std::vector<ServerSample>& history, Date now,
    const QRectF& plot, double top)
{
    std::vector<QPointF> points;
    points.reserve(history.size());
    for (const ServerSample& sample : history)
        if (inWindow(sample.date, now))
            points.emplace_back(xOf(sample.date, now, plot), valueY(plot, static_cast<double>(sample.memory) / BytesPerGB, top));
    return points;
}

double ServerChartGeometry::cpuShare(const ServerSample& sample, int cores)
{
    // The sample's load is 1.0 for one full core, so 2.0 on 8 cores gives 25. cpuBars does the
    // capping.
    return sample.cpu / (cores > 1 ? cores : 1) * 100;
}

std::vector<ServerChartGeometry::Bar> ServerChartGeometry::cpuBars(const std::vector<ServerSample>& history, int cores,
    Date now, const QRectF& plot)
{
    std::vector<Bar> bars;
    bars.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const ServerSample& sample = history[i];
        if (!inWindow(sample.date, now))
            continue;
        const double share = std::clamp(cpuShare(sample, cores), 0.0, 100.0);
        const double height = plot.height() * share / 100;
        // The date is cut to its whole second, which can move a bar left by up to a second's
        // width, half a unit in a plot 300 wide.
        const double x = xOf(std::chrono::floor<std::chrono::seconds>(sample.date), now, plot);
        // Subtracting 1 centres the 2-wide bar on its time. The newest mark goes by the position
        // in the full history, so no bar has it when the last sample is outside the window.
        bars.push_back({ QRectF(x - 1, plot.bottom() - height, 2, height), i + 1 == history.size() });
    }
    return bars;
}

QString ServerChartGeometry::plainNumber(double value)
{
    // The 'g' format drops trailing zeros, and the decimal sign follows the default locale, so 2.5
    // may read "2,5".
    return QLocale().toString(value, 'g', 6);
}

// ---- Memory chart ----

MemoryHistoryChart::MemoryHistoryChart(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTextScale(this);
}

void MemoryHistoryChart::setProject(const Project& project, double thresholdGB)
{
    // Painting happens later, so the chart keeps its own copy and does not depend on the caller's
    // project.
    m_history = project.history;
    m_threshold = thresholdGB;
    m_leaking = project.leak.has_value();
    m_figure = qtext(bytesText(static_cast<double>(project.memory()), false));
    setAccessibleName(accessibleText());
    updateGeometry();
    update();
}

QString MemoryHistoryChart::accessibleText() const
{
    return QStringLiteral("Memory over the last ten minutes, now ") + m_figure + QStringLiteral("; the alert line is at ")
        + ServerChartGeometry::plainNumber(m_threshold) + QStringLiteral(" GB");
}

QRectF MemoryHistoryChart::plotRect() const
{
    // The two fixed texts set a least width, so ordinary thresholds do not shift the plot; the
    // real threshold label is measured too, so a longer one still fits.
    const double left = labelColumn({ QStringLiteral("100%"), QStringLiteral("00.0 GB"), ServerChartGeometry::plainNumber(m_threshold) + QStringLiteral(" GB") });
    const double top = headerHeight() + HeaderGap;
    // The 3 left free on the right hold the end dot, whose radius is 2.5. The lower limit of 1
    // keeps the rectangle valid in a very narrow widget.
    return { left, top, std::max(width() - left - 3, 1.0), MemoryPlotHeight };
}

QSize MemoryHistoryChart::sizeHint() const
{
    return { 300, static_cast<int>(std::ceil(headerHeight() + HeaderGap + MemoryPlotHeight + 2)) };
}

QSize MemoryHistoryChart::minimumSizeHint() const { return { 120, sizeHint().height() }; }

void MemoryHistoryChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fair = Palette::fair().resolve(this);
    const QColor primary = Palette::primaryText(this);
    paintHeader(painter, this, QStringLiteral("Memory"), m_figure, m_leaking ? fair : primary, QStringLiteral("10 min"));
    const QRectF plot = plotRect();
    // Read once, so the line and its end dot use the same time. The window follows the clock, not
    // the newest sample: one that is 30 seconds old sits a twentieth of the width short of the
    // right edge.
    const Date now = currentDate();
    const double top = ServerChartGeometry::memoryScaleTop(m_history, m_threshold);

    // The alert line, dashed 3 on 3 off.
    const double alertY = ServerChartGeometry::valueY(plot, m_threshold, top);
    QPen dashed(withAlpha(fair, 0.6), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths, so they equal 3 units only while the pen is 1 wide. The
    // flat cap keeps dashes from growing into the gaps.
    dashed.setDashPattern({ 3, 3 });
    painter.setPen(dashed);
    painter.drawLine(QPointF(plot.left(), alertY + 0.5), QPointF(plot.right(), alertY + 0.5));

    const auto points = ServerChartGeometry::memoryPoints(m_history, now, plot, top);
    const QColor line = m_leaking ? fair : withAlpha(primary, 0.85);
    if (!points.empty()) {
        painter.setPen(QPen(line, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(AreaChart::linePath(points));
    }
    // The last sample is checked by itself, because the last of `points` may be an older sample
    // when the newest falls outside the window.
    if (!m_history.empty() && inWindow(m_history.back().date, now)) {
        const QPointF end(xOf(m_history.back().date, now, plot),
            ServerChartGeometry::valueY(plot, static_cast<double>(m_history.back().memory) / BytesPerGB, top));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_leaking ? fair : primary);
        painter.drawEllipse(end, 2.5, 2.5); // a point mark of symbol size 20
    }
    paintAxes(painter, this, plot);
    paintAxisLabel(painter, QStringLiteral("0"), plot.bottom(), plot, Palette::tertiaryText().resolve(this), height());
    // The label follows the alert line, which sinks as the scale grows: with a threshold of 2 and
    // a peak of 4 the top is 4.6, and the line lies at about 43 percent of the height.
    paintAxisLabel(painter, ServerChartGeometry::plainNumber(m_threshold) + QStringLiteral(" GB"), alertY, plot, fair, height());
}

// ---- CPU chart ----

CPUHistoryChart::CPUHistoryChart(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTextScale(this);
}

void CPUHistoryChart::setProject(const Project& project, int cores)
{
    m_history = project.history;
    m_cores = cores;
    // sharePercentText takes a fraction, so unlike in cpuShare there is no factor of 100 here.
    m_figure = qtext(sharePercentText(project.cpu() / (cores > 1 ? cores : 1)));
    setAccessibleName(accessibleText());
    update();
}

QString CPUHistoryChart::accessibleText() const
{
    return QStringLiteral("CPU over the last ten minutes, now ") + m_figure + QStringLiteral(" of this computer");
}

QRectF CPUHistoryChart::plotRect() const
{
    // Both charts put their plots at one x, so the memory chart's wider labels set it.
    const double left = labelColumn({ QStringLiteral("100%"), QStringLiteral("00.0 GB") });
    const double top = headerHeight() + HeaderGap;
    return { left, top, std::max(width() - left - 3, 1.0), CPUPlotHeight };
}

QSize CPUHistoryChart::sizeHint() const
{
    return { 300, static_cast<int>(std::ceil(headerHeight() + HeaderGap + CPUPlotHeight + 2)) };
}

QSize CPUHistoryChart::minimumSizeHint() const { return { 120, sizeHint().height() }; }

void CPUHistoryChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Palette::primaryText(this);
    // The empty window text makes paintHeader leave the right side blank.
    paintHeader(painter, this, QStringLiteral("CPU"), m_figure, primary, {});
    const QRectF plot = plotRect();
    painter.setPen(Qt::NoPen);
    for (const auto& bar : ServerChartGeometry::cpuBars(m_history, m_cores, currentDate(), plot)) {
        painter.setBrush(withAlpha(primary, bar.newest ? 0.85 : 0.3));
        painter.drawRect(bar.rect);
    }
    // Drawn after the bars, so the bottom axis stays visible across their feet.
    paintAxes(painter, this, plot);
    const QColor tertiary = Palette::tertiaryText().resolve(this);
    paintAxisLabel(painter, QStringLiteral("0"), plot.bottom(), plot, tertiary, height());
    paintAxisLabel(painter, QStringLiteral("100%"), plot.top(), plot, tertiary, height());
}

} // namespace tarnel
