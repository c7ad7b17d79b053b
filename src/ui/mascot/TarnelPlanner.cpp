/*
 * Turns a layout of surfaces and a series of random draws into routes: ordered lists of timed
 * segments with the surface the mascot heads for and the one it rests on. Travel is planned on a
 * lane grid: the start is snapped onto it, a lane path is found, and appendTravel cuts that path
 * into segments, with poses in place added around them. Each planner draws from the random source
 * in a set order, so adding or moving a draw shifts the results of those after it under the same
 * seed. Apart from that source nothing is kept between calls.
 */
#include "ui/mascot/TarnelPlanner.h"

#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRandom.h"

#include <algorithm>
#include <cmath>

namespace tarnel::TarnelPlanner {

namespace {

using namespace TarnelLanes;

const TarnelSurface* surfaceWithID(const std::vector<TarnelSurface>& surfaces, const std::string& id)
{
    for (const auto& s : surfaces)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace

// Time per stroke plus two fixed parts. Three wrench strokes take 3 × 1.1 + 0.65 + 0.7 = 4.65,
// three with the other tool 3 × 1.2 + 1.8 = 5.4.
double repairDuration(TarnelTool tool, int strokes)
{
    return tool == TarnelTool::wrench ? strokes * 1.1 + 0.65 + 0.7 : strokes * 1.2 + 0.9 + 0.9;
}

// The first path point is skipped because start stands in for it, so both must be the same place.
// The three speeds are divisors and must be above zero.
QPointF appendTravel(std::vector<TarnelSegment>& into, const std::vector<QPointF>& path, QPointF start, double walk,
    double climb, double slide, const std::vector<TarnelSurface>& surfaces, double viewportWidth,
    const std::optional<std::string>& preferred)
{
    QPointF c = start;
    for (size_t i = 1; i < path.size(); ++i) {
        const QPointF p = path[i];
        const double d = distance(c, p);
        // A leg too short to show is dropped without moving c, so the distance adds up: after two
        // steps of 0.06 in one direction the second measures 0.12 from c and becomes a segment.
        if (d <= Tolerance)
            continue;
        TarnelSegment segment;
        segment.from = c;
        segment.to = p;
        // Legs are taken to be level or upright, and y grows downwards, so a smaller y means
        // climbing.
        if (std::abs(p.y() - c.y()) < Tolerance) {
            segment.action = TarnelAction::walk;
            // The floor keeps short steps visible: 4 points at speed 40 would last 0.1 and are
            // stretched to 0.2.
            segment.duration = std::max(d / walk, 0.2);
        } else {
            if (p.y() < c.y()) {
                segment.action = TarnelAction::climb;
                segment.duration = std::max(d / climb, 0.2);
            } else {
                segment.action = TarnelAction::slide;
                // A slide has a fixed share of 1.8 on top of the fall, so 125 points at speed 125
                // last 2.8.
                segment.duration = d / slide + 1.8;
            }
            // The leg's middle height decides which surfaces it runs beside; its ends may reach
            // past them.
            const double middle = (c.y() + p.y()) / 2;
            const TarnelSurface* along = nullptr;
            for (const auto& s : surfaces) {
                if (s.bounds.top() > middle || middle > s.bounds.bottom())
                    continue;
                bool beside = false;
                // The columns lie 6 points outside each side edge: a surface from 100 to 300 has
                // them at 94 and 306. One closer than 6 to the stage's edge does not count.
                for (double column : { s.bounds.left() - 6, s.bounds.right() + 6 })
                    if (column >= 6 && column <= viewportWidth - 6 && std::abs(column - p.x()) < Tolerance)
                        beside = true;
                if (!beside)
                    continue;
                // The preferred surface wins wherever it stands in the list; otherwise the first
                // match is kept.
                if (preferred && s.id == *preferred) {
                    along = &s;
                    break;
                }
                if (!along)
                    along = &s;
            }
            // On an upright leg the mascot faces the surface it moves along: at column 306 beside
            // a surface centred on 200 it faces left. With no surface there it faces the middle of
            // the stage.
            segment.facesLeft = along ? along->bounds.center().x() < p.x() : facesCentre(viewportWidth, p.x());
        }
        into.push_back(segment);
        c = p;
    }
    // This is the end of the last segment, which can differ from the last path point by up to the
    // tolerance.
    return c;
}

// Gives nothing when the start cannot be snapped or no lane path leads to the goal. A given pace
// replaces the walk and climb draws but not the slide draw, so the call uses one draw with a pace
// and three without.
std::optional<TarnelRoute> planTravel(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF from,
    const std::string& surfaceID, QPointF to, std::optional<Pace> pace, TarnelRandom& random)
{
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    const auto start = snapToLanes(grid, from);
    if (!start)
        return std::nullopt;
    const auto path = lanePath(grid, *start, to);
    if (!path)
        return std::nullopt;
    const double walk = pace ? pace->walk : random.closed(34, 46);
    const double climb = pace ? pace->climb : random.closed(40, 52);
    const double slide = random.closed(110, 140);
    TarnelRoute route;
    // A path of a single point means the mascot is already there: the route has no segments but
    // still names its surface.
    if (path->size() >= 2)
        appendTravel(route.segments, *path, *start, walk, climb, slide, surfaces, viewport.width(), std::nullopt);
    route.destinationID = surfaceID;
    route.restingSurfaceID = surfaceID;
    return route;
}

// Works in stages: pick a destination, travel to the lane under it, go on to a work spot, then
// repair or inspect. Failing before the first leg gives an empty route. Failing later returns the
// travel planned so far, without setting restingSurfaceID.
TarnelRoute planVisit(const std::vector<TarnelSurface>& surfaces, QPointF from, const std::optional<std::string>& previous,
    const std::optional<std::string>& target, QSizeF viewport, std::optional<Pace> pace, TarnelRandom& random)
{
    const std::vector<TarnelSurface> noticeable = noticeableSurfaces(surfaces, viewport);
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    if (noticeable.empty())
        return {};
    // The floor of 0.1 leaves even a surface with no attention a chance. The one visited last
    // counts a quarter, 8 becoming 2, unless it is the only choice.
    auto weight = [&](const TarnelSurface& s) {
        double w = std::max(s.attention, 0.1);
        if (previous && s.id == *previous && noticeable.size() > 1)
            w *= 0.25;
        return w;
    };
    double sum = 0;
    for (const auto& s : noticeable)
        sum += weight(s);
    // Weighted choice by subtraction: with weights 1, 3 and 6 a draw of 3.5 falls to 2.5, then to
    // -0.5, and picks the second. The last surface is preset in case rounding leaves the draw at
    // zero or above after the loop.
    double draw = random.uniform(0, sum);
    const TarnelSurface* destination = &noticeable.back();
    for (const auto& s : noticeable) {
        draw -= weight(s);
        if (draw < 0) {
            destination = &s;
            break;
        }
    }
    // The target replaces the result only after the draw, so a target does not change the number
    // of draws so far. A target that is not noticeable is ignored and the drawn surface stands.
    if (target)
        if (const TarnelSurface* wanted = surfaceWithID(noticeable, *target))
            destination = wanted;

    // A point on the lane 6 below the bottom edge, at least 44 in from both sides. Under a width
    // of 88 the range is reversed and closed() gives its low end, left + 44.
    const QPointF first(random.closed(destination->bounds.left() + 44, destination->bounds.right() - 44),
        destination->bounds.bottom() + 6);
    const auto start = snapToLanes(grid, from);
    // A blocked first point ends the visit here; no second point is drawn.
    if (!start || !isLanePoint(grid, first))
        return {};
    const double walk = pace ? pace->walk : random.closed(34, 46);
    const double climb = pace ? pace->climb : random.closed(40, 52);
    const double slide = random.closed(110, 140);
    const auto toFirst = lanePath(grid, *start, first);
    if (!toFirst)
        return {};
    TarnelRoute route;
    route.destinationID = destination->id;
    const QPointF arrival = appendTravel(route.segments, *toFirst, *start, walk, climb, slide, surfaces, viewport.width(),
        destination->id);

    // The place of work may become another surface, but destination still sets the chance of a
    // repair and the preferred facing.
    const TarnelSurface* work = destination;
    std::vector<QPointF> spots = workSpots(*destination, surfaces, grid, viewport);
    if (spots.empty()) {
        work = nullptr;
        std::vector<TarnelSurface> others;
        for (const auto& s : noticeable)
            if (s.id != destination->id)
                others.push_back(s);
        // The loop runs over sorted copies that end with it, so the surface is looked up again in
        // noticeable to get a pointer that stays valid below.
        for (const auto& s : nearerSurfaces(others, arrival)) {
            spots = workSpots(s, surfaces, grid, viewport);
            if (!spots.empty()) {
                work = surfaceWithID(noticeable, s.id);
                break;
            }
        }
        if (!work)
            return route;
    }
    std::optional<std::vector<QPointF>> toSpot;
    // Spots are tried by straight distance and the first reachable one is taken, even if another
    // has a shorter way over the lanes.
    for (QPointF spot : nearerPoints(spots, arrival)) {
        toSpot = lanePath(grid, arrival, spot);
        if (toSpot)
            break;
    }
    if (!toSpot)
        return route;
    const QPointF end = appendTravel(route.segments, *toSpot, arrival, walk, climb, slide, surfaces, viewport.width(),
        destination->id);
    const QRectF& wb = work->bounds;
    // Work is added only when the mascot ends on the lane under the work surface, at most 6 beyond
    // its sides. Otherwise the route ends with the travel.
    if (std::abs(end.y() - (wb.bottom() + 6)) >= Tolerance || end.x() < wb.left() - 6 || end.x() > wb.right() + 6)
        return route;

    // A destination with attention of 10 or more is repaired in 65 of 100 visits, others in 15;
    // the rest are inspected.
    const bool repair = random.uniform(0, 1) < (destination->attention >= 10 ? 0.65 : 0.15);
    // Keeps the facing of the last travel segment so the mascot does not turn on arrival. If it
    // never moved, it faces the middle.
    const bool facesLeft = route.segments.empty() ? facesCentre(viewport.width(), end.x())
                                                  : route.segments.back().state(0).facesLeft;
    // Both draws come before the branch, so inspecting uses them as well.
    const TarnelTool tool = random.coin() ? TarnelTool::hammer : TarnelTool::wrench;
    const bool looksDown = random.coin();
    if (repair) {
        TarnelSegment segment = tarnelInPlace(TarnelAction::repair, end,
            repairDuration(tool, random.integer(2, 4)), facesLeft);
        segment.tool = tool;
        segment.looksDown = looksDown;
        route.segments.push_back(segment);
        route.segments.push_back(tarnelInPlace(TarnelAction::idle, end, random.closed(0.6, 2.8), facesLeft));
    } else {
        TarnelSegment segment = tarnelInPlace(TarnelAction::inspect, end, 1.67, facesLeft);
        segment.tool = tool;
        segment.looksDown = looksDown;
        route.segments.push_back(segment);
    }
    route.restingSurfaceID = work->id;
    return route;
}

// Plays an alarm at the snapped start, then goes to the target on foot, or by dive and pop when
// the way is long or blocked, and repairs there. Gives nothing if the target is not noticeable or
// there is nowhere to stand.
std::optional<TarnelRoute> planUrgent(const std::vector<TarnelSurface>& surfaces, const std::string& target,
    QSizeF viewport, QPointF from, TarnelRandom& random)
{
    const std::vector<TarnelSurface> noticeable = noticeableSurfaces(surfaces, viewport);
    const TarnelSurface* goal = surfaceWithID(noticeable, target);
    if (!goal)
        return std::nullopt;
    std::optional<TarnelSpot> spot;
    for (const auto& s : standingSpots(surfaces, viewport, from))
        if (s.surfaceID == target) {
            spot = s;
            break;
        }
    // With no standing spot on the target itself, the mascot takes the first one offered near the
    // middle of its bottom edge, which belongs to another surface.
    if (!spot) {
        const auto nearMiddle = standingSpots(surfaces, viewport, QPointF(goal->bounds.center().x(), goal->bounds.bottom()));
        if (nearMiddle.empty())
            return std::nullopt;
        spot = nearMiddle.front();
    }
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    const auto start = snapToLanes(grid, from);
    if (!start)
        return std::nullopt;
    const bool alarmLeft = spot->point.x() < start->x();
    const bool repairLeft = facesCentre(viewport.width(), spot->point.x());
    const TarnelTool tool = random.coin() ? TarnelTool::hammer : TarnelTool::wrench;
    const double repairLength = repairDuration(tool, random.integer(3, 5));
    TarnelSegment repair = tarnelInPlace(TarnelAction::repair, spot->point, repairLength, repairLeft);
    repair.tool = tool;

    const auto path = lanePath(grid, *start, spot->point);
    // At the hurried pace of 72 a level way of 320 takes about 4.4; anything longer goes by dive
    // and pop.
    if (path && pathLength(*path) <= 320) {
        auto travel = planTravel(surfaces, viewport, *start, spot->surfaceID, spot->point, Pace { 72, 60 }, random);
        if (!travel)
            return std::nullopt;
        travel->segments.insert(travel->segments.begin(), tarnelInPlace(TarnelAction::alarm, *start, 1.3, alarmLeft));
        travel->segments.push_back(repair);
        // planTravel has set both ids to the surface stood on. The destination must name the
        // target, which differs when the spot is borrowed from a neighbour.
        travel->destinationID = target;
        return travel;
    }
    TarnelRoute route;
    // The jump has a fixed length whatever the distance: 1.3 + 0.55 + 0.5 = 2.35 before the repair
    // begins.
    route.segments = { tarnelInPlace(TarnelAction::alarm, *start, 1.3, alarmLeft),
        tarnelInPlace(TarnelAction::dive, *start, 0.55, alarmLeft),
        tarnelInPlace(TarnelAction::pop, spot->point, 0.5, repairLeft), repair };
    route.destinationID = target;
    route.restingSurfaceID = spot->surfaceID;
    return route;
}

// Draws a standing spot, then a kind of entrance with equal chances: one in three, or one in four
// when calm adds the nap. A slide that finds no column becomes a pop with a gesture, a blocked
// walk a plain pop.
std::optional<TarnelRoute> planEntry(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, bool calm,
    TarnelRandom& random)
{
    const TarnelLaneGrid grid = laneGrid(surfaces, viewport);
    const std::vector<TarnelSpot> spots = standingSpots(surfaces, viewport);
    if (spots.empty())
        return std::nullopt;
    const TarnelSpot spot = spots[static_cast<size_t>(random.integer(0, static_cast<int>(spots.size()) - 1))];
    std::vector<std::string> kinds { "pop", "slide", "walk" };
    if (calm)
        kinds.push_back("nap");
    const std::string kind = kinds[static_cast<size_t>(random.integer(0, static_cast<int>(kinds.size()) - 1))];
    const bool facing = facesCentre(viewport.width(), spot.point.x());

    auto popEntrance = [&] {
        TarnelRoute route;
        route.segments.push_back(tarnelInPlace(TarnelAction::pop, spot.point, 0.5, facing));
        if (random.coin())
            route.segments.push_back(tarnelInPlace(TarnelAction::wave, spot.point, 1.4, facing));
        else
            route.segments.push_back(tarnelInPlace(TarnelAction::scan, spot.point, 3.2, facing));
        route.destinationID = route.restingSurfaceID = spot.surfaceID;
        return route;
    };
    auto singlePop = [&] {
        TarnelRoute route;
        route.segments.push_back(tarnelInPlace(TarnelAction::pop, spot.point, 0.5, facing));
        route.destinationID = route.restingSurfaceID = spot.surfaceID;
        return route;
    };

    if (kind == "pop")
        return popEntrance();
    if (kind == "nap") {
        TarnelRoute route;
        TarnelSegment nap = tarnelInPlace(TarnelAction::nap, spot.point, random.closed(15, 30), facing);
        nap.skipIntro = true;
        route.segments.push_back(nap);
        route.destinationID = route.restingSurfaceID = spot.surfaceID;
        return route;
    }
    if (kind == "slide") {
        if (grid.rows.empty())
            return popEntrance();
        const double top = grid.rows.front();
        std::vector<double> columns = grid.columns;
        // Shuffling a copy tries the columns in random order and leaves the grid as it was.
        random.shuffle(columns);
        // The right and bottom edges count as outside, so a point lying on them is free.
        auto insideObstacle = [&](QPointF p) {
            return std::any_of(grid.obstacles.begin(), grid.obstacles.end(), [&](const QRectF& o) {
                return p.x() >= o.left() && p.x() < o.right() && p.y() >= o.top() && p.y() < o.bottom();
            });
        };
        for (double x : columns) {
            if (insideObstacle({ x, top }) || grid.rows.size() < 2)
                continue;
            std::optional<double> landing;
            // Rows are tried from the last one up, so the longest clear drop wins. Row 0 is the
            // starting row, so the search stops at 1.
            for (size_t r = grid.rows.size() - 1; r >= 1; --r) {
                if (isClearStep(grid, { x, top }, { x, grid.rows[r] })) {
                    landing = grid.rows[r];
                    break;
                }
            }
            if (!landing)
                continue;
            TarnelRoute route;
            route.segments.push_back(tarnelInPlace(TarnelAction::pop, { x, top }, 0.5, facing));
            TarnelSegment slide;
            slide.action = TarnelAction::slide;
            slide.from = { x, top };
            slide.to = { x, *landing };
            // A drop of 250 lasts 250 / 125 + 1.8 = 3.8.
            slide.duration = (*landing - top) / 125 + 1.8;
            slide.facesLeft = facing;
            route.segments.push_back(slide);
            return route;
        }
        return popEntrance();
    }
    // Walking in from the nearer end of the columns.
    if (grid.columns.empty())
        return std::nullopt;
    const double first = grid.columns.front(), last = grid.columns.back();
    // With columns from 6 to 794 and a spot at 300 the distances are 294 and 494, so the walk
    // starts at 6. A tie goes to the last column.
    const double edge = spot.point.x() - first < last - spot.point.x() ? first : last;
    const QPointF start(edge, spot.point.y());
    if (!isLanePoint(grid, start))
        return singlePop();
    // The walk needs a clear straight step, unless the spot is less than 1 from the edge column.
    if (isClearStep(grid, start, spot.point) || std::abs(edge - spot.point.x()) < 1)
        return planTravel(surfaces, viewport, start, spot.surfaceID, spot.point, std::nullopt, random);
    return singlePop();
}

// The first look comes after 1.5 to 3.0, and there is none at all unless more than 3.0 remains
// after it.
std::vector<TarnelParkLook::Beat> parkBeats(double duration, TarnelRandom& random)
{
    using Event = TarnelParkLook::Event;
    std::vector<TarnelParkLook::Beat> beats;
    double t = random.closed(1.5, 3.0);
    if (duration <= t + 3.0)
        return beats;
    std::vector<Event> deck;
    do {
        // Dealing from a shuffled deck shows each of the four looks once before any repeats. A
        // blink, three times in ten, uses no card.
        if (deck.empty()) {
            deck = { Event::glanceUp, Event::glanceDown, Event::lookAround, Event::scan };
            random.shuffle(deck);
        }
        Event event = Event::blink;
        if (!(random.uniform(0, 1) < 0.3)) {
            event = deck.front();
            deck.erase(deck.begin());
        }
        beats.push_back({ t, event });
        const double length = event == Event::scan ? 3.2 : event == Event::blink ? 0.25 : random.closed(1.6, 2.1);
        // The next look waits for this one to end plus a pause of 3 to 8: a scan at 2.0 puts it
        // between 8.2 and 13.2.
        t += length + random.closed(3, 8);
    } while (t + 3.0 < duration);
    return beats;
}

// Compares by position and by bounds alone, so a changed id or attention goes unnoticed, while
// swapping two surfaces with different bounds counts as a new layout. An edge moved by 0.9 is the
// same, by 1.0 it is not.
bool sameLayout(const std::vector<TarnelSurface>& old, const std::vector<TarnelSurface>& fresh)
{
    if (old.size() != fresh.size())
        return false;
    for (size_t i = 0; i < old.size(); ++i) {
        const QRectF& a = old[i].bounds;
        const QRectF& b = fresh[i].bounds;
        if (std::abs(a.left() - b.left()) >= 1.0 || std::abs(a.top() - b.top()) >= 1.0
            || std::abs(a.right() - b.right()) >= 1.0 || std::abs(a.bottom() - b.bottom()) >= 1.0)
            return false;
    }
    return true;
}

} // namespace tarnel::TarnelPlanner
