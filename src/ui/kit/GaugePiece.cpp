/*
 * Computes where one part of a gauge lies and cuts its shape out of the shared capsule. geometry()
 * does the arithmetic; path() turns its result into a drawable shape, and drawnAlike() compares
 * two sets of fractions piece by piece through it.
 */
#include "ui/kit/GaugePiece.h"

#include <algorithm>
#include <numeric>

#include <cmath>

namespace tarnel {

std::optional<GaugePiece::Geometry> GaugePiece::geometry(const QRectF& rect) const
{
    if (fractions.empty() || index >= fractions.size())
        return std::nullopt;
    double total = std::accumulate(fractions.begin(), fractions.end(), 0.0);
    // Written as a negation so that a total that is not a number also draws nothing.
    if (!(total > 0))
        return std::nullopt;
    // Fractions 0.3 and 0.2 on a width of 100 fill 50, the second piece running from 30 to 50.
    // With 0.8 and 0.7 the scale stays 1: the second piece starts at 80 and reaches 150, and
    // path() cuts it at the capsule's end.
    double scale = total >= 1 ? 1 : total;
    double fill = std::max(scale * rect.width(), minimum);
    double before = std::accumulate(fractions.begin(), fractions.begin() + static_cast<std::ptrdiff_t>(index), 0.0);
    double width = fill * fractions[index] / scale;
    if (!(width > 0))
        return std::nullopt;
    return Geometry {
        QRectF(rect.left(), rect.top(), fill, rect.height()),
        QRectF(rect.left() + fill * before / scale, rect.top(), width, rect.height()),
    };
}

bool GaugePiece::edgeAlike(double a, double b, double devicePixelRatio)
{
    // At a ratio of 2, edges 0.05 apart count as alike, edges 0.1 apart do not.
    return std::abs(a - b) * devicePixelRatio < 0.125;
}

bool GaugePiece::drawnAlike(const std::vector<double>& shown, const std::vector<double>& next, double minimum,
    const QRectF& rect, double devicePixelRatio)
{
    if (shown.size() != next.size())
        return false;
    const auto near = [&](double a, double b) { return edgeAlike(a, b, devicePixelRatio); };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto before = GaugePiece { shown, i, minimum }.geometry(rect);
        const auto after = GaugePiece { next, i, minimum }.geometry(rect);
        // A piece that appears or vanishes changes the drawing however thin it is.
        if (before.has_value() != after.has_value())
            return false;
        if (before
            && !(near(before->capsule.right(), after->capsule.right()) && near(before->piece.left(), after->piece.left())
                && near(before->piece.right(), after->piece.right())))
            return false;
    }
    return true;
}

QPainterPath GaugePiece::path(const QRectF& rect) const
{
    auto shape = geometry(rect);
    if (!shape)
        return {};
    double radius = rect.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape->capsule, radius, radius);
    QPainterPath slice;
    slice.addRect(shape->piece);
    return capsule.intersected(slice);
}

} // namespace tarnel
