#pragma once

#include "logs/LogHistogram.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnel {

// The activity histogram: one bar per slot, faults and errors at the foot, filter matches
// over the bars, and a band for the span the list shows. Geometry is pure; one paintEvent.
class LogHistogramView : public QWidget {
    Q_OBJECT

public:
    struct Bar {
        int index = 0;
        QRectF shape;
        double radius = 0;
        double faultHeight = 0;
        double errorHeight = 0;
        std::optional<QRectF> match; // the filter's share, while a filter is active
    };
    struct Geometry {
        std::optional<QRectF> band;
        QRectF baseline;
        std::vector<Bar> bars;
    };

    explicit LogHistogramView(QWidget* parent = nullptr);

    void setData(const LogHistogram& histogram, const std::optional<std::vector<int64_t>>& matches,
        std::optional<std::pair<LogTime, LogTime>> visibleSpan);
    std::optional<int> hovered() const { return m_hovered; }

    static Geometry geometry(const LogHistogram& histogram, const std::optional<std::vector<int64_t>>& matches,
        std::optional<std::pair<LogTime, LogTime>> visibleSpan, double width, double height);
    static std::optional<int> barIndex(double x, double width, size_t count);

    std::function<void(std::optional<int>)> hoveredChanged;
    std::function<void(LogTime)> selected;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(std::optional<int> index);

    LogHistogram m_histogram;
    std::optional<std::vector<int64_t>> m_matches;
    std::optional<std::pair<LogTime, LogTime>> m_span;
    std::optional<int> m_hovered;
};

} // namespace tarnel
