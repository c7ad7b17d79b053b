// One sample's way through the central model on the main thread: 300 apps made
// of 2,000 processes, a dozen projects, every live series at its 300 points and
// the recent-apps ring at its 150 entries, with the panel open so the sample is
// published, the steady apps averaged and the health verdict taken.
#include "app/AppModel.h"
#include "base/MainThread.h"
#include "model/Preferences.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace tarnel;

// The model needs a sample source, but each override is empty: the handler is dropped and no timer
// or thread starts. Samples reach the model only through the benchmark's own ingest calls, so none
// can arrive in the middle of a timed pass.
class QuietSampler final : public SampleSource {
public:
    void setOnSnapshot(Handler) override { }
    void start() override { }
    void updateSettings(Sampler::Settings) override { }
    void changeVisibility(Sampler::Visibility) override { }
    void sampleNow() override { }
};

// Builds the same machine for any second: pids, names, paths, memory and start ticks stay put,
// while the date, user CPU, inbound rate and process CPU follow the argument. Consecutive samples
// therefore read as the same processes a moment later, not as processes ending and starting.
Snapshot bigSample(int second)
{
    Snapshot s;
    s.date = dateFromSecondsSince1970(1'700'000'000.0 + second);
    s.cpu.user = 0.2 + (second % 10) * 0.01;
    s.cpu.system = 0.05;
    s.cpu.logicalCores = 8;
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    s.memory.pressurePercent = 35;
    s.network.inRate = 12'345 + second;
    s.gpu.utilization = 0.1;
    s.sensors.cpuTemperature = 55;
    s.sensors.fans = { FanInfo { 0, 1500 } };
    s.battery.present = true;
    s.battery.percent = 80;
    s.processCount = 2000;
    // Pids run on across the apps from 100 to 2,099, so no two processes share one.
    int32_t pid = 100;
    for (int a = 0; a < 300; ++a) {
        AppUsage app;
        app.identity.id = "org.example.App" + std::to_string(a);
        app.identity.name = "Application " + std::to_string(a);
        app.identity.bundlePath = "/usr/share/applications/" + app.identity.id + ".desktop";
        app.identity.kind = AppIdentity::Kind::app;
        const int processes = a < 200 ? 7 : 6; // 200 × 7 + 100 × 6 = 2,000
        for (int p = 0; p < processes; ++p) {
            ProcessUsage process;
            process.pid = pid++;
            process.name = "helper-" + std::to_string(p);
            process.path = "/usr/lib/app/" + process.name;
            // Loads stay between 0 and 0.12 and shift each second: app 3, process 2 at second 10
            // gives 15 % 13 = 2, so 0.02.
            process.cpu = ((a + p + second) % 13) * 0.01;
            process.memory = uint64_t(50 + p) << 20;
            process.diskRead = 10.0 * p;
            process.netIn = 5.0 * a;
            process.startTicks = 1000 + uint64_t(process.pid);
            app.add(process);
        }
        s.apps.push_back(std::move(app));
    }
    for (int p = 0; p < 12; ++p) {
        Project project;
        project.path = "/home/dev/project" + std::to_string(p);
        project.name = "project" + std::to_string(p);
        ProjectProcess server;
        // From 50,000 up, clear of the app processes' pids.
        server.pid = 50'000 + p;
        server.name = "node";
        server.ports = { 3000 + p };
        server.memory = 200ull << 20;
        project.processes = { server };
        s.projects.push_back(std::move(project));
    }
    return s;
}

void BM_IngestOnScreen(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tarnel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        Preferences prefs(folder / "settings.json", Preferences::Environment {});
        HistoryStore::Options options;
        options.path = folder / "History.sqlite";
        HistoryStore store(options);
        ActivityTracker tracker;
        // Drives both the sample dates and the model's clock, which reads it by reference. It must
        // outlive the model, so it is declared first, as are the store, the preferences and the
        // tracker handed over as plain pointers.
        int second = 0;
        AppModel::Environment environment;
        environment.sampler = std::make_unique<QuietSampler>();
        environment.history = &store;
        environment.preferences = &prefs;
        environment.activity = &tracker;
        environment.now = [&second] { return dateFromSecondsSince1970(1'700'000'000.0 + second); };
        // This callback and the next discard the work they are given, so delayed and posted tasks
        // never run and the timing covers what ingest does before it returns.
        environment.afterOnMain = [](double, std::function<void()>) { };
        environment.toMain = [](std::function<void()>) { };
        environment.findDocker = [] { return std::optional<std::string>(); };
        AppModel model(std::move(environment));

        // Samples prepared ahead, so the loop times the model alone.
        std::vector<Snapshot> samples;
        for (int i = 0; i < 16; ++i)
            samples.push_back(bigSample(i));
        // Warms the model up past the 300 points of a live series, with the panel not yet shown.
        // The 16 samples repeat, so each copy gets a new date: second 16 reuses sample 0 but is
        // dated 16.
        for (; second < 320; ++second) {
            Snapshot s = samples[second % samples.size()];
            s.date = dateFromSecondsSince1970(1'700'000'000.0 + second);
            model.ingest(std::move(s), {});
        }
        model.setPanelVisible(true);
        for (auto _ : state) {
            // Copying 2,000 processes is costly in itself, so it stays outside the measured time;
            // BM_CopyOfTheSample times it alone.
            state.PauseTiming();
            Snapshot s = samples[second % samples.size()];
            s.date = dateFromSecondsSince1970(1'700'000'000.0 + second);
            ++second;
            state.ResumeTiming();
            model.ingest(std::move(s), {});
            benchmark::DoNotOptimize(model.revision());
        }
        // Has to come while the store and its folder still exist.
        model.waitForHistoryQueue();
    }
    // The inner block has ended by now, so the model and the store are destroyed before their
    // files go.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IngestOnScreen)->Unit(benchmark::kMicrosecond);

// The yardstick, in the same run: one copy of the same sample, which a publish
// cannot avoid (the published and the newest sample are kept apart).
void BM_CopyOfTheSample(benchmark::State& state)
{
    const Snapshot sample = bigSample(0);
    for (auto _ : state) {
        Snapshot copy = sample;
        // Keeps the compiler from dropping the unused copy. The copy dies at the end of each pass,
        // so freeing it is timed too.
        benchmark::DoNotOptimize(copy.apps.data());
    }
}
BENCHMARK(BM_CopyOfTheSample)->Unit(benchmark::kMicrosecond);

} // namespace
