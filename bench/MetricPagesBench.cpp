// The metric page's history: the three queries of a 30-day load on 30 days of minute rows and
// 40 apps, the time from choosing "30 d" to the results stored on the page, and painting the hero
// chart with a full live series and a second one.
#include "support/OverviewSample.h"

#include "ui/kit/AreaChart.h"
#include "ui/kit/Palette.h"
#include "ui/metrics/MetricDetailView.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tarnel {
namespace {

using namespace std::chrono;

// A model over a history file with 30 days of minute rows and 40 apps in 15-minute buckets.
struct MonthWorld : sample::OverviewWorld {
    Date now = currentDate();

    MonthWorld()
    {
        const int64_t end = duration_cast<seconds>(now.time_since_epoch()).count() / 60 * 60;
        store->execute("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199) "
                       "INSERT INTO system (ts, cpu, mem_used, disk_read, disk_write, net_in, net_out, gpu, power) "
                       "SELECT ? - i * 60, (i % 100) * 0.01, 1e10, 2e6, 1e6, 3e5 + i % 1000, 4e4, 0.1, 20 FROM m",
            { end });
        store->execute("WITH RECURSIVE b(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM b WHERE i < 2879), "
                       "a(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM a WHERE j < 39) "
                       "INSERT INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, net_in, net_out, "
                       "gpu, seconds, span) SELECT ? - i * 900, 'app' || j, 'App ' || j, NULL, (j + 1) * 9.0, 1e9, 10, "
                       "1e5, 2e5, (j + 1) * 1000.0, 500, 0, 900, 900 FROM b, a",
            { end - 900 });
        // As the running program's file is between writes: the log folded into the database.
        store->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        // A byte copy for the sqlite3 shell to run the same statements on
        // (bench/metric-history-vs-sqlite3.sh).
        if (const char* copy = std::getenv("TARNEL_BENCH_HISTORY_COPY"))
            std::filesystem::copy_file(store->path(), copy, std::filesystem::copy_options::overwrite_existing);
    }
};

MonthWorld& month()
{
    static MonthWorld world;
    return world;
}

MetricHistoryRequest monthRequest(Metric metric)
{
    MetricHistoryRequest request;
    request.metric = metric;
    request.column = HistoryStore::Column::netIn;
    request.secondaryColumn = HistoryStore::Column::netOut;
    request.scale = [](double v) { return v; };
    request.to = currentDate();
    request.from = request.to - seconds(2592000);
    return request;
}

// The network page's series query: 160 buckets of one column over 30 days.
void monthSeries(benchmark::State& state)
{
    auto& w = month();
    for (auto _ : state) {
        const Date to = currentDate();
        benchmark::DoNotOptimize(w.store->systemSeries(HistoryStore::Column::netIn, to - seconds(2592000), to, 160));
    }
}
BENCHMARK(monthSeries)->Unit(benchmark::kMillisecond);

// The same statement through SQLite's own interface on a connection of its own, in this process
// (on the shell's copy when there is one): what the store's own query adds shows against it.
void monthSeriesRawSqlite(benchmark::State& state)
{
    auto& w = month();
    sqlite3* db = nullptr;
    const char* copy = std::getenv("TARNEL_BENCH_HISTORY_COPY");
    sqlite3_open_v2(copy ? copy : w.store->path().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    for (auto _ : state) {
        const int64_t t = duration_cast<seconds>(currentDate().time_since_epoch()).count();
        const int64_t f = t - 2592000;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT (ts - ?) / ? AS b, AVG(net_in) FROM system WHERE ts >= ? AND ts < ? AND net_in IS NOT NULL GROUP BY b ORDER BY b", -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, f);
        sqlite3_bind_int64(statement, 2, 2592000 / 160);
        sqlite3_bind_int64(statement, 3, f);
        sqlite3_bind_int64(statement, 4, t);
        double sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            sum += sqlite3_column_double(statement, 1);
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}
BENCHMARK(monthSeriesRawSqlite)->Unit(benchmark::kMillisecond);

// The page's app ranking over 30 days, 12 apps.
void monthTopApps(benchmark::State& state)
{
    auto& w = month();
    for (auto _ : state) {
        const Date to = currentDate();
        benchmark::DoNotOptimize(w.store->topApps(Metric::network, to - seconds(2592000), to, 12));
    }
}
BENCHMARK(monthTopApps)->Unit(benchmark::kMillisecond);

// All three queries of one load, on the calling thread.
void monthLoadQueries(benchmark::State& state)
{
    auto& w = month();
    for (auto _ : state)
        benchmark::DoNotOptimize(MetricDetailView::queryHistory(*w.store, monthRequest(Metric::network)));
}
BENCHMARK(monthLoadQueries)->Unit(benchmark::kMillisecond);

// From choosing "30 d" on the network page to the results stored: the worker's queries and the
// hand-over to the main thread, which then redraws the page.
void chooseThirtyDays(benchmark::State& state)
{
    auto& w = month();
    MetricDetailView view(Metric::network, *w.model, *w.preferences);
    view.resize(1000, 900);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        view.pickRange(HistoryRange::days30);
        while (view.loadingHistory())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        view.pickRange(HistoryRange::live);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(chooseThirtyDays)->Unit(benchmark::kMillisecond)->UseRealTime();

// One paint of the hero's chart: 300 live points and a second series, at a hero's size.
void heroChartPaint(benchmark::State& state)
{
    AreaChart chart(Palette::network(), [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" kB/s"); });
    std::vector<SeriesPoint> main;
    std::vector<SeriesPoint> second;
    const Date now = currentDate();
    for (int i = 0; i < 300; ++i) {
        const Date date = now - seconds(300 - i);
        main.push_back({ date, 2e6 + 1e6 * std::sin(i / 9.0) });
        second.push_back({ date, 4e5 + 2e5 * std::cos(i / 7.0) });
    }
    chart.setPoints(main);
    chart.setSecondary(second);
    chart.resize(700, 150);
    const int ratio = int(state.range(0));
    QImage image(chart.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        chart.render(&painter);
    }
}
// At the usual 1× and at a 2× (high-density) screen.
BENCHMARK(heroChartPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarnel

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
