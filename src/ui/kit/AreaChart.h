#pragma once

#include "model/Date.h"
#include "sampling/SeriesPoint.h"
#include "ui/kit/ChartScale.h"
#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarnel {

// The program's time-series chart: a filled area under a line, an optional dashed second series,
// three value marks on the trailing edge and a read-out of the point under the pointer.
class AreaChart : public QWidget {
    Q_OBJECT

public:
    using Format = std::function<QString(double)>;
    using Domain = std::pair<Date, Date>; // closed

    struct Mark {
        double value = 0;
        double y = 0;
        QString label; // empty for the 0 line
    };

    // Everything one redraw draws, computed from the data and the size alone.
    struct Layout {
        double top = 0;         // top of the vertical scale
        Domain domain {};       // horizontal extent
        QRectF plot;
        std::vector<Mark> marks;
        std::vector<QPointF> main;      // thinned main series, in plot coordinates
        std::vector<QPointF> secondary;
    };

    AreaChart(DynamicColor color, Format format, QWidget* parent = nullptr);

    void setPoints(std::vector<SeriesPoint> points);
    void setSecondary(std::vector<SeriesPoint> secondary);
    void setMaxValue(std::optional<double> maxValue);
    void setDomain(std::optional<Domain> domain);
    void setColor(DynamicColor color);
    // How a value is written on the marks and in the read-out.
    void setFormat(Format format);

    const std::optional<SeriesPoint>& hover() const { return m_hover; }
    // Moves the hover to the point nearest the date under `x` (widget coordinates).
    void hoverAt(double x);
    void clearHover();

    // One point per time bucket (about 150) for a series longer than 160 points, plus the newest.
    static std::vector<SeriesPoint> thinned(const std::vector<SeriesPoint>& points);
    // The point nearest in time; the earlier one on a tie; none for an empty series.
    static std::optional<SeriesPoint> nearest(const std::vector<SeriesPoint>& points, Date date);
    // The domain drawn: the given one, else from the first point (60 s before now without points)
    // to the later of the last point (now) and that start plus 1 s.
    static Domain effectiveDomain(const std::vector<SeriesPoint>& points, const std::optional<Domain>& domain,
        Date now);
    // The read-out's date text: time with seconds up to a two-day span, else weekday and time.
    static QString hoverDateText(Date date, const Domain& domain);

    // Runs the chart's scale for this redraw and places everything in a `size` widget.
    Layout layout(QSizeF size, Date now);
    ChartScale& scale() { return m_scale; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintReadout(QPainter& painter, const Layout& layout);

    std::vector<SeriesPoint> m_points;
    std::vector<SeriesPoint> m_secondary;
    DynamicColor m_color;
    std::optional<double> m_maxValue;
    std::optional<Domain> m_domain;
    Format m_format;
    std::optional<SeriesPoint> m_hover;
    ChartScale m_scale;
    Layout m_lastLayout;
};

} // namespace tarnel
