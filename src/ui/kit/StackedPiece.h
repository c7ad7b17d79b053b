#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <vector>

namespace tarnel {

// One piece of a stacked bar: its share of the width left after the gaps, with capsule ends.
// Every piece but the last owns one gap after it, also a piece whose value is 0.
struct StackedPiece {
    std::vector<double> values; // all segment values, clamped at 0
    std::size_t index = 0;
    double gap = 0;

    // None when the piece draws nothing.
    std::optional<QRectF> rect(const QRectF& bounds) const;
    QPainterPath path(const QRectF& bounds) const;
};

} // namespace tarnel
