// Two settings pages' figures. The Menu Bar page open while the model takes one
// snapshot a second: the main thread's time per snapshot for the page's ten status-item
// renders (goal: under 4 ms), beside the same snapshot with the page closed, so the
// difference is the page's own. The History page's coverage of 30 days of minute rows,
// read on its worker (goal: under 200 ms, within 1.2× of the sqlite3 shell running the
// same statements: bench/history-coverage-vs-sqlite3.sh).
#include "ui/settings/SettingsFixture.h"

#include "ui/settings/HistoryCoverage.h"
#include "ui/settings/MenuBarSettings.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace tarnel;

namespace {

QApplication& settingsBenchApplication()
{
    static int argc = 1;
    static char name[] = "SettingsPagesBench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// The snapshot of the n-th second: the figures move as a working machine's do.
Snapshot secondSnapshot(int64_t n)
{
    Snapshot s = panelfixture::busySnapshot();
    s.date = s.date + std::chrono::seconds(n);
    s.cpu.user = 0.05 + 0.01 * double(n % 60);
    s.memory.app += uint64_t(n % 97) << 20;
    s.network.inRate = 1e5 * double(n % 13);
    s.disk.writeRate = 3e5 * double(n % 7);
    return s;
}

// shown: 1 with the Menu Bar page open (its refresh, renders and painting), 0 with it
// closed (the model's own work on a snapshot, which the page's figure leaves out).
// The page at the window's width over a model that has had its first snapshot.
struct MenuBarPageWorld {
    settingsfixture::SettingsWorld world;
    std::unique_ptr<MenuBarSettings> page;

    explicit MenuBarPageWorld(bool shown)
    {
        settingsBenchApplication();
        world.show(secondSnapshot(0));
        page = std::make_unique<MenuBarSettings>(*world.context);
        page->resize(640, 900);
        if (shown)
            page->show();
        QCoreApplication::processEvents();
    }
};

void BM_MenuBarPagePerSnapshot(benchmark::State& state)
{
    MenuBarPageWorld w(state.range(0) != 0);
    int64_t n = 1;
    for (auto _ : state) {
        w.world.show(secondSnapshot(n++));
        // The pictures repainted, as the window would before the next second.
        QCoreApplication::processEvents();
    }
    state.counters["renders_per_refresh"] = w.page->rendersPerRefresh();
}
BENCHMARK(BM_MenuBarPagePerSnapshot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The page's refresh alone: the ten renders and the cards' texts, without painting.
void BM_MenuBarPageRefresh(benchmark::State& state)
{
    MenuBarPageWorld w(true);
    for (auto _ : state)
        w.page->refresh();
    state.counters["renders_per_refresh"] = w.page->rendersPerRefresh();
}
BENCHMARK(BM_MenuBarPageRefresh)->Unit(benchmark::kMillisecond);

// A history file holding a minute row for each of the last 30 days' minutes.
struct CoverageWorld {
    settingsfixture::SettingsWorld world;
    QDateTime now = QDateTime::currentDateTime();

    CoverageWorld()
    {
        const int64_t end = now.toSecsSinceEpoch() / 60 * 60;
        world.store->execute(
            "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199) "
            "INSERT INTO system (ts, cpu, mem_used, disk_read, disk_write, net_in, net_out, gpu, power) "
            "SELECT ? - i * 60, (i % 100) * 0.01, 1e10, 2e6, 1e6, 3e5 + i % 1000, 4e4, 0.1, 20 FROM m",
            { end });
        // As the running program's file is between writes: the log folded into the database.
        world.store->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        // A byte copy for the sqlite3 shell to run the same statements on.
        if (const char* copy = std::getenv("TARNEL_BENCH_HISTORY_COPY"))
            std::filesystem::copy_file(world.store->path(), copy, std::filesystem::copy_options::overwrite_existing);
    }
};

void BM_HistoryCoverage30Days(benchmark::State& state)
{
    settingsBenchApplication();
    CoverageWorld coverage;
    int days = 0;
    for (auto _ : state) {
        const HistoryCoverage read = HistoryCoverage::read(*coverage.world.store, coverage.now);
        days = read.daysRecorded();
        benchmark::DoNotOptimize(read.coverage.data());
    }
    state.counters["days"] = days;
}
BENCHMARK(BM_HistoryCoverage30Days)->Unit(benchmark::kMillisecond);

} // namespace
