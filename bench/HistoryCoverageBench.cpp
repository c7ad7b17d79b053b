// The History settings page's coverage of the last 30 days, read on its worker from a
// history file holding a minute row for every minute of them (goal: under 200 ms, within
// 1.2× of the sqlite3 shell answering the same: bench/history-coverage-vs-sqlite3.sh,
// which also passes TARNEL_BENCH_HISTORY_COPY for the shell's copy of the file).
#include "ui/settings/HistoryCoverage.h"

#include "sampling/HistoryStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace tarnel;

namespace {

struct CoverageWorld {
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;
    QDateTime now = QDateTime::currentDateTime();

    CoverageWorld()
    {
        HistoryStore::Options options;
        options.path = std::filesystem::path(dir.path().toStdString()) / "History.sqlite";
        store = std::make_unique<HistoryStore>(options);
        const int64_t end = now.toSecsSinceEpoch() / 60 * 60;
        store->execute("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199) "
                       "INSERT INTO system (ts, cpu, mem_used, disk_read, disk_write, net_in, net_out, gpu, power) "
                       "SELECT ? - i * 60, (i % 100) * 0.01, 1e10, 2e6, 1e6, 3e5 + i % 1000, 4e4, 0.1, 20 FROM m",
            { end });
        // As the running program's file is between writes: the log folded into the database.
        store->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        if (const char* copy = std::getenv("TARNEL_BENCH_HISTORY_COPY"))
            std::filesystem::copy_file(store->path(), copy, std::filesystem::copy_options::overwrite_existing);
    }
};

void BM_HistoryCoverage30Days(benchmark::State& state)
{
    CoverageWorld world;
    int days = 0;
    for (auto _ : state) {
        const HistoryCoverage read = HistoryCoverage::read(*world.store, world.now);
        days = read.daysRecorded();
        benchmark::DoNotOptimize(read.coverage.data());
    }
    state.counters["days"] = days;
}
BENCHMARK(BM_HistoryCoverage30Days)->Unit(benchmark::kMillisecond);

} // namespace
