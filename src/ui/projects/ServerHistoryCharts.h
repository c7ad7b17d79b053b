#pragma once

#include "model/Date.h"
#include "model/Project.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace tarnel {

// The server page's two ten-minute charts: memory with a dashed alert line at the leak
// threshold, and processor use as a share of the whole computer in thin bars.
struct ServerChartGeometry {
    static constexpr double WindowSeconds = 600;
    // The top of the memory axis in GB: the threshold, or 1.15 × the peak when higher.
    static double memoryScaleTop(const std::vector<ServerSample>& history, double thresholdGB);
    // The samples inside the window ending `now`, placed in `plot` (x by time, y by GB).
    static std::vector<QPointF> memoryPoints(const std::vector<ServerSample>& history, Date now, const QRectF& plot,
        double top);
    static double valueY(const QRectF& plot, double value, double top);
    // The share of the computer of a sample, in percent (not capped).
    static double cpuShare(const ServerSample& sample, int cores);
    struct Bar {
        QRectF rect;
        bool newest = false;
    };
    // One 2-point bar per sample in the window, at most 100 % high; the newest marked.
    static std::vector<Bar> cpuBars(const std::vector<ServerSample>& history, int cores, Date now, const QRectF& plot);
    // "2", "2.5": the threshold as a plain number.
    static QString plainNumber(double value);
};

class MemoryHistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit MemoryHistoryChart(QWidget* parent = nullptr);
    void setProject(const Project& project, double thresholdGB);
    QString figureText() const { return m_figure; }
    QString accessibleText() const;
    // The plot inside the widget, right of the axis labels and under the header.
    QRectF plotRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ServerSample> m_history;
    double m_threshold = 2;
    bool m_leaking = false;
    QString m_figure;
};

class CPUHistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit CPUHistoryChart(QWidget* parent = nullptr);
    void setProject(const Project& project, int cores);
    QString figureText() const { return m_figure; }
    QString accessibleText() const;
    QRectF plotRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ServerSample> m_history;
    int m_cores = 1;
    QString m_figure;
};

} // namespace tarnel
