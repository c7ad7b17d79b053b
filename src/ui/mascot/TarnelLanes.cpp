/*
 * Works out where the mascot can walk and stand around the cards. Each visible card becomes an
 * obstacle and offers lanes 6 units outside its left, right and bottom edges; the grid of these
 * lines is rebuilt from the surfaces on each query that needs it. Paths run along the grid, while
 * standing asks for more: room for the whole sprite box and distance from occupied areas. Points
 * are the sprite's feet, with y growing downwards. The functions hold no state, so a route planned
 * earlier has to be tested again when the layout changes.
 */
#include "ui/mascot/TarnelLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnel::TarnelLanes {

namespace {

// A point is inside a rectangle with its minimum edges and without its maximum ones.
bool lanesContain(const QRectF& r, QPointF p)
{
    // QRectF::contains would also accept points on the right and bottom edges, hence the
    // written-out test.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// Rectangles that only touch do not intersect.
bool lanesIntersect(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool lanesInside(const QRectF& inner, const QRectF& outer)
{
    // Shared edges count as inside, so a sprite box flush with the viewport still fits.
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top()
        && inner.bottom() <= outer.bottom();
}

std::vector<double> mergeLines(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::vector<double> merged;
    for (double v : values) {
        // Each value is compared with the last line kept, not the last value seen, so a long chain
        // of close values cannot collapse into one line. The result is ascending, which the uses
        // of front() and back() as limits depend on.
        if (merged.empty() || std::abs(v - merged.back()) > Tolerance)
            merged.push_back(v);
    }
    return merged;
}

bool nearAny(const std::vector<double>& lines, double v)
{
    return std::any_of(lines.begin(), lines.end(), [v](double line) { return std::abs(line - v) < Tolerance; });
}

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

QRectF viewRect(QSizeF viewport) { return QRectF(QPointF(0, 0), viewport); }

// Whether p stands on the surface's lane with room for the sprite, clear of the given areas.
bool standsOnLane(const TarnelSurface& s, QSizeF viewport, QPointF p, const std::vector<QRectF>& occupied)
{
    const QRectF& b = s.bounds;
    // The feet may be up to 6 beyond the card's sides, which reaches the columns next to it. This
    // is wider than the range laneSpots offers, so a mascot stopped near a corner can still count
    // as standing.
    if (std::abs(p.y() - (b.bottom() + 6)) >= Tolerance || p.x() < b.left() - 6 || p.x() > b.right() + 6)
        return false;
    const QRectF box = spriteBox(p);
    // The box ends 6 below the feet, so the box test alone would allow feet at height - 6; the
    // second test asks for 2 more, matching the limit for rows.
    if (!lanesInside(box, viewRect(viewport)) || p.y() > viewport.height() - 8)
        return false;
    return std::none_of(occupied.begin(), occupied.end(), [&](const QRectF& o) { return lanesIntersect(grown(o, 4), box); });
}

std::vector<QRectF> allOccupied(const std::vector<TarnelSurface>& surfaces, bool dropDuplicates)
{
    std::vector<QRectF> all;
    for (const auto& s : surfaces) {
        for (const QRectF& o : s.occupied) {
            // Several surfaces may list the same area. Repeats do not change a test for clearance,
            // they only add work, so dropping them is left to the caller.
            if (!dropDuplicates || std::find(all.begin(), all.end(), o) == all.end())
                all.push_back(o);
        }
    }
    return all;
}

} // namespace

// Feet at (100, 200) give a box from 62 to 138 across and from 130 to 206 down. The offsets 38, 70
// and 76 used elsewhere for spots, rows and bands follow from this shape and must change with it.
QRectF spriteBox(QPointF feet) { return QRectF(feet.x() - 38, feet.y() - 70, 76, 76); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

std::vector<TarnelSurface> noticeableSurfaces(const std::vector<TarnelSurface>& surfaces, QSizeF viewport)
{
    std::vector<TarnelSurface> kept;
    for (const auto& s : surfaces) {
        const QRectF& b = s.bounds;
        // Besides a minimum size, the card must lie wholly in the viewport with its lower lane:
        // its bottom may be at most height - 14. Cards that fail still block the way, because
        // laneGrid takes its obstacles from the full list.
        if (b.width() >= 150 && b.height() >= 96 && b.left() >= 0 && b.right() <= viewport.width() && b.top() >= 0
            && b.bottom() + 6 <= viewport.height() - 8)
            kept.push_back(s);
    }
    return kept;
}

TarnelLaneGrid laneGrid(const std::vector<TarnelSurface>& surfaces, QSizeF viewport)
{
    TarnelLaneGrid grid;
    const QRectF view = viewRect(viewport);
    std::vector<double> columns, rows;
    for (const auto& s : surfaces) {
        // A card outside the viewport adds neither an obstacle nor lines; one that is partly
        // visible adds its full bounds and those lines that fall within the margins.
        if (!lanesIntersect(s.bounds, view))
            continue;
        grid.obstacles.push_back(s.bounds);
        for (double x : { s.bounds.left() - 6, s.bounds.right() + 6 }) {
            // At x = 6 the sprite box reaches 32 past the viewport's edge. Such a column can be
            // walked, but the standing tests reject it.
            if (x >= 6 && x <= viewport.width() - 6)
                columns.push_back(x);
        }
        const double y = s.bounds.bottom() + 6;
        // Feet at 76 put the top of the sprite box at 6, so a row never cuts off the sprite's
        // head.
        if (y >= 76 && y <= viewport.height() - 8)
            rows.push_back(y);
    }
    // Neighbouring cards often produce the same line twice: with a gap of 12 between right edge
    // 200 and left edge 212, both give 206.
    grid.columns = mergeLines(std::move(columns));
    grid.rows = mergeLines(std::move(rows));
    return grid;
}

bool isLanePoint(const TarnelLaneGrid& grid, QPointF p)
{
    // Without both kinds of line there is no range to test, and front() and back() must not be
    // called on an empty vector.
    if (grid.columns.empty() || grid.rows.empty())
        return false;
    // The lanes end at the outermost lines: a point on a row but left of the first column is not
    // on the grid.
    if (p.x() < grid.columns.front() - Tolerance || p.x() > grid.columns.back() + Tolerance
        || p.y() < grid.rows.front() - Tolerance || p.y() > grid.rows.back() + Tolerance)
        return false;
    if (std::any_of(grid.obstacles.begin(), grid.obstacles.end(), [&](const QRectF& o) { return lanesContain(o, p); }))
        return false;
    return nearAny(grid.rows, p.y()) || nearAny(grid.columns, p.x());
}

bool isClearStep(const TarnelLaneGrid& grid, QPointF a, QPointF b)
{
    // Clear end points are not enough, since a card can lie between them, so the tests below check
    // the whole stretch.
    if (!isLanePoint(grid, a) || !isLanePoint(grid, b))
        return false;
    if (std::abs(a.y() - b.y()) < Tolerance && nearAny(grid.rows, a.y())) {
        const double low = std::min(a.x(), b.x()), high = std::max(a.x(), b.x());
        return std::none_of(grid.obstacles.begin(), grid.obstacles.end(), [&](const QRectF& o) {
            // Across the direction of travel the card's edges count as blocked, but along it
            // merely touching the end of the stretch does not.
            return o.top() <= a.y() && a.y() <= o.bottom() && low < o.right() && o.left() < high;
        });
    }
    // What is not a step along a row has to run along a column; a diagonal step fails here.
    if (std::abs(a.x() - b.x()) >= Tolerance || !nearAny(grid.columns, a.x()))
        return false;
    const double low = std::min(a.y(), b.y()), high = std::max(a.y(), b.y());
    return std::none_of(grid.obstacles.begin(), grid.obstacles.end(), [&](const QRectF& o) {
        return o.left() <= a.x() && a.x() <= o.right() && low < o.bottom() && o.top() < high;
    });
}

std::optional<QPointF> snapToLanes(const TarnelLaneGrid& grid, QPointF p)
{
    if (grid.columns.empty() || grid.rows.empty())
        return std::nullopt;
    std::vector<QPointF> candidates;
    // Clamping needs ordered limits, which the sorted lines provide. It gives the nearest point on
    // each line within the grid's extent.
    const double x = std::clamp(p.x(), grid.columns.front(), grid.columns.back());
    const double y = std::clamp(p.y(), grid.rows.front(), grid.rows.back());
    for (double row : grid.rows)
        candidates.emplace_back(x, row);
    for (double column : grid.columns)
        candidates.emplace_back(column, y);
    // The nearest point on a line may lie inside a card, so the crossings are offered as well.
    for (double row : grid.rows)
        for (double column : grid.columns)
            candidates.emplace_back(column, row);
    std::optional<QPointF> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (QPointF c : candidates) {
        if (!isLanePoint(grid, c))
            continue;
        const double d = distance(c, p);
        // On equal distance the first candidate stays, so rows win over columns and both win over
        // crossings. If every candidate is blocked, the result is empty.
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<std::vector<QPointF>> lanePath(const TarnelLaneGrid& grid, QPointF s, QPointF e)
{
    if (!isLanePoint(grid, s) || !isLanePoint(grid, e))
        return std::nullopt;
    // Start and end rarely lie on crossings, so lines through them are added to copies of the
    // lists. For a start at x = 150 between columns 6 and 306, this makes (150, y) a node on its
    // row. The grid itself stays unchanged, so isClearStep still refuses to walk along an added
    // line.
    auto extend = [](std::vector<double> lines, double a, double b) {
        if (!nearAny(lines, a))
            lines.push_back(a);
        if (!nearAny(lines, b))
            lines.push_back(b);
        return lines;
    };
    const std::vector<double> columns = extend(grid.columns, s.x(), e.x());
    const std::vector<double> rows = extend(grid.rows, s.y(), e.y());
    std::vector<QPointF> nodes;
    for (double y : rows)
        for (double x : columns)
            if (isLanePoint(grid, { x, y }))
                nodes.emplace_back(x, y);
    // An end point within the tolerance of an existing line got no line of its own, so its node
    // may differ slightly from the given point, and the path returns the node.
    auto firstNear = [&](QPointF p) -> std::optional<size_t> {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (distance(nodes[i], p) < Tolerance)
                return i;
        return std::nullopt;
    };
    const auto start = firstNear(s), end = firstNear(e);
    if (!start || !end)
        return std::nullopt;

    const size_t n = nodes.size();
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    std::vector<double> dist(n, Infinity);
    std::vector<std::optional<size_t>> previous(n);
    std::vector<bool> settled(n, false);
    dist[*start] = 0;
    // Dijkstra's search with a linear scan for the nearest open node. Once that node is the end,
    // its distance is final and the search can stop; if its distance is infinite, nothing further
    // can be reached.
    for (size_t round = 0; round < n; ++round) {
        std::optional<size_t> current;
        for (size_t i = 0; i < n; ++i)
            if (!settled[i] && (!current || dist[i] < dist[*current]))
                current = i;
        if (!current || *current == *end || dist[*current] == Infinity)
            break;
        settled[*current] = true;
        for (size_t j = 0; j < n; ++j) {
            if (settled[j] || !isClearStep(grid, nodes[*current], nodes[j]))
                continue;
            const double through = dist[*current] + distance(nodes[*current], nodes[j]);
            // The strict comparison keeps the first of equally long ways, so the same layout gives
            // the same path.
            if (through < dist[j]) {
                dist[j] = through;
                previous[j] = *current;
            }
        }
    }
    if (dist[*end] == Infinity)
        return std::nullopt;
    // The predecessors lead from the end back to the start, hence the reversal. If both are the
    // same node, the path is that single point, with length 0.
    std::vector<QPointF> path { nodes[*end] };
    for (size_t at = *end; at != *start;) {
        if (!previous[at])
            return std::nullopt;
        at = *previous[at];
        path.push_back(nodes[at]);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

double pathLength(const std::vector<QPointF>& path)
{
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i)
        total += distance(path[i - 1], path[i]);
    return total;
}

std::vector<QPointF> laneSpots(const TarnelSurface& surface, QSizeF viewport)
{
    const QRectF& b = surface.bounds;
    // Standing 44 in from the card's sides leaves the 38-wide half of the sprite box 6 inside
    // them. A card narrower than 88 therefore has no spots.
    const double left = b.left() + 44, right = b.right() - 44, y = b.bottom() + 6;
    if (left > right || y < 76 || y > viewport.height() - 8)
        return {};
    std::vector<double> xs { left, right, b.center().x() };
    for (const QRectF& o : surface.occupied) {
        // An area is avoided with a margin of 4, and half the box is 38 wide, so 43 clears it by
        // 1: an area ending at 100 gives a spot at 143, whose box starts at 105 against a grown
        // edge of 104.
        xs.push_back(o.left() - 43);
        xs.push_back(o.right() + 43);
    }
    std::erase_if(xs, [&](double x) { return x < left || x > right; });
    std::sort(xs.begin(), xs.end());
    // Only exact repeats go, such as the centre falling on a spot beside an area; unique needs the
    // sorting before it.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<QPointF> spots;
    for (double x : xs) {
        const QRectF box = spriteBox({ x, y });
        if (!lanesInside(box, viewRect(viewport)))
            continue;
        // A spot beside one area can still collide with the next one, so every candidate is tested
        // against all of them.
        if (std::any_of(surface.occupied.begin(), surface.occupied.end(),
                [&](const QRectF& o) { return lanesIntersect(grown(o, 4), box); }))
            continue;
        spots.emplace_back(x, y);
    }
    return spots;
}

std::vector<QPointF> workSpots(const TarnelSurface& surface, const std::vector<TarnelSurface>& surfaces,
    const TarnelLaneGrid& grid, QSizeF viewport)
{
    TarnelSurface widened = surface;
    // Areas of other cards can reach into this lane, so all of them both block spots and suggest
    // new ones next to them.
    widened.occupied = allOccupied(surfaces, true);
    std::vector<QPointF> spots = laneSpots(widened, viewport);
    // laneSpots knows nothing of other cards; this removes spots that one of them covers.
    std::erase_if(spots, [&](QPointF p) { return !isLanePoint(grid, p); });
    return spots;
}

std::vector<TarnelSpot> standingSpots(const std::vector<TarnelSurface>& surfaces, QSizeF viewport,
    std::optional<QPointF> near)
{
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    std::vector<TarnelSpot> spots;
    for (const auto& s : noticeableSurfaces(surfaces, viewport))
        for (QPointF p : workSpots(s, surfaces, grid, viewport))
            spots.push_back({ s.id, p });
    if (near) {
        // The stable sort keeps the surfaces' order among equally distant spots, and without a
        // reference point that order stands as it is.
        std::stable_sort(spots.begin(), spots.end(),
            [&](const TarnelSpot& a, const TarnelSpot& b) { return distance(a.point, *near) < distance(b.point, *near); });
    }
    return spots;
}

std::vector<QRectF> keptClear(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, const std::vector<QRectF>& areas)
{
    if (areas.empty())
        return {};
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    // Tests a lane only against the areas placed in the surface passed in, plus the cards as
    // obstacles.
    auto hasSpot = [&](const TarnelSurface& s) {
        const std::vector<QPointF> spots = laneSpots(s, viewport);
        return std::any_of(spots.begin(), spots.end(), [&](QPointF p) { return isLanePoint(grid, p); });
    };
    std::vector<bool> kept(areas.size(), true);
    // Areas are given up when they would leave a lane without any place to stand. Surfaces are
    // handled in order, and an area dropped for one of them no longer counts for those after it.
    for (const auto& surface : noticeableSurfaces(surfaces, viewport)) {
        const QRectF& b = surface.bounds;
        const double left = b.left() + 44, right = b.right() - 44, y = b.bottom() + 6;
        if (left > right)
            continue;
        // Every sprite box on the lane lies in this band: an area clear of it is never in the way
        // there, and a spot clear of the areas in it is clear of all of them.
        const QRectF band(left - 38, y - 70, right - left + 76, 76);
        TarnelSurface lane = surface;
        // The card's own occupied areas are left out, so the decision rests on the given areas
        // alone.
        lane.occupied.clear();
        std::vector<size_t> inTheWay;
        for (size_t i = 0; i < areas.size(); ++i) {
            if (kept[i] && lanesIntersect(grown(areas[i], 4), band)) {
                inTheWay.push_back(i);
                lane.occupied.push_back(areas[i]);
            }
        }
        if (inTheWay.empty() || hasSpot(lane))
            continue;
        lane.occupied.clear();
        if (!hasSpot(lane))
            continue; // no place on this lane in any case
        // All areas in the way go together, even where dropping one of them would have been
        // enough.
        for (size_t i : inTheWay)
            kept[i] = false;
    }
    std::vector<QRectF> clear;
    clear.reserve(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        if (kept[i])
            clear.push_back(areas[i]);
    return clear;
}

std::optional<TarnelSpot> startSpot(const std::vector<TarnelSurface>& surfaces, QSizeF viewport)
{
    std::vector<TarnelSpot> spots = standingSpots(surfaces, viewport);
    if (spots.empty())
        return std::nullopt;
    const double w = viewport.width();
    auto before = [w](const TarnelSpot& a, const TarnelSpot& b) {
        // The lowest row wins; within a row, the spot nearer to either side does. In a viewport
        // 1000 wide, x = 100 beats x = 850, whose distance to the edge is 150. Because of the
        // tolerance this is not a strict weak ordering, so it must not be given to std::sort.
        if (std::abs(a.point.y() - b.point.y()) > Tolerance)
            return a.point.y() > b.point.y();
        return std::min(a.point.x(), w - a.point.x()) < std::min(b.point.x(), w - b.point.x());
    };
    // A stable pass: the first of the spots that no other comes before.
    TarnelSpot best = spots.front();
    for (const auto& spot : spots)
        if (before(spot, best))
            best = spot;
    return best;
}

std::optional<std::string> restingSurface(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF p)
{
    if (!isLanePoint(laneGrid(surfaces, viewport), p))
        return std::nullopt;
    // Here the areas of all surfaces count, whereas routeStillFits tests a resting place only
    // against those of the surface that holds it.
    const std::vector<QRectF> occupied = allOccupied(surfaces, false);
    for (const auto& s : noticeableSurfaces(surfaces, viewport))
        if (standsOnLane(s, viewport, p, occupied))
            return s.id;
    return std::nullopt;
}

std::optional<QPointF> landingPoint(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF p)
{
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    if (grid.columns.empty())
        return std::nullopt;
    const double x = std::clamp(p.x(), grid.columns.front(), grid.columns.back());
    std::vector<QPointF> candidates;
    for (double row : grid.rows)
        if (isLanePoint(grid, { x, row }))
            candidates.emplace_back(x, row);
    if (candidates.empty())
        return snapToLanes(grid, p);
    // The rows ascend, so the first match is the nearest one below. The slack of 2 lets a point at
    // 207 land on row 206 instead of dropping to the next.
    for (QPointF c : candidates)
        if (c.y() >= p.y() - 2)
            return c;
    // The point is below every clear row, so it goes up to the lowest of them.
    return candidates.back();
}

bool routeStillFits(const std::vector<TarnelSurface>& surfaces, QSizeF viewport,
    const std::vector<TarnelSegment>& segments, double elapsed)
{
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    double end = 0;
    for (const auto& segment : segments) {
        end += segment.duration;
        // Finished segments no longer matter: with durations 2 and 3 and 2 elapsed, only the
        // second is tested. A segment under way is tested over its full length, including the part
        // already covered.
        if (end <= elapsed)
            continue;
        if (segment.from != segment.to) {
            if (!isClearStep(grid, segment.from, segment.to))
                return false;
            continue;
        }
        if (!isLanePoint(grid, segment.to))
            return false;
        // A pause needs a surface to stand on, whereas a move only needs clear lanes. A route with
        // nothing left to run fits in any layout.
        const bool held = std::any_of(surfaces.begin(), surfaces.end(),
            [&](const TarnelSurface& s) { return standsOnLane(s, viewport, segment.to, s.occupied); });
        if (!held)
            return false;
    }
    return true;
}

std::vector<TarnelSurface> nearerSurfaces(std::vector<TarnelSurface> surfaces, QPointF p)
{
    // Distance is measured to the middle of the bottom edge, close to where the mascot would
    // stand, not to the card's centre.
    auto key = [p](const TarnelSurface& s) { return distance(p, { s.bounds.center().x(), s.bounds.bottom() }); };
    std::stable_sort(surfaces.begin(), surfaces.end(),
        [&](const TarnelSurface& a, const TarnelSurface& b) { return key(a) < key(b); });
    return surfaces;
}

std::vector<QPointF> nearerPoints(std::vector<QPointF> points, QPointF p)
{
    std::stable_sort(points.begin(), points.end(), [p](QPointF a, QPointF b) { return distance(a, p) < distance(b, p); });
    return points;
}

} // namespace tarnel::TarnelLanes
