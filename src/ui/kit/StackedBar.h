#pragma once

#include "ui/kit/DonutSegment.h"

#include <QWidget>

#include <vector>

namespace tarnel {

// A horizontal bar of pieces side by side, in proportion to the segment values.
class StackedBar : public QWidget {
    Q_OBJECT

public:
    static constexpr double Gap = 2;

    StackedBar(std::vector<DonutSegment> segments, double height, QWidget* parent = nullptr);

    void setSegments(std::vector<DonutSegment> segments);
    // The values drawn: negatives as 0.
    static std::vector<double> clampedValues(const std::vector<DonutSegment>& segments);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<DonutSegment> m_segments;
    double m_height;
};

} // namespace tarnel
