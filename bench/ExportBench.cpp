// The share menu's work on the main thread: the processes CSV of 2,000 processes (goal at most
// 10 ms), the share card image (150 ms), the dashboard image (300 ms) and the text summary (2 ms).
#include "support/OverviewSample.h"

#include "ui/main/ExportText.h"
#include "ui/main/ShareCard.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace tarnel;
using namespace tarnel::sample;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "ExportBench";
    static char* argv[] = { name, nullptr };
    // The lambda runs once, on the first call, so the platform is set just before the application
    // is constructed. The object is held by a pointer and never deleted, which avoids tearing Qt
    // down during static destruction.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// 200 apps of ten processes each, names and paths that need quoting among them.
Snapshot busySnapshot()
{
    // The apps come from the shared sample and only their process lists are replaced. Processes
    // are appended directly, so each app's own totals stay as the sample set them.
    Snapshot snapshot = sampleSnapshot(200, true);
    int32_t pid = 1000;
    for (AppUsage& app : snapshot.apps) {
        app.processes.clear();
        for (int i = 0; i < 10; ++i) {
            ProcessUsage process;
            process.pid = pid++;
            // Processes 0, 3, 6 and 9 of each app have a comma in their name, which a CSV field
            // can hold only in quotes.
            process.name = i % 3 == 0 ? "Web Content, tab " + std::to_string(i) : "helper-" + std::to_string(i);
            process.path = "/usr/lib/" + app.identity.name + "/bin/helper";
            // The pid has already moved on here: the first process, pid 1000, gets 1001 × 4096 × 1
            // = 4,100,096 bytes.
            process.memory = static_cast<uint64_t>(pid) * 4096 * (i + 1);
            process.cpu = 0.01 * i;
            process.limited = i == 9;
            app.processes.push_back(process);
            if (i == 0)
                snapshot.ports[process.pid] = { 3000, 5173 };
        }
    }
    // The number of pids handed out, so it follows the number of apps.
    snapshot.processCount = pid - 1000;
    return snapshot;
}

// Produces text only, so unlike the other benchmarks here it starts no QApplication.
void processesCsv(benchmark::State& state)
{
    const Snapshot snapshot = busySnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(processesCSV(snapshot));
    state.counters["processes"] = static_cast<double>(snapshot.processCount);
}
BENCHMARK(processesCsv)->Unit(benchmark::kMillisecond);

void summary(benchmark::State& state)
{
    application();
    OverviewWorld world;
    feed(*world.model, busySnapshot());
    world.model->setInsights(sampleInsights(30));
    // Gathered once, outside the timing; only the current time is renewed in each pass, so the
    // figure is for composing the text.
    SummaryInputs inputs = summaryInputs(*world.model, *world.preferences);
    for (auto _ : state) {
        inputs.now = currentDate();
        benchmark::DoNotOptimize(summaryText(world.model->snapshot(), inputs));
    }
}
BENCHMARK(summary)->Unit(benchmark::kMillisecond);

void shareCardImage(benchmark::State& state)
{
    application();
    OverviewWorld world;
    // The model is filled before the loop, so each pass renders the same data and no ingest is
    // counted.
    feed(*world.model, busySnapshot(), 300);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderShareCard(*world.model, Appearance::dark));
}
BENCHMARK(shareCardImage)->Unit(benchmark::kMillisecond);

void dashboardImage(benchmark::State& state)
{
    application();
    OverviewWorld world;
    feed(*world.model, busySnapshot(), 300);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderDashboard(*world.model, *world.preferences, Appearance::light));
}
BENCHMARK(dashboardImage)->Unit(benchmark::kMillisecond);

} // namespace
