#include "ui/kit/RingArc.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

std::optional<std::pair<double, double>> RingArc::angles() const
{
    if (2 * gap >= length)
        return std::nullopt;
    return std::pair { (start + gap) * 360 - 90, (start + length - gap) * 360 - 90 };
}

QPainterPath RingArc::path(const QRectF& rect) const
{
    auto range = angles();
    if (!range)
        return {};
    double radius = std::min(rect.width(), rect.height()) / 2;
    QRectF circle(0, 0, radius * 2, radius * 2);
    circle.moveCenter(rect.center());
    // Qt counts angles counter-clockwise with y up; on screen a clockwise sweep is negative.
    double begin = -range->first;
    double sweep = -(range->second - range->first);
    QPainterPath arc;
    arc.arcMoveTo(circle, begin);
    arc.arcTo(circle, begin, sweep);
    return arc;
}

} // namespace tarnel
