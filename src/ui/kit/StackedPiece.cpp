/*
 * Works out the place of one piece of a stacked bar from the values of all pieces, and rounds its
 * ends.
 */
#include "ui/kit/StackedPiece.h"

#include <algorithm>
#include <numeric>

namespace tarnel {

std::optional<QRectF> StackedPiece::rect(const QRectF& bounds) const
{
    if (index >= values.size())
        return std::nullopt;
    double total = std::accumulate(values.begin(), values.end(), 0.0);
    double divisor = total > 0.000001 ? total : 0.000001;
    double available = std::max(bounds.width() - gap * static_cast<double>(values.size() - 1), 0.0);
    double before = std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), 0.0);
    // With values 1 and 3, a gap of 2 and a width of 102, the pieces share 100: the second starts
    // at 2 + 25 = 27 and is 75 wide.
    double x = gap * static_cast<double>(index) + available * before / divisor;
    double width = available * values[index] / divisor;
    // Put as a negation so that a NaN width is refused too.
    if (!(width > 0))
        return std::nullopt;
    return QRectF(bounds.left() + x, bounds.top(), width, bounds.height());
}

QPainterPath StackedPiece::path(const QRectF& bounds) const
{
    QPainterPath path;
    if (auto piece = rect(bounds)) {
        double radius = std::min(bounds.height() / 2, piece->width() / 2);
        path.addRoundedRect(*piece, radius, radius);
    }
    return path;
}

} // namespace tarnel
