#pragma once

#include "model/Date.h"
#include "ui/kit/Backdrop.h"
#include "ui/kit/ChartScale.h"
#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QRegion>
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
    // The plain colour the chart sits on, when its parent draws one under all of it: see Backdrop.
    void setBackdrop(std::optional<DynamicColor> backdrop)
    {
        m_backdrop.set(*this, backdrop);
        update();
    }

    // The last `count` values (all when there are fewer).
    static std::vector<double> shownValues(const std::vector<double>& values, int count);
    // The bars in a w × h canvas under the top `top`, right-aligned in `count` slots.
    static std::vector<QRectF> barRects(const std::vector<double>& values, int count, double top, double w, double h);
    static double cornerRadius(double barWidth) { return barWidth / 2.5; }
    // Whether a bar drawn at `shown` and at `next` differs by less than an eighth of a device pixel
    // at every edge, so that drawing one over the other changes nothing anyone sees.
    static bool barAlike(const QRectF& shown, const QRectF& next, double devicePixelRatio);
    // The pixels to paint again where bars drawn at `shown` are now placed at `next` (as many): where
    // each bar that does not look alike was and goes, neighbours in one rectangle; empty when all look alike.
    static QRegion changedArea(const std::vector<QRectF>& shown, const std::vector<QRectF>& next,
        double devicePixelRatio);
    // The pixels a bar's drawing touches.
    static QRect paintedArea(const QRectF& bar);
    // The canvas inside the plate.
    QRectF canvasRect() const;
    double fitTop(Date now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The bars as they are placed in the widget for the current values, size and scale.
    std::vector<QRectF> placedBars(double top) const;
    // Asks for a paint unless the bars would come out as they were last drawn.
    void updateIfSeen();

    std::vector<double> m_values;
    DynamicColor m_color;
    int m_count;
    std::optional<double> m_maxValue;
    ChartScale m_scale;
    std::optional<std::vector<QRectF>> m_drawn; // the placed bars last painted whole
    Backdrop m_backdrop;
};

} // namespace tarnel
