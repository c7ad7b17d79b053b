/*
 * Builds an AppModel with its sampler and delayed work stubbed out, so the caller decides what it
 * shows. OverviewWorld wires the model to a store and preferences in a temporary folder;
 * sampleSnapshot and sampleInsights make the data, and feed pushes a snapshot with an invented
 * past into the model. The figures are fixed, while dates count from currentDate() and insight ids
 * are random.
 */
#pragma once

// A model over temporary files with a realistic machine in it, for the main
// window's gallery sheets and benchmarks. Header only: it needs no test library.

#include "app/AppModel.h"
#include "model/Preferences.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace tarnel::sample {

// A sampler that never samples: the sample feeds the model itself.
class StillSampler final : public SampleSource {
public:
    // The handler is dropped, so no snapshot can reach the model this way.
    void setOnSnapshot(Handler) override { }
    void start() override { }
    void updateSettings(Sampler::Settings) override { }
    void changeVisibility(Sampler::Visibility) override { }
    void sampleNow() override { }
};

// The model is given raw pointers to the store, the preferences and the tracker, so the order of
// the fields matters: they are destroyed in reverse, the model first and the folder last. Keep the
// object where it was built, as the tracker's own address is handed out.
struct OverviewWorld {
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<HistoryStore> store;
    ActivityTracker tracker;
    std::unique_ptr<AppModel> model;

    OverviewWorld()
    {
        const std::filesystem::path root = dir.path().toStdString();
        preferences = std::make_unique<Preferences>(root / "defaults.json", Preferences::Environment {});
        HistoryStore::Options options;
        options.path = root / "History.sqlite";
        store = std::make_unique<HistoryStore>(options);
        AppModel::Environment environment;
        environment.sampler = std::make_unique<StillSampler>();
        environment.history = store.get();
        environment.preferences = preferences.get();
        environment.activity = &tracker;
        // Delayed work is thrown away, so nothing passed here fires later, in the middle of a
        // sheet or a benchmark.
        environment.afterOnMain = [](double, std::function<void()>) { };
        // Runs the work in the calling thread before returning, so it needs no event loop.
        environment.toMain = [](std::function<void()> work) { work(); };
        environment.findDocker = [] { return std::optional<std::string>(); };
        model = std::make_unique<AppModel>(std::move(environment));
    }
};

inline AppUsage sampleApp(const std::string& id, const std::string& name, double cpu, uint64_t memory, double power,
    AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage app;
    app.identity.id = id;
    app.identity.name = name;
    app.identity.kind = kind;
    app.cpu = cpu;
    app.memory = memory;
    app.power = power;
    ProcessUsage process;
    // A repeatable made-up pid between 1000 and 1996, taken from the memory figure; two apps with
    // equal memory get the same one.
    process.pid = static_cast<int32_t>(1000 + memory % 997);
    process.name = name;
    app.processes.push_back(process);
    return app;
}

// One process of an app's part, for breakdowns.
inline ProcessUsage sampleProcess(int32_t pid, const std::string& name, AppComponent component, double cpu, uint64_t memory)
{
    ProcessUsage process;
    process.pid = pid;
    process.name = name;
    process.component = component;
    process.cpu = cpu;
    process.memory = memory;
    return process;
}

// A developer's machine at work: no battery, no graphics figure, `apps` apps
// in all (the first few with real names, long ones among them).
inline Snapshot sampleSnapshot(std::size_t apps, bool temperatures)
{
    Snapshot s;
    s.date = currentDate();
    s.cpu.user = 0.31;
    s.cpu.system = 0.12;
    s.cpu.logicalCores = 8;
    s.memory.total = 32ull << 30;
    // App, wired and compressed make 18 GiB of the 32, the sum feed() uses for the memory series;
    // cached is not part of it.
    s.memory.app = 14ull << 30;
    s.memory.wired = 3ull << 30;
    s.memory.compressed = 1ull << 30;
    s.memory.cached = 9ull << 30;
    s.memory.pressure = MemoryPressure::warning;
    s.gpu.name = "";
    VolumeInfo root;
    root.name = "/";
    root.path = "/";
    root.total = 1'000'000'000'000;
    root.available = 212'000'000'000;
    root.isRoot = true;
    s.disk.volumes = { root };
    s.disk.readRate = 12'400'000;
    s.disk.writeRate = 3'100'000;
    s.network.inRate = 2'450'000;
    s.network.outRate = 310'000;
    s.battery.present = false;
    // Without these readings the CPU temperature stays unset, and feed() then adds no temperature
    // series.
    if (temperatures) {
        s.sensors.cpuTemperature = 71.5;
        FanInfo fan;
        fan.rpm = 2412.7;
        fan.maxRPM = 5200;
        s.sensors.fans = { fan };
        s.sensors.systemPower = 38.2;
        s.thermal = ThermalState::fair;
    }
    const std::vector<std::pair<std::string, std::string>> named {
        { "code", "Visual Studio Code – Insiders Edition (Preview Channel)" },
        { "firefox", "Firefox" },
        { "slack", "Slack" },
        { "docker", "Docker Desktop" },
        { "spotify", "Spotify" },
        { "thunderbird", "Thunderbird Mail" },
    };
    // CPU, memory and power fall off with rank: the first app has 0.6, 2400 MiB and 6.0, the third
    // 0.2, 800 MiB and 2.0. Past the six named apps the index goes into both id and name, starting
    // with app6.
    for (std::size_t i = 0; i < apps; ++i) {
        const std::string id = i < named.size() ? named[i].first : "app" + std::to_string(i);
        const std::string name = i < named.size() ? named[i].second : "Background Helper " + std::to_string(i);
        s.apps.push_back(sampleApp(id, name, 0.6 / double(i + 1), (uint64_t(2400) << 20) / (i + 1), 6.0 / double(i + 1)));
    }
    // Comes on top of the count asked for, so 10 apps give 11 entries.
    s.apps.push_back(sampleApp("system", "Linux", 0.4, 3ull << 30, 2.0, AppIdentity::Kind::system));
    return s;
}

inline std::vector<Insight> sampleInsights(std::size_t count)
{
    static const char* titles[] = { "Firefox is busy in the background", "Slack keeps growing",
        "The file indexer is working hard", "Docker Desktop is writing a lot", "Backups are running" };
    static const char* ids[] = { "firefox", "slack", "job:indexer", "docker", "job:backup" };
    static const char* names[] = { "Firefox", "Slack", "File indexing", "Docker Desktop", "Backups" };
    std::vector<Insight> insights;
    const Date now = currentDate();
    for (std::size_t i = 0; i < count; ++i) {
        Insight insight;
        insight.id = Uuid::random();
        const std::size_t k = i % 5;
        // The five texts repeat in turn. Indexes 1 and 6 both give slack, while 11 gives slack-11.
        insight.appID = i < 5 ? ids[k] : std::string(ids[k]) + (i >= 10 ? "-" + std::to_string(i) : "");
        insight.appName = names[k];
        insight.title = titles[k];
        insight.detail = "It has used 85% of a core for 6 minutes while you were elsewhere, far above its usual 4%.";
        insight.kind = k == 1 ? Insight::Kind::memory : k == 3 ? Insight::Kind::disk : Insight::Kind::cpu;
        // Ages are 40, 440, 840 seconds and so on, so the newest insight comes first.
        insight.date = now - std::chrono::seconds(40 + 400 * i);
        insights.push_back(insight);
    }
    return insights;
}

// Fills the model as a publish would: sample, steady apps, live series.
inline void feed(AppModel& model, const Snapshot& snapshot, int seconds = 90)
{
    // Runs from the oldest second to the one just before the snapshot, so points are appended in
    // time order. With seconds at 0 there is no past, but the snapshot is still set.
    for (int i = seconds; i > 0; --i) {
        Snapshot past = snapshot;
        past.date = snapshot.date - std::chrono::seconds(i);
        // Swings between 0 and 1, one full turn in about 44 seconds, which puts the user share of
        // the CPU at 0.6 to 1.6 times the snapshot's.
        const double wave = 0.5 + 0.5 * std::sin(i / 7.0);
        past.cpu.user = snapshot.cpu.user * (0.6 + wave);
        // A snapshot at 71.5 degrees gets a past between 63.5 and 73.5.
        if (past.sensors.cpuTemperature)
            past.sensors.cpuTemperature = *snapshot.sensors.cpuTemperature - 8 + 10 * wave;
        model.appendLive(past.cpu.user + past.cpu.system, LiveKey::cpu, past);
        model.appendLive(double(past.memory.app + past.memory.wired + past.memory.compressed) * (0.95 + 0.05 * wave),
            LiveKey::memory, past);
        model.appendLive(past.disk.readRate * wave, LiveKey::diskRead, past);
        model.appendLive(past.disk.writeRate * wave, LiveKey::diskWrite, past);
        model.appendLive(past.network.inRate * wave, LiveKey::netIn, past);
        model.appendLive(30 + 8 * wave, LiveKey::power, past);
        if (past.sensors.cpuTemperature)
            model.appendLive(*past.sensors.cpuTemperature, LiveKey::temperature, past);
    }
    model.setSteadyApps(snapshot.apps);
    model.setSnapshot(snapshot);
}

} // namespace tarnel::sample
