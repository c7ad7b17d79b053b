/*
 * Checks the route planner through travel, visits, urgent repairs, entrances and parked beats by
 * looking at the segments each plan returns. A test builds cards, passes them to a planner call
 * with a TarnelRandom shared by its calls, and then compares endpoints, actions and durations.
 * expectConnected rebuilds the lane grid from the same cards, so a route is judged by TarnelLanes
 * and not by the planner itself. Where the outcome is random, the plan is repeated many times and
 * the test checks the share of outcomes or limits that must hold on each run.
 */
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelPlanner.h"
#include "ui/mascot/TarnelRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnel {
namespace {

using namespace TarnelPlanner;

TarnelSurface card(const char* id, double x, double y, double w, double h, double attention = 0.4)
{
    TarnelSurface s;
    s.id = id;
    s.bounds = QRectF(x, y, w, h);
    s.attention = attention;
    return s;
}

// Three columns by two rows, with ids in reading order. The cards step by 280 and 180 but measure
// 260 by 150, which leaves gutters 20 wide and 30 high. Card "5" covers x 580 to 840 and y 200 to
// 350.
std::vector<TarnelSurface> gridOfSix()
{
    std::vector<TarnelSurface> cards;
    for (int i = 0; i < 6; ++i)
        cards.push_back(card(std::to_string(i).c_str(), 20 + (i % 3) * 280, 20 + (i / 3) * 180, 260, 150));
    return cards;
}
const QSizeF GridView(880, 420);

// Every segment starts where the previous one ended, and moves run over clear steps.
void expectConnected(const std::vector<TarnelSurface>& surfaces, QSizeF view, const TarnelRoute& route)
{
    const TarnelLaneGrid grid = TarnelLanes::laneGrid(surfaces, view);
    for (size_t i = 0; i < route.segments.size(); ++i) {
        const auto& s = route.segments[i];
        if (i > 0) {
            EXPECT_EQ(route.segments[i - 1].to, s.from) << i;
        }
        // A segment that stays in place has no step to test, and a fall is exempt because it need
        // not follow the lanes.
        if (s.from != s.to && s.action != TarnelAction::fall) {
            EXPECT_TRUE(TarnelLanes::isClearStep(grid, s.from, s.to)) << i;
        }
    }
}

TEST(TarnelPlanner, TravelSegmentRule)
{
    const std::vector<TarnelSurface> surfaces { card("0", 100, 100, 300, 150) };
    std::vector<TarnelSegment> segments;
    // In order: a walk of 10, a step too short to keep, a short walk, 100 points down and the same
    // 100 back up, since y grows downward.
    const std::vector<QPointF> path { { 0, 0 }, { 10, 0 }, { 10.05, 0 }, { 14.05, 0 }, { 14.05, 100 }, { 14.05, 0 } };
    // The durations below show 40, 50 and 125 to be the walking, climbing and sliding speeds in
    // points per second.
    const QPointF end = appendTravel(segments, path, { 0, 0 }, 40, 50, 125, surfaces, 900, std::nullopt);
    EXPECT_EQ(end, QPointF(14.05, 0));
    ASSERT_EQ(segments.size(), 4u); // the 0.05-point step is dropped
    EXPECT_EQ(segments[0].action, TarnelAction::walk);
    EXPECT_DOUBLE_EQ(segments[0].duration, 0.25);
    EXPECT_FALSE(segments[0].facesLeft);
    EXPECT_EQ(segments[1].from, QPointF(10, 0)); // starts from the last point kept
    // The 4.05 points would take about 0.1 s at speed 40, so 0.2 is the shortest duration a walk
    // gets.
    EXPECT_DOUBLE_EQ(segments[1].duration, 0.2);
    EXPECT_EQ(segments[2].action, TarnelAction::slide);
    // A slide adds a fixed 1.8 s to its travel time, 2.6 s here, while the climb over the same
    // distance is plain 100 / 50.
    EXPECT_DOUBLE_EQ(segments[2].duration, 100 / 125.0 + 1.8);
    EXPECT_EQ(segments[3].action, TarnelAction::climb);
    EXPECT_DOUBLE_EQ(segments[3].duration, 2);
    EXPECT_EQ(segments[3].facesLeft, false); // no card beside: the middle lies to the right

    // Along a card's right column the mascot faces the card.
    segments.clear();
    // The column at x 406 runs 6 points outside the card's right edge at 400, and y 256 lies 6
    // below its bottom at 250.
    appendTravel(segments, { { 406, 256 }, { 406, 150 } }, { 406, 256 }, 40, 50, 125, surfaces, 900, std::nullopt);
    EXPECT_EQ(segments[0].facesLeft, true);
}

TEST(TarnelPlanner, PlanTravelAndSameLayout)
{
    TarnelRandom random(1);
    const auto surfaces = gridOfSix();
    // The start is 4 points below the lane at y 176, which runs 6 under the top row. The target is
    // the lane point under the middle of card "5".
    const auto route = planTravel(surfaces, GridView, { 100, 180 }, "5", { 710, 356 }, std::nullopt, random);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->segments.front().from, QPointF(100, 176)); // snapped onto the lanes
    EXPECT_EQ(route->segments.back().to, QPointF(710, 356));
    EXPECT_EQ(route->destinationID, "5");
    EXPECT_EQ(route->restingSurfaceID, "5");
    expectConnected(surfaces, GridView, *route);
    for (const auto& s : route->segments)
        if (s.action == TarnelAction::walk) {
            EXPECT_GE(std::hypot(s.to.x() - s.from.x(), 0) / s.duration, 34 - 1e-9);
        }
    // Starting at the target still yields a route, only one without segments, which differs from
    // getting no route.
    const auto still = planTravel(surfaces, GridView, { 100, 176 }, "0", { 100, 176 }, Pace { 40, 46 }, random);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->segments.empty());

    auto moved = surfaces;
    moved[2].bounds.adjust(0, 0, 0.99, 0);
    EXPECT_TRUE(sameLayout(surfaces, moved));
    // The two adjustments add up, so the card is now a full point wider than the original, and
    // that is where layouts stop counting as the same.
    moved[2].bounds.adjust(0, 0, 0.01, 0);
    EXPECT_FALSE(sameLayout(surfaces, moved));
    EXPECT_FALSE(sameLayout(surfaces, { surfaces[0] }));
    EXPECT_TRUE(sameLayout({}, {}));
}

TEST(TarnelPlanner, VisitsWalkThenWork)
{
    TarnelRandom random(11);
    const auto surfaces = gridOfSix();
    std::set<std::string> destinations;
    int repairs = 0, inspects = 0;
    for (int i = 0; i < 200; ++i) {
        const TarnelRoute route = planVisit(surfaces, { 100, 176 }, std::nullopt, std::nullopt, GridView, std::nullopt, random);
        ASSERT_FALSE(route.segments.empty());
        ASSERT_TRUE(route.destinationID);
        destinations.insert(*route.destinationID);
        EXPECT_EQ(route.restingSurfaceID, route.destinationID);
        expectConnected(surfaces, GridView, route);
        const auto& last = route.segments.back();
        // A visit ending in idle counts as a repair. The sum check after the loop makes sure that
        // no visit ends in anything but idle or inspect.
        repairs += last.action == TarnelAction::idle;
        inspects += last.action == TarnelAction::inspect;
        // The lane code is asked separately which card the end point belongs to, so the planner's
        // stated id cannot simply confirm itself.
        EXPECT_EQ(TarnelLanes::restingSurface(surfaces, GridView, last.to), route.restingSurfaceID);
    }
    EXPECT_EQ(destinations.size(), 6u);
    // The tolerance accepts 14 to 46 repairs in 200 visits.
    EXPECT_NEAR(repairs / 200.0, 0.15, 0.08);
    EXPECT_EQ(repairs + inspects, 200);

    // A target still noticeable wins; attention 10 makes repairs likely.
    auto hot = surfaces;
    hot[4].attention = 10;
    repairs = 0;
    for (int i = 0; i < 200; ++i) {
        const TarnelRoute route = planVisit(hot, { 100, 176 }, std::nullopt, std::string("4"), GridView, std::nullopt, random);
        EXPECT_EQ(route.destinationID, "4");
        repairs += route.segments.back().action == TarnelAction::idle;
    }
    EXPECT_NEAR(repairs / 200.0, 0.65, 0.1);

    // Nothing noticeable: the empty route.
    EXPECT_EQ(planVisit({ card("0", 0, 0, 100, 50) }, { 0, 0 }, std::nullopt, std::nullopt, GridView, std::nullopt, random),
        TarnelRoute {});
}

TEST(TarnelPlanner, UrgentWalksUpTo320PointsElseDives)
{
    TarnelRandom random(5);
    struct Case {
        double secondCardX;
        bool walks;
    };
    // The left spot is 44 points in from a card's left edge: 144 on the first card and 464 on one
    // at 420, exactly 320 apart. Another half point makes it 320.5 and turns the walk into a dive.
    for (const Case& c : { Case { 420, true }, Case { 420.5, false } }) {
        // The mascot stands at the first card's left spot; the target's nearest spot lies along the lane.
        const std::vector<TarnelSurface> surfaces { card("0", 100, 100, 200, 150), card("1", c.secondCardX, 100, 200, 150, 12) };
        const auto route = planUrgent(surfaces, "1", { 900, 700 }, { 144, 256 }, random);
        ASSERT_TRUE(route);
        EXPECT_EQ(route->segments.front().action, TarnelAction::alarm);
        EXPECT_EQ(route->segments.front().facesLeft, false);
        EXPECT_EQ(route->segments.back().action, TarnelAction::repair);
        EXPECT_EQ(route->destinationID, "1");
        const bool walked = route->segments[1].action == TarnelAction::walk;
        EXPECT_EQ(walked, c.walks) << c.secondCardX;
        if (walked) {
            EXPECT_DOUBLE_EQ(route->segments[1].duration, 320 / 72.0);
        } else {
            ASSERT_EQ(route->segments.size(), 4u);
            EXPECT_EQ(route->segments[1].action, TarnelAction::dive);
            EXPECT_EQ(route->segments[2].action, TarnelAction::pop);
        }
        // Solves the repair's duration for its stroke count. A wrench takes 1.35 s plus 1.1 per
        // stroke and a hammer 1.8 s plus 1.2 per stroke, so three wrench strokes last 4.65 s and
        // five hammer strokes 7.8 s. The result must be a whole number from 3 to 5.
        const double strokes = route->segments.back().tool == TarnelTool::wrench
            ? (route->segments.back().duration - 1.35) / 1.1
            : (route->segments.back().duration - 1.8) / 1.2;
        EXPECT_NEAR(strokes, std::round(strokes), 1e-9);
        EXPECT_GE(strokes, 3 - 1e-9);
        EXPECT_LE(strokes, 5 + 1e-9);
    }
    // Not noticeable: nothing.
    EXPECT_FALSE(planUrgent({ card("0", 100, 100, 100, 50) }, "0", { 900, 700 }, { 0, 0 }, random));
}

TEST(TarnelPlanner, EntranceKinds)
{
    TarnelRandom random(9);
    const auto surfaces = gridOfSix();
    std::set<TarnelAction> firsts;
    for (int i = 0; i < 300; ++i) {
        const auto route = planEntry(surfaces, GridView, false, random);
        ASSERT_TRUE(route);
        ASSERT_FALSE(route->segments.empty());
        firsts.insert(route->segments.front().action);
        EXPECT_NE(route->segments.front().action, TarnelAction::nap);
        expectConnected(surfaces, GridView, *route);
    }
    EXPECT_TRUE(firsts.contains(TarnelAction::pop));
    EXPECT_TRUE(firsts.contains(TarnelAction::walk));
    bool napped = false;
    // Even when allowed, a nap is just one possible entrance, so plans are drawn until the first
    // nap turns up.
    for (int i = 0; i < 200 && !napped; ++i) {
        const auto route = planEntry(surfaces, GridView, true, random);
        napped = route && route->segments.front().action == TarnelAction::nap;
        if (napped) {
            EXPECT_TRUE(route->segments.front().skipIntro);
            EXPECT_GE(route->segments.front().duration, 15);
            EXPECT_LE(route->segments.front().duration, 30);
        }
    }
    EXPECT_TRUE(napped);
    // A single row: a slide falls back to the pop entrance, so every entrance ends on a spot.
    const std::vector<TarnelSurface> one { card("0", 100, 100, 300, 150) };
    for (int i = 0; i < 100; ++i) {
        const auto route = planEntry(one, { 900, 700 }, false, random);
        ASSERT_TRUE(route);
        EXPECT_NE(route->segments.back().action, TarnelAction::slide);
    }
    EXPECT_FALSE(planEntry({}, { 900, 700 }, true, random));
}

TEST(TarnelPlanner, ParkBeats)
{
    TarnelRandom random(13);
    for (int i = 0; i < 200; ++i) {
        // A beat starts at 1.5 or later and its start plus 3 must fall before the end. With 4.5
        // the earliest beat would reach exactly 4.5, so none fits.
        EXPECT_TRUE(parkBeats(4.5, random).empty());
        EXPECT_FALSE(parkBeats(6.01, random).empty());
        // The first beat must start before 3.5, and a second could start no earlier than 1.5 +
        // 3.25 = 4.75, so there is room for one.
        EXPECT_EQ(parkBeats(6.5, random).size(), 1u);
        const auto beats = parkBeats(26, random);
        std::vector<TarnelParkLook::Event> deck;
        for (size_t b = 0; b < beats.size(); ++b) {
            EXPECT_GE(beats[b].time, 1.5);
            EXPECT_LT(beats[b].time + 3.0, 26);
            if (b > 0) {
                EXPECT_GE(beats[b].time - beats[b - 1].time, 3.25 - 1e-9);
            }
            // Blinks stay outside the deck and may repeat freely between looks.
            if (beats[b].event != TarnelParkLook::Event::blink) {
                // No look repeats before the deck of four is used up.
                EXPECT_EQ(std::count(deck.begin(), deck.end(), beats[b].event), 0);
                deck.push_back(beats[b].event);
                // Emptying the deck after four looks lets the next one open with the look that
                // closed the last.
                if (deck.size() == 4)
                    deck.clear();
            }
        }
    }
}

} // namespace
} // namespace tarnel
