#pragma once

#include "model/Date.h"
#include "ui/kit/ChartScale.h"
#include "ui/kit/DynamicColor.h"

#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// A filled line of recent values, evenly spaced, without axes; the caller gives the frame.
class Sparkline : public QWidget {
    Q_OBJECT

public:
    Sparkline(DynamicColor color, std::optional<double> maxValue = std::nullopt, QWidget* parent = nullptr);

    void setValues(std::vector<double> values);
    void setMaxValue(std::optional<double> maxValue);
    void setColor(DynamicColor color);
    const std::vector<double>& values() const { return m_values; }

    // The line's points in a w × h frame under the top `top`; none with fewer than two values.
    static std::vector<QPointF> linePoints(const std::vector<double>& values, double top, double w, double h);
    // The top for this redraw: maxValue, else the chart's scale fitted to the largest value.
    double fitTop(Date now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_values;
    DynamicColor m_color;
    std::optional<double> m_maxValue;
    ChartScale m_scale;
};

} // namespace tarnel
