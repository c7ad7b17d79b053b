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

    // Whether a gauge of `shown` fractions and one of `next` in `rect` draw the same pieces to
    // within a small part of a device pixel at every edge, so that drawing one over the other
    // changes nothing anyone sees.
    static bool drawnAlike(const std::vector<double>& shown, const std::vector<double>& next, double minimum,
        const QRectF& rect, double devicePixelRatio);
    // Whether an edge drawn at `a` and one at `b` (in logical pixels) light the same device pixels
    // to within an eighth of one: less than one step in most colours' channels.
    static bool edgeAlike(double a, double b, double devicePixelRatio);
};

} // namespace tarnel
