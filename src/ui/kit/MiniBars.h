#pragma once

#include "model/Date.h"
#include "ui/kit/ChartScale.h"
#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// The last few values as rounded bars on a tinted plate, the newest at the right.
class MiniBars : public QWidget {
    Q_OBJECT

public:
    MiniBars(DynamicColor color, int count, std::optional<double> maxValue = std::nullopt, QWidget* parent = nullptr);

    void setValues(std::vector<double> values);
    void setMaxValue(std::optional<double> maxValue);

    // The last `count` values (all when there are fewer).
    static std::vector<double> shownValues(const std::vector<double>& values, int count);
    // The bars in a w × h canvas under the top `top`, right-aligned in `count` slots.
    static std::vector<QRectF> barRects(const std::vector<double>& values, int count, double top, double w, double h);
    static double cornerRadius(double barWidth) { return barWidth / 2.5; }
    // The canvas inside the plate.
    QRectF canvasRect() const;
    double fitTop(Date now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_values;
    DynamicColor m_color;
    int m_count;
    std::optional<double> m_maxValue;
    ChartScale m_scale;
};

} // namespace tarnel
