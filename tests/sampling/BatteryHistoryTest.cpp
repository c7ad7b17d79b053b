/*
 * Checks how a usual battery drain is worked out from stored level and power points, and how the
 * result is refreshed over time. The first tests call usualDrain directly with short series built
 * by levels and joined. The next follows the requests that analyse makes of its source, first for
 * 14 days and then for 30. The last drives a whole BatteryHistory with a clock the test moves by
 * hand, and runs the main loop until the task is done.
 */
#include "sampling/BatteryHistory.h"

#include "HistoryTestSupport.h"
#include "base/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace tarnel {
namespace {

using Usual = BatteryHistory::Usual;
using Column = HistoryStore::Column;

// Level points every 300 s from `start` seconds after T0.
std::vector<SeriesPoint> levels(double start, std::vector<double> values, double step = 300)
{
    std::vector<SeriesPoint> points;
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back({ test::at(double(test::T0) + start + step * double(i)), values[i] });
    return points;
}

std::vector<SeriesPoint> joined(std::vector<SeriesPoint> a, const std::vector<SeriesPoint>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BatteryHistoryTest, UsualDrainCountsRunsOfRealDischarge)
{
    // Falls of 2 points over 15 min each, an hour apart.
    const auto fifteen = [](double start) { return levels(start, { 80, 79.3, 78.6, 78 }); };
    struct Case {
        const char* name;
        std::vector<SeriesPoint> levels;
        std::optional<Usual> expected;
    };
    // The rate is the total fall over the total time of the runs that count: twice 2 points in 900
    // s is 4 points in 0.5 h, or 8 %/h. With the flat ends cut off, a run is 2 points in 600 s, so
    // two give 4 points in 1200 s, or 12 %/h. A single 900 s run is too little, yet a single one
    // of 1500 s is enough, as the last case shows: 82 to 78.3 is 3.7 points. In the gap case the
    // points at 600 s and 1051 s lie 451 s apart.
    const std::vector<Case> cases {
        { "two runs of 15 min", joined(fifteen(0), fifteen(3600)), Usual { 8.0, std::nullopt, 0.5, 14 } },
        { "flat stretches are cut off", joined(levels(0, { 80, 80, 79, 78, 78, 78 }), levels(7200, { 80, 80, 79, 78, 78 })),
            Usual { 12.0, std::nullopt, 1.0 / 3, 14 } },
        { "one run is too little", fifteen(0), std::nullopt },
        { "a fall under one point never counts",
            joined(levels(0, { 80, 79.7, 79.4, 79.1, 79.1, 79.1, 79.1, 79.1 }), joined(fifteen(9000), fifteen(18000))),
            Usual { 8.0, std::nullopt, 0.5, 14 } },
        // Unsplit, either would be one run of 5 points over more than 1200 s.
        { "a gap over 450 s ends a run", joined(levels(0, { 80, 79, 78 }), levels(1051, { 77, 76, 75 })),
            Usual { 12.0, std::nullopt, 1.0 / 3, 14 } },
        { "a rise over 0.3 ends a run", levels(0, { 82, 81, 80, 80.5, 79.5, 78.5 }), Usual { 12.0, std::nullopt, 1.0 / 3, 14 } },
        { "a rise of 0.3 does not", levels(0, { 82, 81, 80, 80.3, 79.3, 78.3 }), Usual { 3.7 / (1500.0 / 3600), std::nullopt, 1500.0 / 3600, 14 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto usual = BatteryHistory::usualDrain(c.levels, {}, 300, 14);
        ASSERT_EQ(usual.has_value(), c.expected.has_value());
        if (usual) {
            EXPECT_NEAR(usual->percentPerHour, c.expected->percentPerHour, 1e-9);
            EXPECT_NEAR(usual->hours, c.expected->hours, 1e-9);
            EXPECT_EQ(usual->watts, c.expected->watts);
            EXPECT_EQ(usual->days, 14);
        }
    }
}

TEST(BatteryHistoryTest, PowerIsTheMeanOfTheBucketsThatHaveOne)
{
    const auto level = joined(levels(0, { 80, 79.3, 78.6, 78 }), levels(3600, { 80, 79.3, 78.6, 78 }));
    // Power for some buckets of the runs only; one outside them does not count.
    const auto power = joined(levels(0, { 10, 20 }), joined(levels(3600, { 30 }), levels(20000, { 99 })));
    // The runs have power in three buckets, and (10 + 20 + 30) / 3 is 20. Buckets without power
    // are left out, not taken as zero, and the 99 at 20000 s falls after both runs.
    EXPECT_EQ(BatteryHistory::usualDrain(level, power, 300, 30)->watts, 20.0);
}

TEST(BatteryHistoryTest, AnalyseFallsBackToThirtyDays)
{
    const Date now = test::at(double(test::T0) + 100); // end rounds up to T0 + 300
    // Kept in order, so that the last check pins the sequence of requests as well as their number.
    std::vector<std::pair<Column, int64_t>> asked;
    BatteryHistory::SeriesSource source = [&](Column column, Date from, Date to, int64_t count) {
        asked.emplace_back(column, count);
        EXPECT_EQ(to, test::at(double(test::T0) + 300));
        // The window must span exactly the buckets asked for: at 300 s each, 4032 are 14 days,
        // 8640 are 30 days and 72 are 6 hours.
        EXPECT_EQ(std::chrono::duration<double>(to - from).count(), double(count) * 300);
        // Only the 30-day request gets enough levels for a drain. The 14-day one falls through to
        // the empty series, which forces the second try.
        if (column == Column::battery && count == 8640)
            return joined(levels(0, { 80, 79.3, 78.6, 78 }), levels(3600, { 80, 79.3, 78.6, 78 }));
        if (column == Column::battery && count == 72)
            return levels(0, { 55, 54 });
        return std::vector<SeriesPoint> {};
    };
    const auto [usual, recent] = BatteryHistory::analyse(source, now);
    ASSERT_TRUE(usual);
    EXPECT_EQ(usual->days, 30);
    EXPECT_EQ(recent, (std::vector<double> { 55, 54 }));
    EXPECT_EQ(asked, (std::vector<std::pair<Column, int64_t>> { { Column::battery, 4032 }, { Column::power, 4032 },
                         { Column::battery, 8640 }, { Column::power, 8640 }, { Column::battery, 72 } }));
}

TEST(BatteryHistoryTest, RefreshRunsOneTaskAtATimeAndAtMostEveryFiveMinutes)
{
    // Atomic because the source may be called from the refresh task while the test reads the count
    // here.
    std::atomic<int> analyses = 0;
    Date now = test::at(double(test::T0));
    BatteryHistory history(
        [&](Column column, Date, Date, int64_t count) {
            // An analysis asks for the 14-day battery series once, so counting that request counts
            // analyses.
            if (column == Column::battery && count == 4032)
                ++analyses;
            return count == 72 ? levels(0, { 50 }) : std::vector<SeriesPoint> {};
        },
        [&] { return now; });
    int changes = 0;
    auto connection = history.recentLevelsChanged.connect([&] { ++changes; });
    history.refresh();
    // Comes while the first refresh is still under way and must be dropped, not queued: the count
    // below stays at 1.
    history.refresh();
    EXPECT_TRUE(history.refreshing());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !history.refreshing(); }, std::chrono::seconds(10)));
    EXPECT_EQ(analyses, 1);
    EXPECT_EQ(history.recentLevels(), std::vector<double> { 50 });
    EXPECT_FALSE(history.usual());
    EXPECT_EQ(changes, 1);

    // 200 s after the first refresh is still within the five minutes, so nothing starts. The next
    // step makes it 301 s, and a second analysis runs.
    now += std::chrono::seconds(200);
    history.refresh();
    EXPECT_FALSE(history.refreshing());
    now += std::chrono::seconds(101);
    history.refresh();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !history.refreshing(); }, std::chrono::seconds(10)));
    EXPECT_EQ(analyses, 2);
    EXPECT_EQ(changes, 1); // the same levels again change nothing
}

} // namespace
} // namespace tarnel
