/*
 * Runs the history store's queries against a real database in a temporary directory and checks the
 * figures they derive. Rows usually go straight into the tables through SQL, which gives full
 * control over gaps, NULLs and partly covered buckets. Where the unfinished minute matters, a
 * sample is recorded through the store instead, with the manual clock set to the moment of the
 * query. The system table holds one row per minute and the apps table one row per app and 900 s
 * bucket, and the expected values follow from those two widths.
 */
#include "sampling/HistoryStore.h"

#include "HistoryTestSupport.h"
#include "model/Insight.h"
#include "model/Metric.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::at;
using test::ManualClock;
using test::sampleAt;
using test::storeOptions;
using test::T0;
using Column = HistoryStore::Column;

class HistoryQueriesTest : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_unique<HistoryStore>(storeOptions(dir / "History.sqlite", clock)); }

    // The column name is pasted into the statement because SQL cannot bind identifiers. Replacing
    // drops the old row as a whole, so a second call for the same time with another column would
    // lose the first value. No value is stored as NULL.
    void systemRow(int64_t ts, const std::string& column, std::optional<double> value)
    {
        SqlValue v = std::monostate {};
        if (value)
            v = *value;
        // A fatal assertion inside a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(store->execute("INSERT OR REPLACE INTO system (ts, " + column + ") VALUES (?, ?)", { ts, v }));
    }

    // seconds is the running time that cpu applies to, and span is how much of the bucket was
    // recorded. The defaults describe a fully covered bucket of 900 s.
    void appRow(int64_t ts, const std::string& id, double cpu, double diskWrite, double seconds = 900,
        double span = 900, double mem = 0)
    {
        ASSERT_TRUE(store->execute("INSERT INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, "
                                   "net_in, net_out, gpu, seconds, span) VALUES (?,?,?,?,?,?,0,0,?,0,0,0,?,?)",
            { ts, id, "Name " + id, std::monostate {}, cpu, mem, diskWrite, seconds, span }));
    }

    // Declared before the store, so it is destroyed after it: the database is closed before its
    // directory goes away.
    test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<HistoryStore> store;
};

TEST_F(HistoryQueriesTest, SystemSeriesAveragesBucketsAtTheirMiddle)
{
    // Hours 0 and 1 hold values; the column is NULL in the third bucket.
    for (int64_t minute = 0; minute < 15; ++minute)
        systemRow(T0 + minute * 60, "cpu", minute < 5 ? 0.2 : minute < 10 ? 0.6 : std::optional<double>());
    // 900 s in 3 buckets gives 300 s each. Minutes 0 to 4 average 0.2 around second 150, and
    // minutes 5 to 9 average 0.6 around second 450. Minutes 10 to 14 are NULL and yield no point,
    // rather than a zero.
    const auto points = store->systemSeries(Column::cpu, at(T0), at(T0 + 900), 3);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].date, at(T0 + 150));
    EXPECT_NEAR(points[0].value, 0.2, 1e-12);
    EXPECT_EQ(points[1].date, at(T0 + 450));
    EXPECT_NEAR(points[1].value, 0.6, 1e-12);

    // Buckets never get narrower than a minute; a day in 160 buckets is 540 s.
    systemRow(T0 + 86'340, "cpu", 1.0);
    // 3600 / 160 would be 22 s, so the width is raised to 60 s and each of the 10 minutes with a
    // value becomes a point.
    EXPECT_EQ(store->systemSeries(Column::cpu, at(T0), at(T0 + 3600), 160).size(), 10u);
    const auto day = store->systemSeries(Column::cpu, at(T0), at(T0 + 86'400), 160);
    ASSERT_FALSE(day.empty());
    // The row at second 86,340 falls into bucket 86,340 / 540 = 159, the last one, whose middle is
    // 270 s after its start.
    EXPECT_EQ(day.back().date, at(T0 + 159 * 540 + 270));
}

TEST_F(HistoryQueriesTest, SystemSeriesMatchesSqlGroupingOnIrregularRows)
{
    // Gaps, empty buckets, NULLs and rows on bucket edges; rows before and at the
    // end of the range stay out.
    systemRow(T0 - 60, "cpu_temp", 99);
    // Values stay between 40 and 50, so a row of 99 that slipped in from outside the range would
    // visibly shift an average. The minutes run on past the end of the range as well.
    for (int64_t minute = 0; minute < 2000; ++minute) {
        if (minute % 7 == 3 || (minute > 500 && minute < 800))
            continue;
        systemRow(T0 + minute * 60, "cpu_temp",
            minute % 11 == 0 ? std::optional<double>() : std::optional(40 + (minute * 37 % 101) * 0.1));
    }
    systemRow(T0 + 100'000, "cpu_temp", 99);
    // The widths are 100,000, 33,333, 625 and 100 s, and 60 s for the last count, where 20 s is
    // raised to the minimum. They include widths that do not divide the range evenly or match
    // whole minutes.
    for (const int64_t count : { int64_t(1), int64_t(3), int64_t(160), int64_t(1000), int64_t(5000) }) {
        SCOPED_TRACE(count);
        const int64_t f = T0;
        const int64_t t = T0 + 100'000;
        const int64_t bucket = std::max<int64_t>((t - f) / count, 60);
        // The reference result: SQLite's integer division numbers the buckets from the start of
        // the range, and empty ones simply form no group.
        const auto rows = store->query("SELECT (ts - ?) / ? AS b, AVG(cpu_temp) FROM system WHERE ts >= ? AND ts < ? "
                                       "AND cpu_temp IS NOT NULL GROUP BY b ORDER BY b",
            { f, bucket, f, t });
        const auto points = store->systemSeries(Column::cpuTemp, at(f), at(t), count);
        ASSERT_EQ(points.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The half width is an integer division too: a bucket of 625 s has its middle at 312.
            EXPECT_EQ(points[i].date, at(f + *sqlInteger(sqlAt(rows[i], 0)) * bucket + bucket / 2));
            EXPECT_NEAR(points[i].value, *sqlDouble(sqlAt(rows[i], 1)), 1e-9);
        }
    }
}

TEST_F(HistoryQueriesTest, SystemSeriesSeesTheMinuteInProgress)
{
    clock.set(T0 + 30);
    // The minute is still open when the query runs. Its single sample must appear unchanged, which
    // is why the comparison below is exact.
    store->record(sampleAt(T0 + 10, 0.4), 1, true);
    const auto points = store->systemSeries(Column::cpu, at(T0), at(T0 + 60), 1);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].value, 0.4);
}

TEST_F(HistoryQueriesTest, AverageAndSumCountTheMinuteInProgressOnce)
{
    for (int64_t minute = 0; minute < 10; ++minute)
        systemRow(T0 + minute * 60, "cpu", 0.2);
    clock.set(T0 + 620);
    store->record(sampleAt(T0 + 610, 0.9), 1, true);
    // Ten written minutes of 0.2 and the open one of 0.9 make 2.9 over 11 minutes.
    EXPECT_NEAR(*store->averageSince(Column::cpu, at(T0)), 2.9 / 11, 1e-12);
    // A series query writes the minute early; it still counts once.
    store->systemSeries(Column::cpu, at(T0), at(T0 + 660), 11);
    // Now the same minute is both in the table and still being averaged. Counting it twice would
    // give 3.8 / 12, about 0.32 instead of 0.26.
    EXPECT_NEAR(*store->averageSince(Column::cpu, at(T0)), 2.9 / 11, 1e-12);

}

TEST_F(HistoryQueriesTest, SumIntegratesRatesOverTheirMinutes)
{
    systemRow(T0, "net_in", 1000);
    // The open minute began at T0 + 60, so 30 s of it have passed. Its rate counts for those 30 s,
    // not for a full minute and not for the 1 s of the sample.
    clock.set(T0 + 90);
    Snapshot s = sampleAt(T0 + 60);
    s.network.inRate = 2000;
    store->record(s, 1, true);
    // 60,000 from the written minute plus 60,000 from the open one.
    EXPECT_DOUBLE_EQ(store->sumSince(Column::netIn, at(T0)), 1000 * 60 + 2000 * 30);
}

TEST_F(HistoryQueriesTest, PeakAndOldestDate)
{
    EXPECT_FALSE(store->oldestDate());
    EXPECT_FALSE(store->peakSince(Column::cpuTemp, at(0)));
    systemRow(T0, "cpu_temp", 70);
    systemRow(T0 + 60, "cpu_temp", 90);
    systemRow(T0 + 120, "cpu_temp", 80);
    EXPECT_EQ(store->peakSince(Column::cpuTemp, at(T0)), 90);
    // The start is inclusive: the row at exactly that time is the only one left.
    EXPECT_EQ(store->peakSince(Column::cpuTemp, at(T0 + 120)), 80);
    EXPECT_EQ(store->oldestDate(), at(T0));
}

TEST_F(HistoryQueriesTest, TopAppsWeighPartialBucketsByTheirOverlap)
{
    // A full bucket from T0; the range starts a third of the way into it.
    appRow(T0, "a", 3.0, 9e9);
    appRow(T0, "b", 1.0, 3e9);
    appRow(T0, "idle", 0.0, 0);
    // The range covers 600 of the bucket's 900 s, so two thirds of each row's total counts. For a
    // that is 2700 × 2/3 = 1800 core-seconds, and over 600 s the average is 3.0 again.
    const auto cpu = store->topApps(Metric::cpu, at(T0 + 300), at(T0 + 900), 10);
    ASSERT_EQ(cpu.size(), 2u); // an idle app is never listed with a zero
    EXPECT_EQ(cpu[0].id, "a");
    EXPECT_EQ(cpu[0].name, "Name a");
    EXPECT_FALSE(cpu[0].bundlePath);
    EXPECT_NEAR(cpu[0].value, 3.0 * 900 * (600.0 / 900) / 600, 1e-9);
    const auto disk = store->topApps(Metric::disk, at(T0 + 300), at(T0 + 900), 1);
    ASSERT_EQ(disk.size(), 1u);
    // Disk traffic is a total, not an average: two thirds of 9e9 is 6e9. The limit of 1 leaves out
    // b.
    EXPECT_NEAR(disk[0].value, 9e9 * 2 / 3, 1);

    // A partly sampled bucket: its span says how much time the row covers.
    appRow(T0 + 900, "c", 2.0, 0, 300, 450, 1000);
    const auto memory = store->topApps(Metric::memory, at(T0 + 900), at(T0 + 1800), 5);
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory[0].id, "c");
    // Memory is not scaled down for the app running only 300 of the 450 s: the result is the
    // stored 1000.
    EXPECT_NEAR(memory[0].value, 1000, 1e-9);
    const auto late = store->topApps(Metric::cpu, at(T0 + 900), at(T0 + 1800), 5);
    ASSERT_EQ(late.size(), 1u);
    // Of the range's 900 s the history recorded 450: the average covers those.
    EXPECT_NEAR(late[0].value, 2.0 * 300 / 450, 1e-9);
    EXPECT_NEAR(late[0].recordedSeconds, 450, 1e-9);
    EXPECT_NEAR(cpu[0].recordedSeconds, 600, 1e-9);

    // Energy is averaged over the time recorded; traffic is summed; a row without
    // the figure counts for nothing.
    store->execute("INSERT INTO apps (ts, app, name, bundle, energy, net_in, net_out, gpu, seconds, span) "
                   "VALUES (?, 'd', 'D', '/apps/d', 1800, 100, 200, NULL, 900, 900)",
        { T0 + 1800 });
    const auto battery = store->topApps(Metric::battery, at(T0 + 2250), at(T0 + 3150), 5);
    ASSERT_EQ(battery.size(), 1u);
    EXPECT_EQ(battery[0].bundlePath, "/apps/d");
    // The range overlaps the second half of this bucket: 1800 × 0.5 = 900 over 450 recorded
    // seconds is 2.
    EXPECT_NEAR(battery[0].value, 1800 * 0.5 / 450, 1e-9);
    const auto network = store->topApps(Metric::network, at(T0 + 2250), at(T0 + 3150), 5);
    ASSERT_EQ(network.size(), 1u);
    // Both directions are added before the overlap is applied: (100 + 200) × 0.5.
    EXPECT_NEAR(network[0].value, 150, 1e-9);
    EXPECT_TRUE(store->topApps(Metric::gpu, at(T0 + 2250), at(T0 + 3150), 5).empty());
}

TEST_F(HistoryQueriesTest, TopAppsRankTheSameThroughTheRankingIndexAsThroughTheTable)
{
    // Buckets written out of time order (a retried write), names and bundles
    // that change, figures that do not add up exactly in floating point.
    for (int64_t bucket : { 3, 0, 2, 1, 5, 4 }) {
        for (int app = 0; app < 7; ++app) {
            const auto id = "app" + std::to_string(app);
            ASSERT_TRUE(store->execute(
                "INSERT INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, net_in, net_out, "
                "gpu, seconds, span) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                { T0 + bucket * 900, id, "Name " + std::to_string((app + bucket) % 3),
                    bucket % 2 ? SqlValue(std::monostate {}) : SqlValue("/apps/" + std::to_string(bucket)),
                    0.1 * double(app + 1) / double(bucket + 3), 1e6 / double(app + bucket + 1),
                    0.7 * double(app) / 3, 1e3 / 7 * double(bucket), 1e4 / 3 * double(app), 0.3 * double(bucket + app),
                    0.1 / double(app + 1), app % 2 ? SqlValue(0.01 * double(bucket)) : SqlValue(std::monostate {}),
                    900.0 - double(app * 10), 900.0 - double(bucket * 30) }));
        }
    }
    const std::vector<Metric> metrics { Metric::cpu, Metric::memory, Metric::disk, Metric::network, Metric::gpu,
        Metric::battery };
    std::vector<std::vector<HistoryStore::AppTotal>> indexed;
    // The range cuts into the first and the last bucket, so weighted rows are compared too. All
    // six rankings must be taken before the index is dropped.
    for (const auto metric : metrics)
        indexed.push_back(store->topApps(metric, at(T0 + 123), at(T0 + 5000), 10));
    // Guards against a comparison of empty lists, which would pass without testing anything.
    ASSERT_FALSE(indexed.front().empty());
    // Fails if no index of this name exists, so a renamed index cannot turn the comparison into
    // table against table.
    ASSERT_TRUE(store->execute("DROP INDEX apps_by_time"));
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        SCOPED_TRACE(rawValue(metrics[i]));
        // An exact comparison, floating-point values included. Sums depend on the order of
        // addition, so both ways must add the rows in the same order and settle on the same name
        // and bundle.
        EXPECT_EQ(store->topApps(metrics[i], at(T0 + 123), at(T0 + 5000), 10), indexed[i]);
    }
}

TEST_F(HistoryQueriesTest, AppSeriesAndUsualProcessorUse)
{
    for (int i = 0; i < 7; ++i)
        appRow(T0 + 900 * i, "a", double(i + 1), 900.0 * i);
    // Seven buckets are too few to say what is usual; the eighth, added next, is enough.
    EXPECT_FALSE(store->appCPUValues("a", 1, at(T0 + 86'400)));
    appRow(T0 + 900 * 7, "a", 8.0, 0);
    // Of the values 1 to 8 this is the upper of the two middle ones, where the mean would be 4.5.
    EXPECT_EQ(store->appCPUValues("a", 1, at(T0 + 86'400)), 5.0);
    EXPECT_FALSE(store->appCPUValues("a", 1, at(T0 + 900 * 7))); // the last bucket is not before

    // The end is exclusive, so the bucket starting at 2700 is left out. Unlike the ranking, the
    // series gives disk traffic as a rate: 900 written in 900 s is 1.0.
    const auto series = store->appSeries("a", Metric::disk, at(T0 + 900), at(T0 + 2700));
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].date, at(T0 + 900 + 450));
    EXPECT_EQ(series[0].value, 1.0);
    EXPECT_EQ(series[1].value, 2.0);
}

TEST_F(HistoryQueriesTest, RecentInsightsSkipRowsItCannotRead)
{
    const std::string sql = "INSERT INTO insights (id, ts, kind, app, name, bundle, title, detail) VALUES (?,?,?,?,?,?,?,?)";
    store->execute(sql, { "11111111-2222-4333-8444-555555555555", T0, "leak", "srv", "Server", "/b", "Title", "Detail" });
    // Has a proper id but a kind that is not known, while the next row has an id that is no UUID.
    // Each is skipped by itself without ending the query.
    store->execute(sql, { "11111111-2222-4333-8444-666666666666", T0 + 10, "gone", "srv", "Server", {}, "T", "D" });
    store->execute(sql, { "not a uuid", T0 + 20, "cpu", "a", "A", {}, "T", "D" });
    store->execute(sql, { "11111111-2222-4333-8444-777777777777", T0 + 30, "stuck", "a", "A", {}, "Stuck", "D" });
    const auto insights = store->recentInsights(20);
    ASSERT_EQ(insights.size(), 2u);
    // The newest comes first, so the row at T0 + 30 precedes the one at T0.
    EXPECT_EQ(insights[0].kind, Insight::Kind::stuck);
    EXPECT_FALSE(insights[0].bundlePath);
    EXPECT_EQ(insights[1].id.text(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(insights[1].date, at(T0));
    EXPECT_EQ(insights[1].bundlePath, "/b");
    EXPECT_EQ(insights[1].title, "Title");
    // An insight read back from the history is not marked for notification.
    EXPECT_FALSE(insights[1].notifies);
    EXPECT_EQ(store->recentInsights(1).size(), 1u);
}

} // namespace
} // namespace tarnel
