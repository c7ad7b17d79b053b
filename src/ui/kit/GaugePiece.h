#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <vector>

namespace tarnel {

// One part of a gauge: its share of one capsule whose round ends belong to the first and the
// last part. Fractions are already limited to 0…1. A change of the fractions redraws the
// piece at its new width; it has no interpolation of its own.
struct GaugePiece {
    struct Geometry {
        QRectF capsule; // the filled capsule, from the rectangle's left edge
        QRectF piece;   // this part's slice of it
        bool operator==(const Geometry&) const = default;
    };

    std::vector<double> fractions;
    std::size_t index = 0;
    double minimum = 0; // least width of the filled capsule, so a tiny share still shows as a dot

    // None when the piece draws nothing.
    std::optional<Geometry> geometry(const QRectF& rect) const;
    // The capsule intersected with the slice.
    QPainterPath path(const QRectF& rect) const;
};

} // namespace tarnel
