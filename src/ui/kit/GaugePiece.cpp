#include "ui/kit/GaugePiece.h"

#include <algorithm>
#include <numeric>

namespace tarnel {

std::optional<GaugePiece::Geometry> GaugePiece::geometry(const QRectF& rect) const
{
    if (fractions.empty() || index >= fractions.size())
        return std::nullopt;
    double total = std::accumulate(fractions.begin(), fractions.end(), 0.0);
    if (!(total > 0))
        return std::nullopt;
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
