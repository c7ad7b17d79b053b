// The history store over a full 31 days: 44,640 minute rows and the most app
// rows the bucket rule allows (40 per 15-minute bucket, 119,040), built once
// through the store's own recording. Each query of the store and the battery
// analysis is timed on it, and so is recording one sample.
#include "model/Insight.h"
#include "model/Metric.h"
#include "model/Snapshot.h"
#include "sampling/BatteryHistory.h"
#include "sampling/HistoryStore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tarnel;

// Equals 900 × 1,888,888, so the first 15-minute bucket is filled from its first second.
constexpr int64_t Start = 1'699'999'200; // a bucket start
constexpr int64_t Days = 31;
constexpr int64_t Minutes = Days * 24 * 60; // 44,640
// Exclusive: the last recorded minute starts at End - 60.
constexpr int64_t End = Start + Minutes * 60;
// More than the 40 apps a bucket keeps, so the store has to choose among them.
constexpr int AppsPerSample = 60;

Date at(int64_t seconds) { return dateFromSecondsSince1970(double(seconds)); }

// Makes the sample of one minute: t gives only its date, index gives its figures. The same index
// always yields the same figures, so each run builds the same history.
Snapshot sampleAt(int64_t t, int64_t index)
{
    Snapshot s;
    s.date = at(t);
    // The position within a day, from 0 up to just under 1. At index 360 it is 0.25, where the
    // sine peaks and user CPU is about 0.35.
    const double phase = double(index % 1440) / 1440.0;
    s.cpu.user = 0.2 + 0.15 * std::sin(phase * 6.283);
    s.cpu.system = 0.05;
    s.memory.app = 8ull << 30;
    s.memory.wired = 2ull << 30;
    // The four rates cycle over 17, 13, 11 and 7 minutes. These lengths share no factor, so the
    // combination repeats only after 17,017 minutes.
    s.disk.readRate = 1e6 * double(index % 17);
    s.disk.writeRate = 5e5 * double(index % 13);
    s.network.inRate = 2e5 * double(index % 11);
    s.network.outRate = 1e5 * double(index % 7);
    s.gpu.utilization = 0.1;
    // Six hours on battery losing a point every five minutes, then six charging.
    const int64_t hour = index / 60 % 12;
    s.battery.present = true;
    s.battery.onAC = hour >= 6;
    // Index 100 gives 95 - 20 = 75. Discharging ends at 23.2 and charging starts from 23, so the
    // level has no jump where the halves meet.
    s.battery.percent = hour < 6 ? 95 - double(index % 360) / 5 : 23 + double(index % 360) / 5;
    s.battery.powerDraw = hour < 6 ? 9.5 : 25.0;
    s.sensors.cpuTemperature = 55 + 10 * phase;
    s.sensors.fans = { FanInfo { 0, 1200, 0, 0 } };
    s.apps.reserve(AppsPerSample);
    // Since 7 and 60 share no factor, the 60 apps hold the CPU values 0.00 to 0.59 once each, and
    // each value moves up one step per 15 minutes. App 5 starts at 0.35 and drops to 0 in bucket
    // 25.
    for (int a = 0; a < AppsPerSample; ++a) {
        AppUsage app;
        app.identity.id = "org.example.app" + std::to_string(a);
        app.identity.name = "App " + std::to_string(a);
        app.identity.bundlePath = "/usr/share/applications/app" + std::to_string(a) + ".desktop";
        // The busiest apps change through the day, so the top 40 vary.
        app.cpu = 0.01 * double((a * 7 + index / 15) % 60);
        app.memory = uint64_t(50 + a) << 20;
        app.power = 0.1 * double(a % 5);
        app.diskWrite = 1e4 * double(a % 9);
        app.netIn = 1e4 * double(a % 4);
        s.apps.push_back(std::move(app));
    }
    return s;
}

// Owns the temporary folder, the clock and the store built in it. The constructor replays the 31
// days minute by minute; the destructor closes the store and deletes the folder.
struct History {
    std::filesystem::path folder;
    // Shared with the store's clock function, so writing here moves the time the store sees
    // without waiting for real time.
    std::shared_ptr<double> clock = std::make_shared<double>(double(Start));
    std::unique_ptr<HistoryStore> store;

    History()
    {
        char pattern[] = "/tmp/tarnel-history-bench-XXXXXX";
        // mkdtemp writes the final name into the array and returns null on failure. The fallback
        // is the shared /tmp itself, which is why the destructor must not delete that path.
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        HistoryStore::Options options;
        options.path = folder / "History.sqlite";
        options.clock = [clock = clock] { return *clock; };
        store = std::make_unique<HistoryStore>(options);
        for (int64_t i = 0; i < Minutes; ++i) {
            const int64_t t = Start + 60 * i;
            *clock = double(t + 59);
            // The clock stands at the last second of the minute being recorded. The 60 matches one
            // sample per minute; BM_RecordOneSample passes 1 for one per second.
            store->record(sampleAt(t, i), 60, false);
            // One insight a day, 31 in all, so a query for the latest 20 has more to pick from
            // than it returns.
            if (i % 1440 == 0) {
                Insight insight;
                insight.id = Uuid::random();
                insight.date = at(t);
                insight.kind = Insight::Kind::cpu;
                insight.appID = "org.example.app1";
                insight.appName = "App 1";
                insight.title = "App 1 is busy";
                insight.detail = "In the background.";
                store->saveInsight(insight);
            }
        }
        *clock = double(End);
        // The clock is already at End, so by the store's time the last bucket is over when it is
        // flushed, before the rows are counted.
        store->flushPending();
        // Goes to stderr to keep it out of the benchmark report on stdout.
        std::fprintf(stderr, "history: %lld system rows, %lld app rows, %.1f MB on disk\n",
            (long long)count("system"), (long long)count("apps"), double(store->fileSize()) / 1e6);
    }

    ~History()
    {
        // The database must be closed before its folder is removed.
        store.reset();
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code error;
        if (folder != "/tmp")
            std::filesystem::remove_all(folder, error);
    }

    // SQL cannot bind a table name as a parameter, so it is joined into the text and must be a
    // literal from this code. No row or a value that is not an integer counts as 0.
    int64_t count(const std::string& table) const
    {
        const auto rows = store->query("SELECT COUNT(*) FROM " + table);
        return rows.empty() ? 0 : sqlInteger(rows.front()[0]).value_or(0);
    }
};

// Built on the first call and shared by the query benchmarks. Each of them calls this before its
// loop, so the long build is never timed, and a run filtered to BM_RecordOneSample skips it.
History& history()
{
    static History built;
    return built;
}

// 8,640 points over 30 days is one per 300 seconds, or five minute rows each.
void BM_SystemSeries30Days(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->systemSeries(HistoryStore::Column::cpu, at(End - 30 * 86'400), at(End), 8640));
}

// 160 points over a day is one per 540 seconds, or nine minute rows each.
void BM_SystemSeriesDay(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->systemSeries(HistoryStore::Column::netIn, at(End - 86'400), at(End), 160));
}

void BM_AppSeries31Days(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->appSeries("org.example.app5", Metric::disk, at(Start), at(End)));
}

void BM_AverageSinceDay(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->averageSince(HistoryStore::Column::cpu, at(End - 86'400)));
}

void BM_SumSince31Days(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->sumSince(HistoryStore::Column::netIn, at(Start)));
}

void BM_PeakSince31Days(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->peakSince(HistoryStore::Column::cpuTemp, at(Start)));
}

void BM_OldestDate(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->oldestDate());
}

// The first argument is the metric's enum value, the second the span in days.
void BM_TopApps(benchmark::State& state)
{
    auto& h = history();
    const auto metric = Metric(state.range(0));
    const int64_t span = state.range(1) * 86'400;
    // Both ends are moved back 300 seconds, so they fall 600 seconds into a bucket instead of on
    // its start.
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->topApps(metric, at(End - span - 300), at(End - 300), 20));
    state.SetLabel(std::string(rawValue(metric)) + " over " + std::to_string(state.range(1)) + " d");
}

void BM_AppCPUValues7Days(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->appCPUValues("org.example.app5", 7, at(End)));
}

void BM_RecentInsights(benchmark::State& state)
{
    auto& h = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(h.store->recentInsights(20));
}

void BM_BatteryAnalysis(benchmark::State& state)
{
    auto& h = history();
    // Lets the analysis read its series from the store, so the timing includes those queries as
    // well as the calculation.
    const BatteryHistory::SeriesSource source = [&h](HistoryStore::Column column, Date from, Date to, int64_t count) {
        return h.store->systemSeries(column, from, to, count);
    };
    bool found = false;
    for (auto _ : state) {
        auto result = BatteryHistory::analyse(source, at(End));
        found = result.first.has_value();
        benchmark::DoNotOptimize(result);
    }
    // Tells which outcome was timed.
    state.SetLabel(found ? "usual use found" : "no usual use");
}

void BM_FileSize(benchmark::State& state)
{
    auto& h = history();
    int64_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(size = h.store->fileSize());
    state.counters["MB"] = double(size) / 1e6;
}

// One sample with 60 apps, recorded second by second into a fresh file: the
// minute and bucket writes are included at their real rate (one per 60 and
// per 900 samples).
void BM_RecordOneSample(benchmark::State& state)
{
    char pattern[] = "/tmp/tarnel-record-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern) ? pattern : "/tmp/tarnel-record-bench";
    auto clock = std::make_shared<double>(double(Start));
    {
        HistoryStore::Options options;
        options.path = folder / "History.sqlite";
        options.clock = [clock] { return *clock; };
        HistoryStore store(options);
        // One sample is reused with a new date each pass, so building its 60 apps is not timed.
        Snapshot sample = sampleAt(Start, 0);
        int64_t t = Start;
        store.record(sample, 1, false); // the first sample's prune is not part of the steady state
        for (auto _ : state) {
            // The store's clock and the sample's date must advance together, one second per pass;
            // that is what brings a minute write every 60 passes and a bucket write every 900.
            ++t;
            *clock = double(t);
            sample.date = at(t);
            store.record(sample, 1, false);
        }
    }
    std::error_code error;
    // The store went out of scope with the block above, so its file is closed by now.
    std::filesystem::remove_all(folder, error);
}

} // namespace

BENCHMARK(BM_SystemSeries30Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SystemSeriesDay)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_AppSeries31Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_AverageSinceDay)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SumSince31Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PeakSince31Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OldestDate)->Unit(benchmark::kMillisecond)->Repetitions(5);
// The product gives six metrics over one day, and the two added pairs give CPU and memory over 30
// days: eight variants.
BENCHMARK(BM_TopApps)
    ->ArgsProduct({ { int64_t(Metric::cpu), int64_t(Metric::memory), int64_t(Metric::disk), int64_t(Metric::network),
                        int64_t(Metric::gpu), int64_t(Metric::battery) },
        { 1 } })
    ->Args({ int64_t(Metric::cpu), 30 })
    ->Args({ int64_t(Metric::memory), 30 })
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_AppCPUValues7Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RecentInsights)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BatteryAnalysis)->Unit(benchmark::kMillisecond)->Repetitions(5);
// Run once, as it serves to report the file's size in the MB counter.
BENCHMARK(BM_FileSize)->Iterations(1);
BENCHMARK(BM_RecordOneSample)->Unit(benchmark::kMicrosecond)->Repetitions(5);
