#include "ui/mascot/TarnelLanes.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace TarnelLanes;

TarnelSurface card(const char* id, double x, double y, double w, double h)
{
    TarnelSurface s;
    s.id = id;
    s.bounds = QRectF(x, y, w, h);
    return s;
}

// The three layouts the mascot meets: one card; two where the upper card's lane runs into the
// lower card; a grid of six.
struct Layout {
    const char* name;
    std::vector<TarnelSurface> surfaces;
    QSizeF viewport;
};

Layout oneCard() { return { "one card", { card("0", 100, 100, 300, 150) }, { 900, 700 } }; }
Layout blockedRow()
{
    return { "blocked row", { card("0", 40, 100, 300, 150), card("1", 400, 200, 300, 150) }, { 900, 700 } };
}
Layout gridOfSix()
{
    std::vector<TarnelSurface> cards;
    for (int i = 0; i < 6; ++i)
        cards.push_back(card(std::to_string(i).c_str(), 20 + (i % 3) * 280, 20 + (i / 3) * 180, 260, 150));
    return { "grid of six", cards, { 880, 420 } };
}

TEST(TarnelLanes, GridLinesOfTheThreeLayouts)
{
    struct Case {
        Layout layout;
        std::vector<double> columns, rows;
    };
    const Case cases[] = {
        { oneCard(), { 94, 406 }, { 256 } },
        { blockedRow(), { 34, 346, 394, 706 }, { 256, 356 } },
        { gridOfSix(), { 14, 286, 294, 566, 574, 846 }, { 176, 356 } },
    };
    for (const Case& c : cases) {
        const TarnelLaneGrid grid = laneGrid(c.layout.surfaces, c.layout.viewport);
        EXPECT_EQ(grid.columns, c.columns) << c.layout.name;
        EXPECT_EQ(grid.rows, c.rows) << c.layout.name;
        EXPECT_EQ(grid.obstacles.size(), c.layout.surfaces.size()) << c.layout.name;
    }
}

TEST(TarnelLanes, LinesOutsideTheMarginsAndMerging)
{
    // Columns nearer than 6 points to a side and lanes above 76 or below h − 8 are dropped.
    const TarnelLaneGrid edge = laneGrid({ card("0", 5, 10, 200, 50), card("1", 300, 100, 596, 587) }, { 900, 700 });
    EXPECT_EQ(edge.columns, (std::vector<double> { 211, 294 }));
    EXPECT_TRUE(edge.rows.empty());
    // Bottom edges 0.05 apart give one row, 0.15 apart two.
    EXPECT_EQ(laneGrid({ card("0", 20, 100, 200, 150), card("1", 300, 100, 200, 150.05) }, { 900, 700 }).rows.size(), 1u);
    EXPECT_EQ(laneGrid({ card("0", 20, 100, 200, 150), card("1", 300, 100, 200, 150.15) }, { 900, 700 }).rows.size(), 2u);
}

TEST(TarnelLanes, NoticeableSurfaces)
{
    const QSizeF view(900, 700);
    struct Case {
        QRectF bounds;
        bool noticeable;
    };
    const Case cases[] = {
        { QRectF(10, 100, 150, 96), true },
        { QRectF(10, 100, 149.9, 96), false },
        { QRectF(10, 100, 150, 95.9), false },
        { QRectF(10, 590, 150, 96), true },    // lane exactly at h − 8
        { QRectF(10, 590.1, 150, 96), false }, // lane at h − 7.9
        { QRectF(-1, 100, 200, 120), false },
        { QRectF(700, 100, 201, 120), false },
    };
    for (const Case& c : cases) {
        TarnelSurface s;
        s.bounds = c.bounds;
        EXPECT_EQ(noticeableSurfaces({ s }, view).size(), c.noticeable ? 1u : 0u) << c.bounds.x() << " " << c.bounds.y();
    }
    // A card that leaves the stage still blocks and adds lines.
    EXPECT_EQ(laneGrid({ card("0", -1, 100, 200, 120) }, view).obstacles.size(), 1u);
}

TEST(TarnelLanes, LanePointsAndClearSteps)
{
    const Layout two = blockedRow();
    const TarnelLaneGrid grid = laneGrid(two.surfaces, two.viewport);
    struct Point {
        QPointF p;
        bool lane;
    };
    const Point points[] = {
        { { 100, 256 }, true },   // on the upper card's lane
        { { 34, 300 }, true },    // on a column
        { { 34, 200 }, false },   // above the first row
        { { 100, 256.09 }, true },
        { { 100, 256.2 }, false },
        { { 394, 356 }, true },
        { { 500, 256 }, false },  // inside the lower card
        { { 400, 256 }, false },  // its minimum edge belongs to it
        { { 200, 300 }, false },  // between lines
        { { 20, 256 }, false },   // outside the grid's extent
    };
    for (const Point& p : points)
        EXPECT_EQ(isLanePoint(grid, p.p), p.lane) << p.p.x() << "," << p.p.y();

    EXPECT_TRUE(isClearStep(grid, { 34, 256 }, { 346, 256 }));
    EXPECT_FALSE(isClearStep(grid, { 394, 256 }, { 706, 256 })); // across the lower card
    EXPECT_TRUE(isClearStep(grid, { 394, 256 }, { 394, 356 }));
    EXPECT_FALSE(isClearStep(grid, { 346, 256 }, { 394, 356 })); // diagonal
    // An obstacle's minimum edges belong to it, its maximum edges do not.
    const TarnelLaneGrid hand { { QRectF(0, 0, 10, 10) }, { 0, 10 }, { 0, 20 } };
    EXPECT_FALSE(isLanePoint(hand, { 0, 5 }));
    EXPECT_TRUE(isLanePoint(hand, { 10, 5 }));
}

TEST(TarnelLanes, Snapping)
{
    const Layout six = gridOfSix();
    const TarnelLaneGrid grid = laneGrid(six.surfaces, six.viewport);
    EXPECT_EQ(snapToLanes(grid, { 150, 180 }), QPointF(150, 176));
    EXPECT_EQ(snapToLanes(grid, { 290, 260 }), QPointF(286, 260));
    EXPECT_EQ(snapToLanes(grid, { 5, 5 }), QPointF(14, 176));
    EXPECT_FALSE(snapToLanes(TarnelLaneGrid {}, { 10, 10 }));
}

TEST(TarnelLanes, LanePaths)
{
    const Layout one = oneCard();
    const TarnelLaneGrid g1 = laneGrid(one.surfaces, one.viewport);
    EXPECT_EQ(lanePath(g1, { 150, 256 }, { 150, 256 }), (std::vector<QPointF> { { 150, 256 } }));
    EXPECT_EQ(lanePath(g1, { 150, 256 }, { 350, 256 }), (std::vector<QPointF> { { 150, 256 }, { 350, 256 } }));
    EXPECT_FALSE(lanePath(g1, { 150, 256.5 }, { 350, 256 }));
    // Up the left column: the column ends at the single row, so the path is the row only.
    EXPECT_EQ(lanePath(g1, { 94, 256 }, { 406, 256 })->size(), 2u);

    // The upper lane runs into the lower card: the way goes down a column and along the lower lane.
    const Layout two = blockedRow();
    const TarnelLaneGrid g2 = laneGrid(two.surfaces, two.viewport);
    const auto around = lanePath(g2, { 100, 256 }, { 706, 256 });
    ASSERT_TRUE(around);
    EXPECT_EQ(around->front(), QPointF(100, 256));
    EXPECT_EQ(around->back(), QPointF(706, 256));
    EXPECT_DOUBLE_EQ(pathLength(*around), 294 + 100 + 312 + 100);
    for (size_t i = 1; i < around->size(); ++i)
        EXPECT_TRUE(isClearStep(g2, (*around)[i - 1], (*around)[i]));

    // In the grid, from the top-left card's lane to the bottom-right card's lane.
    const Layout six = gridOfSix();
    const TarnelLaneGrid g6 = laneGrid(six.surfaces, six.viewport);
    const auto across = lanePath(g6, { 100, 176 }, { 700, 356 });
    ASSERT_TRUE(across);
    EXPECT_DOUBLE_EQ(pathLength(*across), 600 + 180);
    for (size_t i = 1; i < across->size(); ++i)
        EXPECT_TRUE(isClearStep(g6, (*across)[i - 1], (*across)[i]));
}

TEST(TarnelLanes, SpotsOfTheLayouts)
{
    const Layout six = gridOfSix();
    const auto spots = standingSpots(six.surfaces, six.viewport);
    // Three spots under each of the six cards (left, middle, right).
    ASSERT_EQ(spots.size(), 18u);
    EXPECT_EQ(spots[0], (TarnelSpot { "0", { 64, 176 } }));
    EXPECT_EQ(spots[1], (TarnelSpot { "0", { 150, 176 } }));
    EXPECT_EQ(spots[2], (TarnelSpot { "0", { 236, 176 } }));
    const auto nearest = standingSpots(six.surfaces, six.viewport, QPointF(700, 350));
    EXPECT_EQ(nearest.front(), (TarnelSpot { "5", { 710, 356 } }));
    // The start spot: the lowest lane, nearest a side.
    EXPECT_EQ(startSpot(six.surfaces, six.viewport), (TarnelSpot { "3", { 64, 356 } }));

    // The blocked row: three spots under each card.
    const Layout two = blockedRow();
    EXPECT_EQ(standingSpots(two.surfaces, two.viewport).size(), 6u);

    // A card 88 points wide has exactly one spot; an occupied area splits a lane.
    EXPECT_EQ(laneSpots(card("0", 100, 100, 88, 150), { 900, 700 }), (std::vector<QPointF> { { 144, 256 } }));
    TarnelSurface wide = card("0", 100, 100, 400, 150);
    wide.occupied = { QRectF(280, 200, 40, 80) };
    EXPECT_EQ(laneSpots(wide, { 900, 700 }), (std::vector<QPointF> { { 144, 256 }, { 237, 256 }, { 363, 256 }, { 456, 256 } }));
}

// What the views show is kept clear of, except on a lane that has no place clear of it.
TEST(TarnelLanes, AreasKeptClear)
{
    const QRectF beside(50, 200, 100, 40), across(50, 200, 280, 40), above(50, 110, 100, 30), below(410, 300, 100, 40);
    struct Case {
        const char* name;
        std::vector<TarnelSurface> surfaces;
        std::vector<QRectF> areas, kept;
    };
    const Case cases[] = {
        { "a place left beside a figure", blockedRow().surfaces, { beside, below }, { beside, below } },
        { "a lane full of figures yields those in its way", blockedRow().surfaces, { across, above, below }, { above, below } },
        { "a lane with no place in any case", { card("0", 0, 100, 300, 150) }, { across }, { across } },
        { "nothing shown", blockedRow().surfaces, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF view(900, 700);
        EXPECT_EQ(keptClear(c.surfaces, view, c.areas), c.kept);
        // Every card that has a place on its lane has one with what is kept clear, and none of
        // its spots covers a kept area.
        auto surfaces = c.surfaces;
        for (auto& s : surfaces)
            s.occupied = c.kept;
        const auto spots = standingSpots(surfaces, view);
        for (const auto& s : noticeableSurfaces(c.surfaces, view)) {
            const bool has = std::any_of(spots.begin(), spots.end(), [&](const TarnelSpot& spot) { return spot.surfaceID == s.id; });
            EXPECT_EQ(has, !standingSpots({ s }, view).empty()) << s.id;
        }
        for (const auto& spot : spots)
            for (const QRectF& area : c.kept)
                EXPECT_FALSE(spriteBox(spot.point).intersects(area.adjusted(-4, -4, 4, 4))) << spot.point.x();
    }
}

TEST(TarnelLanes, StartSpotTreatsNearLanesAsOne)
{
    const auto spot = startSpot({ card("0", 300, 100, 200, 194.05), card("1", 20, 100, 200, 194) }, { 900, 700 });
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->surfaceID, "1"); // lanes 300.05 and 300: the spot nearer the left edge wins
}

TEST(TarnelLanes, RestingAndLanding)
{
    const Layout two = blockedRow();
    EXPECT_EQ(restingSurface(two.surfaces, two.viewport, { 100, 256 }), "0");
    EXPECT_EQ(restingSurface(two.surfaces, two.viewport, { 500, 356 }), "1");
    EXPECT_FALSE(restingSurface(two.surfaces, two.viewport, { 34, 300 }));  // on a column between lanes
    EXPECT_FALSE(restingSurface(two.surfaces, two.viewport, { 36, 256 }));  // the sprite box would leave the stage
    struct Drop {
        QPointF at;
        QPointF lands;
    };
    const Drop drops[] = {
        { { 200, 150 }, { 200, 256 } }, // above the upper lane
        { { 200, 300 }, { 200, 356 } }, // between lanes: the lower
        { { 200, 257 }, { 200, 256 } }, // 1 point below a lane: that lane
        { { 200, 600 }, { 200, 356 } }, // below every lane: the lowest
        { { 10, 600 }, { 34, 356 } },   // x clamped to the columns
    };
    for (const Drop& d : drops)
        EXPECT_EQ(landingPoint(two.surfaces, two.viewport, d.at), d.lands) << d.at.x() << "," << d.at.y();
    EXPECT_FALSE(landingPoint({}, { 900, 700 }, { 10, 10 }));
}

TEST(TarnelLanes, RouteStillFitsIgnoresPlayedSegments)
{
    const Layout one = oneCard();
    TarnelSegment walk;
    walk.action = TarnelAction::walk;
    walk.from = { 150, 256 };
    walk.to = { 350, 256 };
    walk.duration = 5;
    const TarnelSegment inspect = tarnelInPlace(TarnelAction::inspect, { 350, 256 }, 1.67, false);
    EXPECT_TRUE(routeStillFits(one.surfaces, one.viewport, { walk, inspect }, 0));
    // A card moved into the walk: it no longer fits, unless the walk is over.
    auto moved = one.surfaces;
    moved.push_back(card("1", 240, 200, 40, 100));
    EXPECT_FALSE(routeStillFits(moved, one.viewport, { walk, inspect }, 1));
    EXPECT_TRUE(routeStillFits(moved, one.viewport, { walk, inspect }, 5));
    // The card grew so the inspect no longer stands on its lane.
    auto grown = one.surfaces;
    grown[0].bounds.setHeight(170);
    EXPECT_FALSE(routeStillFits(grown, one.viewport, { walk, inspect }, 5));
    EXPECT_TRUE(routeStillFits(grown, one.viewport, {}, 0));
}

TEST(TarnelSegment, StateAlongAWalk)
{
    TarnelSegment walk;
    walk.action = TarnelAction::walk;
    walk.from = { 0, 100 };
    walk.to = { 100, 100 };
    walk.duration = 2;
    struct Case {
        double t;
        QPointF at;
    };
    for (const Case& c : { Case { 0.5, { 25, 100 } }, Case { 3, { 100, 100 } }, Case { -1, { 0, 100 } } }) {
        const auto state = walk.state(c.t);
        EXPECT_EQ(state.point, c.at) << c.t;
        EXPECT_FALSE(state.facesLeft);
    }
    walk.to = { -100, 100 };
    EXPECT_TRUE(walk.state(0).facesLeft);
    walk.duration = 0;
    EXPECT_EQ(walk.state(0.005).point, QPointF(-50, 100)); // a duration under 0.01 counts as 0.01
}

TEST(TarnelAction, RawValues)
{
    EXPECT_EQ(tarnelActionFromText("walk"), TarnelAction::walk);
    EXPECT_EQ(tarnelActionFromText("fall"), TarnelAction::fall);
    for (const char* text : { "Walk", "walk ", "", "walks" })
        EXPECT_FALSE(tarnelActionFromText(text)) << text;
    for (TarnelAction action : AllTarnelActions)
        EXPECT_EQ(tarnelActionFromText(rawValue(action)), action);
}

} // namespace
} // namespace tarnel
