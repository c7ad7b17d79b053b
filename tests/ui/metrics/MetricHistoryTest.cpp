/*
 * Checks how recorded rows become chart points and app totals, and how the metric page treats
 * results that arrive late. The first test calls the query directly on a store filled with a month
 * of rows. The second lets the page call it through Gates: a query waits until the test opens the
 * gate of its span, and settle then handles events until the result has reached the page. That
 * order of picking, opening and settling makes overlapping loads repeatable.
 */
#include "support/OverviewSample.h"

#include "ui/metrics/HeroCard.h"
#include "ui/metrics/MetricApps.h"
#include "ui/metrics/MetricDetailView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tarnel {
namespace {

using namespace std::chrono;
using sample::OverviewWorld;

int64_t unixSeconds(Date date)
{
    return duration_cast<seconds>(date.time_since_epoch()).count();
}

// A model whose history store holds 30 days of minute rows and 40 apps in 15-minute buckets.
struct MonthWorld : OverviewWorld {
    Date now = currentDate();

    MonthWorld()
    {
        const int64_t end = unixSeconds(now) / 60 * 60;
        // Rows 0 to 43199 make 43200 minutes, which is 30 days. The cpu share repeats from 0 to
        // 0.99 every hundred rows.
        store->execute("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199) "
                       "INSERT INTO system (ts, cpu, net_in, net_out) SELECT ? - i * 60, (i % 100) * 0.01, 1000, 10 FROM m",
            { end });
        // 2880 buckets of 900 seconds also cover 30 days. An app's figures grow with j, so app39
        // leads both by cpu (360) and by net_in (40000).
        store->execute("WITH RECURSIVE b(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM b WHERE i < 2879), "
                       "a(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM a WHERE j < 39) "
                       "INSERT INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, net_in, net_out, gpu) "
                       "SELECT ? - i * 900, 'app' || j, 'App ' || j, NULL, (j + 1) * 9.0, 1e9, 10, 0, 0, (j + 1) * 1000.0, 0, 0 FROM b, a",
            { end - 900 });
    }
};

// Runs the store's queries only once the test opens the gate of their span.
class Gates {
public:
    // A query still waiting at its gate when a test ends, or stops at a failed ASSERT, would
    // otherwise hold its thread for good.
    ~Gates() { openAll(); }

    // The returned function refers to this object and to the store, so both have to outlive the
    // queries made through it.
    MetricDetailView::HistoryQuery wrap(HistoryStore& store)
    {
        return [this, &store](const MetricHistoryRequest& request) {
            const int64_t span = unixSeconds(request.to) - unixSeconds(request.from);
            {
                std::unique_lock lock(m_lock);
                // Gates are keyed by the span in seconds, 86400 for a day. Reading m_open adds a
                // closed gate for a span not seen before.
                m_changed.wait(lock, [&] { return m_all || m_open[span]; });
            }
            // Runs without the lock, so the test can open gates and read counts meanwhile.
            auto result = MetricDetailView::queryHistory(store, request);
            std::lock_guard lock(m_lock);
            // Counted before the result is handed back, so a count of 1 doesn't yet mean that the
            // page has it.
            ++m_done[span];
            return result;
        };
    }
    void open(HistoryRange range)
    {
        std::lock_guard lock(m_lock);
        m_open[int64_t(historyRangeSpan(range))] = true;
        m_changed.notify_all();
    }
    void openAll()
    {
        std::lock_guard lock(m_lock);
        m_all = true;
        m_changed.notify_all();
    }
    int done(HistoryRange range)
    {
        std::lock_guard lock(m_lock);
        return m_done[int64_t(historyRangeSpan(range))];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int64_t, bool> m_open;
    std::map<int64_t, int> m_done;
    bool m_all = false;
};

// Lets queued results reach the main thread until `condition` holds (or a minute passes).
bool settle(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QApplication::processEvents();
    return true;
}

TEST(MetricHistory, ThirtyDaysInBucketsDatedAtTheirMiddle)
{
    MonthWorld w;
    MetricHistoryRequest request;
    request.metric = Metric::cpu;
    request.column = HistoryStore::Column::cpu;
    request.secondaryColumn = HistoryStore::Column::netOut;
    request.scale = [](double v) { return v * 100; };
    request.to = w.now;
    request.from = w.now - seconds(2592000);
    const MetricHistory history = MetricDetailView::queryHistory(*w.store, request);
    ASSERT_EQ(history.points.size(), 160u);
    const int64_t from = unixSeconds(request.from);
    // 16200 seconds a bucket, so the first point lies 8100 seconds after the start.
    const int64_t bucket = 2592000 / 160;
    for (std::size_t b = 0; b < history.points.size(); ++b) {
        EXPECT_EQ(unixSeconds(history.points[b].date), from + int64_t(b) * bucket + bucket / 2) << b;
        EXPECT_GE(history.points[b].value, 0);
        EXPECT_LE(history.points[b].value, 99); // scaled: shares of up to 0.99 times 100
    }
    // Unscaled shares stay below 1, so a value above it shows that the scale was applied.
    EXPECT_GT(history.points.front().value, 1);
    ASSERT_EQ(history.secondary.size(), 160u);
    EXPECT_DOUBLE_EQ(history.secondary[80].value, 1000); // the scale applies to both columns
    ASSERT_EQ(history.apps.size(), 12u);
    EXPECT_EQ(history.apps.front().id, "app39");
    for (std::size_t i = 1; i < history.apps.size(); ++i)
        EXPECT_GE(history.apps[i - 1].value, history.apps[i].value);
}

TEST(MetricHistory, OnlyTheChosenRangesResultsAreStored)
{
    MonthWorld w;
    Gates gates;
    MetricDetailView view(Metric::network, *w.model, *w.preferences, gates.wrap(*w.store));
    EXPECT_EQ(view.loadsStarted(), 0);

    // "24 h", then "Now" before it returns: the result is dropped, the live page stays.
    view.pickRange(HistoryRange::hours24);
    EXPECT_TRUE(view.loadingHistory());
    // The page may have no live list at all or keep it hidden. isVisibleTo is used because the
    // view itself is never shown.
    EXPECT_FALSE(view.liveAppList() && view.liveAppList()->isVisibleTo(&view));
    EXPECT_TRUE(view.historyAppsCard()->isVisibleTo(&view));
    view.pickRange(HistoryRange::live);
    gates.open(HistoryRange::hours24);
    ASSERT_TRUE(settle([&] { return gates.done(HistoryRange::hours24) == 1; }));
    // The query is counted, but its thread may not have delivered yet. Waiting for the pool and
    // then handling events gives a late result its chance to show up on the page.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(view.range(), HistoryRange::live);
    EXPECT_TRUE(view.historyPoints().empty());
    EXPECT_TRUE(view.historyApps().empty());
    EXPECT_FALSE(view.historyAppsCard()->isVisibleTo(&view));

    // "7 d", then "30 d" at once: the 7-day result is dropped and the page keeps loading.
    view.pickRange(HistoryRange::days7);
    view.pickRange(HistoryRange::days30);
    gates.open(HistoryRange::days7);
    ASSERT_TRUE(settle([&] { return gates.done(HistoryRange::days7) == 1; }));
    // No waiting for the pool here: the 30-day query is still held at its gate.
    QApplication::processEvents();
    EXPECT_TRUE(view.loadingHistory());
    EXPECT_TRUE(view.historyPoints().empty());
    EXPECT_EQ(view.hero()->shownChartMessage(), "Loading\u2026");
    gates.open(HistoryRange::days30);
    ASSERT_TRUE(settle([&] { return !view.loadingHistory(); }));
    EXPECT_EQ(view.historyPoints().size(), 160u);
    EXPECT_EQ(view.historySecondary().size(), 160u);
    EXPECT_EQ(view.historyApps().size(), 12u);
    EXPECT_EQ(view.hero()->shownChartMessage(), "");
    ASSERT_TRUE(view.topApp()->label());
    EXPECT_EQ(view.topApp()->label()->id, "app39");

    // While the next range loads, the last one's lists stay in place.
    view.pickRange(HistoryRange::hour1);
    EXPECT_TRUE(view.loadingHistory());
    EXPECT_EQ(view.historyPoints().size(), 160u);
    gates.open(HistoryRange::hour1);
    ASSERT_TRUE(settle([&] { return !view.loadingHistory(); }));
    // With a row a minute, an hour counted with both its ends holds at most 61.
    EXPECT_LE(view.historyPoints().size(), 61u);
    // 24 h, 7 d, 30 d and 1 h each started a load; going back to the live range did not.
    EXPECT_EQ(view.loadsStarted(), 4);
}

TEST(MetricHistory, AnEmptyStoreShowsTheEmptyTexts)
{
    // Without MonthWorld's inserts the load ends with no points, and the page has to tell that
    // from a load still running.
    OverviewWorld w;
    MetricDetailView view(Metric::cpu, *w.model, *w.preferences);
    view.pickRange(HistoryRange::days7);
    ASSERT_TRUE(settle([&] { return !view.loadingHistory(); }));
    EXPECT_EQ(view.hero()->shownChartMessage(), "No history yet. Tarnel records while it runs.");
    EXPECT_FALSE(view.topApp()->label());
}

} // namespace
} // namespace tarnel
