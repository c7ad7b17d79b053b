#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace tarnel {

// One arc of a donut, in turns (1 = a full circle), clockwise from 12 o'clock; it loses `gap` at
// both ends. Changing it is not interpolated: the arc jumps to its new geometry.
struct RingArc {
    double start = 0;
    double length = 0;
    double gap = 0;

    // Start and end angles in degrees, increasing clockwise on screen with 0° at 3 o'clock
    // (so −90° is 12 o'clock); none when the arc vanishes in its gaps.
    std::optional<std::pair<double, double>> angles() const;
    // The arc as an open path on the circle inscribed in `rect` (to be stroked).
    QPainterPath path(const QRectF& rect) const;

    bool operator==(const RingArc&) const = default;
};

} // namespace tarnel
