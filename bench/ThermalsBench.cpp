// The Thermals page per snapshot on a machine with many sensors, the 30-day temperature history
// load, and the battery outlook over a full live power series.
#include "model/Snapshot.h"
#include "sampling/BatteryOutlook.h"
#include "sampling/HistoryStore.h"

#include "ui/thermals/ThermalsPage.h"
#include "ui/thermals/ThermalsView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tarnel {
namespace {

// Values are computed from tick and the loop indices alone, so two runs give the page the same
// load, and consecutive ticks differ in their readings. The totals are 128 sensor readings in 8
// groups, 4 fans and 60 apps.
Snapshot busyMachine(int tick)
{
    Snapshot s;
    s.date = currentDate();
    s.cpu.logicalCores = 16;
    const char* ids[] = { "pcores", "ecores", "cpu", "gpu", "ssd", "wifi", "battery", "board" };
    for (int g = 0; g < 8; ++g) {
        SensorGroup group { ids[g], ids[g], "cpu", {} };
        // The remainder keeps readings between 30 and 89. With g = 1, r = 2 and tick = 5 the sum
        // is 14 + 3 + 5 = 22, so the reading is 52.
        for (int r = 0; r < 16; ++r)
            group.readings.push_back(30 + (r * 7 + g * 3 + tick) % 60);
        s.sensors.groups.push_back(group);
    }
    for (int f = 0; f < 4; ++f)
        s.sensors.fans.push_back({ f, 1500.0 + 100 * f + tick % 50, 800, 6000 });
    s.sensors.cpuTemperature = 60 + tick % 10;
    s.sensors.gpuTemperature = 55;
    s.sensors.systemPower = 40;
    for (int a = 0; a < 60; ++a) {
        AppUsage app;
        app.identity.id = "app" + std::to_string(a);
        app.identity.name = app.identity.id;
        app.power = 0.1 * a;
        app.powerEstimated = true;
        s.apps.push_back(app);
    }
    return s;
}

// Main-thread time the page spends on one new snapshot: rebuild and lay out.
void thermalsPagePerSnapshot(benchmark::State& state)
{
    ThermalsPage page;
    page.resize(1000, 1400);
    // A hidden widget gets no layout or paint events, so the page must be shown before the loop.
    page.show();
    int tick = 0;
    for (auto _ : state) {
        page.setSnapshot(busyMachine(++tick), true);
        // Layout and repaint requests wait in the event queue; handling them here puts their cost
        // inside the timed round.
        QApplication::processEvents();
    }
}
BENCHMARK(thermalsPagePerSnapshot)->Unit(benchmark::kMillisecond);

// A store with 30 days of minute rows with temperatures. With TARNEL_BENCH_HISTORY naming a
// file, that file is the store (filled when it has no rows, kept afterwards), so the sqlite3
// shell can run the same statements on the very same file.
struct MonthStore {
    // Stays empty when the environment names the file, which is how the destructor knows there is
    // nothing to delete.
    std::filesystem::path folder;
    std::unique_ptr<HistoryStore> store;
    Date now = currentDate();

    MonthStore()
    {
        HistoryStore::Options options;
        if (const char* kept = std::getenv("TARNEL_BENCH_HISTORY"); kept && *kept) {
            options.path = kept;
        } else {
            // The process id keeps two runs at the same time out of each other's folder.
            folder = std::filesystem::temp_directory_path() / ("tarnel-thermals-bench-" + std::to_string(getpid()));
            std::filesystem::create_directories(folder);
            options.path = folder / "History.sqlite";
        }
        store = std::make_unique<HistoryStore>(options);
        // A store that already has a date is used as it is; inserting again would add a second
        // month to it.
        if (store->oldestDate())
            return;
        const auto end = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // The recursion yields i from 0 to 43199, which is 43,200 rows or 30 days of 1,440
        // minutes, counted back from now. The remainders 97 and 89 vary the temperatures: 45 to
        // 73.8 for the CPU, 40 to 57.6 for the GPU.
        store->execute("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199) "
                       "INSERT INTO system (ts, cpu, cpu_temp, gpu_temp) "
                       "SELECT ? - i * 60, 0.2, 45 + (i % 97) * 0.3, 40 + (i % 89) * 0.2 FROM m",
            { int64_t(end) });
    }
    ~MonthStore()
    {
        // The store goes first, so that nothing holds the database open when its folder is
        // removed.
        store.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

void thermalHistoryMonth(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the month is filled once, before the timed loop.
    static MonthStore month;
    for (auto _ : state) {
        const Date to = currentDate();
        auto history = ThermalsView::queryHistory(*month.store, to - std::chrono::hours(24 * 30), to);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK(thermalHistoryMonth)->Unit(benchmark::kMillisecond);

void outlookFrom300Points(benchmark::State& state)
{
    Snapshot s;
    s.date = currentDate();
    s.battery.present = true;
    s.battery.percent = 64;
    s.battery.onAC = false;
    s.battery.fullCapacity = 4000;
    s.battery.voltage = 15.4;
    s.battery.powerDraw = 11;
    std::vector<SeriesPoint> points;
    // One point a second, from 300 seconds before the snapshot to 1 second before it, swinging
    // between 9 and 11.
    for (int i = 0; i < 300; ++i)
        points.push_back({ s.date - std::chrono::seconds(300 - i), 10 + std::sin(i / 7.0) });
    BatteryHistory::Usual usual { .percentPerHour = 11, .watts = 10, .hours = 6, .days = 14 };
    for (auto _ : state)
        benchmark::DoNotOptimize(BatteryOutlook::make(s, points, usual));
}
BENCHMARK(outlookFrom300Points)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tarnel

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets need the application to exist first. It also takes Qt's own options out of argc and
    // argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
