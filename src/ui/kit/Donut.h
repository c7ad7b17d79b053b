#pragma once

#include "ui/kit/Backdrop.h"
#include "ui/kit/DonutSegment.h"
#include "ui/kit/RingArc.h"

#include <QWidget>

#include <vector>

namespace tarnel {

// A ring of arcs around a centre view, clockwise from 12 o'clock in list order.
class Donut : public QWidget {
    Q_OBJECT

public:
    Donut(std::vector<DonutSegment> segments, double lineWidth, QWidget* center = nullptr, QWidget* parent = nullptr);

    void setSegments(std::vector<DonutSegment> segments);
    const std::vector<DonutSegment>& segments() const { return m_segments; }
    // The plain colour the ring sits on, when its parent draws one under all of it: see Backdrop.
    void setBackdrop(std::optional<DynamicColor> backdrop)
    {
        m_backdrop.set(*this, backdrop);
        update();
    }
    // Whether two lists draw the same ring to the eye (the same colours, arcs within a
    // thousandth of the circle).
    static bool looksTheSame(const std::vector<DonutSegment>& a, const std::vector<DonutSegment>& b);

    // One arc per segment, in order (some may draw nothing).
    static std::vector<RingArc> arcs(const std::vector<DonutSegment>& segments);
    // The circle the strokes run on: inset by half the line width.
    QRectF ringRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<DonutSegment> m_segments;
    double m_lineWidth;
    QWidget* m_center;
    Backdrop m_backdrop;
};

} // namespace tarnel
