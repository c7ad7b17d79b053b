/*
 * Gives a segment's feet point at a time by straight interpolation, and builds segments that stay
 * in one place.
 */
#include "ui/mascot/TarnelRoute.h"

#include <cmath>

namespace tarnel {

TarnelSegment::State TarnelSegment::state(double t) const
{
    const double span = duration < 0.01 ? 0.01 : duration;
    double progress = t / span;
    // NaN fails every comparison, so it needs its own test to become 0.
    if (std::isnan(progress) || progress < 0)
        progress = 0;
    progress = std::min(progress, 1.0);
    return { from + (to - from) * progress, action, leftward() };
}

TarnelSegment tarnelInPlace(TarnelAction action, QPointF at, double duration, bool facesLeft)
{
    TarnelSegment segment;
    segment.action = action;
    segment.from = at;
    segment.to = at;
    segment.duration = duration;
    segment.facesLeft = facesLeft;
    return segment;
}

} // namespace tarnel
