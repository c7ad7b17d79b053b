/*
 * Checks how TarnelTimeline::plan turns mascot segments into a timed plan: frame keys with their
 * start times, feet positions, facings and stride scales. The fixture writes a full rig to a
 * temporary directory, and some tests build a smaller one to see what happens when clips are
 * missing. Most expected numbers follow from the walk cycle distance of 40 points and the frame
 * counts in fullTestClips, so a change to either shifts them. The last test covers parkTrack,
 * which makes a frame track from timed looks instead of segments.
 */
#include "ui/mascot/TarnelTestRig.h"
#include "ui/mascot/TarnelTimeline.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace TarnelTimeline;

// Makes a segment that travels between two points; fields not set here keep their defaults.
// Segments that stay in one spot come from tarnelInPlace instead.
TarnelSegment move(TarnelAction action, QPointF from, QPointF to, double duration)
{
    TarnelSegment s;
    s.action = action;
    s.from = from;
    s.to = to;
    s.duration = duration;
    return s;
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = test::makeTestRig(dir, test::fullTestClips(), 40, 30);
        ASSERT_TRUE(rig);
    }
    // Counts keys, not distinct frames: a clip played forwards and then backwards adds its frames
    // for both passes.
    int count(const Plan& plan, const std::string& clip) const
    {
        return static_cast<int>(std::count_if(plan.track.keys.begin(), plan.track.keys.end(),
            [&](const auto& key) { return key.clip == clip; }));
    }
    // Equal neighbours pass, since two keys may share a start time; only a step back in time
    // fails. The streamed index tells which pair broke the order.
    static void expectNonDecreasing(const Plan& plan)
    {
        for (size_t i = 1; i < plan.track.times.size(); ++i)
            EXPECT_LE(plan.track.times[i - 1], plan.track.times[i]) << i;
        for (size_t i = 1; i < plan.positions.size(); ++i)
            EXPECT_LE(plan.positions[i - 1].first, plan.positions[i].first) << i;
    }
    // Declared before the rig because members are destroyed in reverse order: the rig goes first,
    // and only then is the directory removed.
    QTemporaryDir dir;
    std::unique_ptr<TarnelRigClips> rig;
};

TEST_F(TimelineTest, LongWalkShowsWholeCycles)
{
    // Each ramp lasts 0.833 s and covers 20 points at an average of 24 points per second. That
    // leaves 160 points at full speed, exactly four cycles of 40, so the stride needs no
    // stretching.
    const Plan plan = TarnelTimeline::plan({ move(TarnelAction::walk, { 0, 100 }, { 200, 100 }, 5) }, std::nullopt, *rig);
    EXPECT_DOUBLE_EQ(plan.duration, 5);
    EXPECT_EQ(count(plan, "walk"), 32); // four cycles of eight frames
    // Keys 0 to 2 are the walkIn frames, so the cycle starts at key 3.
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(plan.track.keys[static_cast<size_t>(3 + j)], (TarnelFrameTrack::Key { "walk", j % 8 }));
    ASSERT_EQ(plan.strideScales.size(), 1u);
    EXPECT_NEAR(plan.strideScales[0], 1, 1e-9);
    EXPECT_EQ(count(plan, "walkIn"), 6); // forwards while speeding up, backwards while slowing down
    // The ramp is 5 × 0.2 / 1.2 s and the full speed 48 points per second.
    EXPECT_NEAR(plan.track.times[3], 5 * 0.2 / 1.2, 1e-6);
    EXPECT_NEAR(plan.at(2.5).feet.x(), 100, 1e-6);
    // A tenth of a second in the middle of the walk runs at full speed: 0.1 × 48 = 4.8 points.
    EXPECT_NEAR(plan.at(2.6).feet.x() - plan.at(2.5).feet.x(), 4.8, 1e-6);
    EXPECT_EQ(plan.positions.back(), (std::pair { 5.0, QPointF(200, 100) }));
    expectNonDecreasing(plan);
}

TEST_F(TimelineTest, ContinuingWalkStartsAtItsPhase)
{
    // A phase in place of nullopt means the mascot is already walking, so no speeding-up frames
    // come first and walkIn appears for the slow-down alone: 3 keys, not 6.
    const Plan plan = TarnelTimeline::plan({ move(TarnelAction::walk, { 0, 100 }, { 200, 100 }, 5) }, 0.25, *rig);
    ASSERT_FALSE(plan.track.keys.empty());
    EXPECT_EQ(plan.track.keys.front(), (TarnelFrameTrack::Key { "walk", 2 })); // nearest(0.25 × 8)
    EXPECT_DOUBLE_EQ(plan.track.times.front(), 0);
    // The cycle frames end just before a whole cycle, then the slow-down plays.
    const auto lastWalk = std::find_if(plan.track.keys.rbegin(), plan.track.keys.rend(),
        [](const auto& key) { return key.clip == "walk"; });
    EXPECT_EQ(lastWalk->index, 7);
    EXPECT_EQ(count(plan, "walkIn"), 3);
}

TEST_F(TimelineTest, ShortStepAndMissingIntro)
{
    // 20 points leave no room for a cycle at full speed, so the step is made of walkIn alone:
    // frames 0, 1, 2, 1, 0.
    const Plan step = TarnelTimeline::plan({ move(TarnelAction::walk, { 0, 100 }, { 20, 100 }, 1) }, std::nullopt, *rig);
    EXPECT_EQ(count(step, "walk"), 0);
    // Forwards over the first half, backwards over the second (the turning frame shows once).
    EXPECT_EQ(count(step, "walkIn"), 5);
    // The second half is cut into three parts of 1/6 s. The turning frame is held through the
    // first of them, so key 3 starts one part after the middle.
    EXPECT_NEAR(step.track.times[3], 0.5 + 1.0 / 6, 1e-9);
    EXPECT_EQ(step.strideScales, std::vector<double> { 1 });

    QTemporaryDir plainDir;
    // Without walkIn there are no ramps: the walk keeps one speed from start to end.
    auto plain = test::makeTestRig(plainDir, { { "idle", 1 }, { "walk", 8 } }, 40);
    ASSERT_TRUE(plain);
    const Plan noRamp = TarnelTimeline::plan({ move(TarnelAction::walk, { 0, 100 }, { 100, 100 }, 2) }, std::nullopt, *plain);
    EXPECT_EQ(count(noRamp, "walk"), 24); // nearest(100 / 40): 2.5 rounds to 3 cycles
    EXPECT_NEAR(noRamp.at(1).feet.x(), 50, 1e-9); // the speed is D / T
    const Plan shortPlain = TarnelTimeline::plan({ move(TarnelAction::walk, { 0, 100 }, { 20, 100 }, 1) }, std::nullopt, *plain);
    // Half a cycle is too short to show walk frames, yet the feet still move evenly.
    EXPECT_TRUE(shortPlain.track.keys.empty());
    EXPECT_NEAR(shortPlain.at(0.5).feet.x(), 10, 1e-9);
}

TEST_F(TimelineTest, RunsJoinSegmentsOfOneFacing)
{
    // The first two segments head right and the third turns back left, so they form two runs. A
    // run's end is exclusive: 2 is the index of the segment that starts the next one.
    const std::vector<TarnelSegment> segments { move(TarnelAction::walk, { 0, 100 }, { 50, 100 }, 1),
        move(TarnelAction::walk, { 50, 100 }, { 120, 100 }, 1.5), move(TarnelAction::walk, { 120, 100 }, { 60, 100 }, 1.5) };
    const auto found = runs(segments);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].end, 2u);
    const Plan plan = TarnelTimeline::plan(segments, std::nullopt, *rig);
    EXPECT_EQ(plan.facing.size(), 2u);
    EXPECT_EQ(plan.strideScales.size(), 2u);
    EXPECT_EQ(plan.segmentTimes.size(), 3u);
    // Segment times stay separate even inside a joined run: the second ends at 1 + 1.5 s.
    EXPECT_DOUBLE_EQ(plan.segmentTimes[1].second, 2.5);
    EXPECT_TRUE(plan.at(3).facesLeft);
}

TEST_F(TimelineTest, FramesPerAction)
{
    const QPointF p(300, 200);
    auto single = [&](TarnelSegment s) { return TarnelTimeline::plan({ s }, std::nullopt, *rig); };

    TarnelSegment inspect = tarnelInPlace(TarnelAction::inspect, p, 0.6, false);
    const Plan glance = single(inspect);
    // Three frames up and back make five keys, as the turning frame shows once. Each way takes 0.3
    // s, so the first frame of the way back that differs starts at 0.3 + 0.1.
    EXPECT_EQ(count(glance, "glanceUp"), 5);
    EXPECT_NEAR(glance.track.times[3], 0.4, 1e-9); // back over the second 0.3 s, no hold

    QTemporaryDir noHammerDir;
    // This rig has hammerEnter but no hammerStroke. One hammer clip is not enough: the whole
    // repair falls back to the wrench, so hammerEnter must not show either.
    auto noHammer = test::makeTestRig(noHammerDir, { { "idle", 1 }, { "repairEnter", 3 }, { "repairStroke", 4 }, { "hammerEnter", 3 } });
    TarnelSegment repair = tarnelInPlace(TarnelAction::repair, p, 4.55, false);
    repair.tool = TarnelTool::hammer;
    const Plan wrenchInstead = TarnelTimeline::plan({ repair }, std::nullopt, *noHammer);
    EXPECT_EQ(count(wrenchInstead, "repairStroke"), 12); // M = 3.2: three strokes of the wrench
    EXPECT_EQ(count(wrenchInstead, "hammerEnter"), 0);

    TarnelSegment nap = tarnelInPlace(TarnelAction::nap, p, 2, false);
    const Plan shortNap = single(nap);
    // 1.0 down + M 0.5 + 0.45 wake + 1.0 up would run to 2.95 s: frames stay within the 2 s.
    EXPECT_LE(shortNap.track.times.back(), 2.0);
    EXPECT_GT(count(shortNap, "nap"), 0);
    expectNonDecreasing(shortNap);

    const Plan pop = single(tarnelInPlace(TarnelAction::pop, p, 0.5, false));
    // Y grows downwards, so the pop starts 84 points below its place and rises to it. The floor is
    // set on the way and gone once the mascot stands there.
    EXPECT_EQ(pop.positions.front().second, QPointF(300, 284));
    EXPECT_EQ(pop.at(0.5).feet, p);
    EXPECT_EQ(pop.at(0.1).floor, 200);
    EXPECT_FALSE(pop.at(0.5).floor);

    const Plan dive = single(tarnelInPlace(TarnelAction::dive, p, 0.55, false));
    EXPECT_EQ(dive.positions.back().second, QPointF(300, 284));
    EXPECT_LT(dive.at(0.055).feet.y(), 200); // the hop before the drop
    EXPECT_EQ(count(dive, "fall"), 2);

    const Plan fall = single(move(TarnelAction::fall, { 100, 0 }, { 100, 300 }, 1.73));
    // Half the drop time covers a quarter of the height: 300 / 4 = 75.
    EXPECT_NEAR(fall.at(0.63 * 0.5).feet.y(), 75, 1); // quadratic in time
    EXPECT_EQ(count(fall, "land"), 4);
    // With only 0.8 s the frames begin with the landing, and the path is just its two end points.
    const Plan shortFall = single(move(TarnelAction::fall, { 100, 0 }, { 100, 300 }, 0.8));
    EXPECT_EQ(shortFall.track.keys.front().clip, "land");
    EXPECT_EQ(shortFall.positions.size(), 2u);

    const Plan slide = single(move(TarnelAction::slide, { 94, 100 }, { 94, 200 }, 2.6));
    EXPECT_EQ(count(slide, "slideStart"), 3);
    EXPECT_EQ(count(slide, "slideLand"), 3);
}

TEST_F(TimelineTest, ShortRepairKeepsItsFramesInItsSpan)
{
    // A 1-second repair followed by a walk: the repair's leave would run past its end.
    const std::vector<TarnelSegment> route { tarnelInPlace(TarnelAction::repair, { 100, 100 }, 1, false),
        move(TarnelAction::walk, { 100, 100 }, { 200, 100 }, 2.5) };
    const Plan plan = TarnelTimeline::plan(route, std::nullopt, *rig);
    expectNonDecreasing(plan);
    // 0.05 s into the walk: a repair frame spilling over the 1 s boundary would show up here in
    // place of walkIn.
    EXPECT_EQ(plan.track.keyAt(1.05)->clip, "walkIn");
}

TEST_F(TimelineTest, ParkedLooks)
{
    using Event = TarnelParkLook::Event;
    // The track opens with idle because the first look starts only at 2 s. Each look must hand
    // back to idle: the blink by 2.3 s and the glance by 7.9 s.
    const TarnelFrameTrack track = parkTrack({ { 2, Event::blink }, { 6, Event::glanceUp } }, *rig);
    EXPECT_EQ(track.keys.front(), (TarnelFrameTrack::Key { "idle", 0 }));
    EXPECT_EQ(track.keyAt(2.1)->clip, "blink");
    EXPECT_EQ(*track.keyAt(2.3), (TarnelFrameTrack::Key { "idle", 0 }));
    EXPECT_EQ(*track.keyAt(7.9), (TarnelFrameTrack::Key { "idle", 0 }));

    QTemporaryDir noScanDir;
    auto noScan = test::makeTestRig(noScanDir, { { "idle", 1 } });
    // A look whose clip is not in the rig adds no keys, so one key is all that remains.
    EXPECT_EQ(parkTrack({ { 2, Event::scan } }, *noScan).keys.size(), 1u);
}

} // namespace
} // namespace tarnel
