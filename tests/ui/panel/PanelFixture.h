/*
 * Supplies the panel tests with sample data and a working AppModel that nothing but the test
 * itself feeds. app builds one app's usage and busySnapshot gathers several into a full Snapshot.
 * PanelWorld owns the model with its preferences and history store, all kept under a temporary
 * directory, and its show pushes a snapshot into the model. Data therefore flows from the snapshot
 * builders through show into the model, which the panel under test reads. A test may change a
 * snapshot before showing it, or show several in a row to play successive samples.
 */
#pragma once

// A real model over temporary settings and history, fed by hand: the panel's
// tests and gallery sheets share it.

#include "app/AppModel.h"
#include "app/SampleSource.h"
#include "model/Preferences.h"
#include "sampling/HistoryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace tarnel::panelfixture {

// Drops the handler and ignores start and sampleNow, so no snapshot reaches the model behind a
// test's back.
class SilentSampler final : public SampleSource {
public:
    void setOnSnapshot(Handler) override { }
    void start() override { }
    void updateSettings(Sampler::Settings) override { }
    void changeVisibility(Sampler::Visibility) override { }
    void sampleNow() override { }
};

// The figures other than memory scale with cpu, so 1.9 gives a power of 7.6, and ranking by power
// or network follows the cpu order. With processes at 0 the list stays empty, and so does the path
// a row would offer.
inline AppUsage app(std::string name, double cpu, uint64_t memory, AppIdentity::Kind kind = AppIdentity::Kind::app,
    int processes = 1)
{
    AppUsage usage;
    // Built before the next line moves name away.
    usage.identity.id = "id." + name;
    usage.identity.name = std::move(name);
    usage.identity.kind = kind;
    for (int i = 0; i < processes; ++i) {
        ProcessUsage process;
        process.pid = 1000 + i;
        process.name = usage.identity.name;
        process.path = "/usr/bin/" + usage.identity.name;
        // The added index makes the processes differ in size, so sorting them by memory has one
        // answer. Their sum thus lies slightly above memory when there are several.
        process.memory = memory / uint64_t(processes) + uint64_t(i);
        usage.processes.push_back(process);
    }
    usage.cpu = cpu;
    usage.memory = memory;
    usage.diskRead = cpu * 2e6;
    usage.netIn = cpu * 3e5;
    usage.power = cpu * 4;
    return usage;
}

// A busy laptop-like computer; `bare` drops the GPU, battery and sensors.
inline Snapshot busySnapshot(bool bare = false)
{
    Snapshot s;
    s.date = currentDate();
    s.cpu.user = 0.31;
    s.cpu.system = 0.12;
    s.cpu.load1 = 3.14159;
    s.cpu.logicalCores = 8;
    s.cpu.chip = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics";
    s.cpu.bootDate = s.date - std::chrono::hours(76);
    // 16 GiB is 17,179,869,184 bytes, which the memory tile shows as 17.18 GB.
    s.memory.total = 16ull << 30;
    s.memory.app = 7ull << 30;
    s.memory.wired = 2ull << 30;
    s.memory.compressed = 1ull << 30;
    s.memory.swapUsed = 512ull << 20;
    VolumeInfo root;
    root.total = 512'000'000'000;
    root.available = 92'000'000'000;
    root.isRoot = true;
    s.disk.volumes.push_back(root);
    s.disk.readRate = 2.4e6;
    s.disk.writeRate = 310e3;
    s.network.inRate = 1.24e6;
    s.network.outRate = 35e3;
    s.network.interfaceName = "wlp1s0";
    if (!bare) {
        s.gpu.name = "Radeon 780M";
        s.gpu.utilization = 0.18;
        s.gpu.memoryInUse = 900ull << 20;
        s.battery.present = true;
        s.battery.percent = 64;
        s.battery.onAC = false;
        s.battery.minutesRemaining = 185;
        s.sensors.cpuTemperature = 61.5;
        s.sensors.gpuTemperature = 54;
        FanInfo fan;
        fan.rpm = 1842.7;
        s.sensors.fans.push_back(fan);
    } else {
        s.thermal = std::nullopt;
    }
    // Not in cpu order: kworker has the highest figure but is a system app, which the top apps
    // list leaves out, so five of the six can appear there. Tests reach these entries by index.
    s.apps = {
        app("Visual Studio Code — Insiders Edition with a very long name", 1.9, 2ull << 30, AppIdentity::Kind::app, 25),
        app("Firefox", 0.8, 3ull << 30),
        app("kworker", 3.0, 1ull << 20, AppIdentity::Kind::system),
        app("node", 0.35, 600ull << 20, AppIdentity::Kind::tool),
        app("Slack", 0.1, 700ull << 20),
        app("Terminal", 0.02, 90ull << 20),
    };
    return s;
}

struct PanelWorld {
    // Declared first and so destroyed last, after the store and preferences whose files lie in it.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<HistoryStore> store;
    // Holds raw pointers to the store and preferences, so it has to stay below them to be
    // destroyed before them.
    std::unique_ptr<AppModel> model;

    PanelWorld()
    {
        preferences = std::make_unique<Preferences>(
            std::filesystem::path(dir.path().toStdString()) / "settings.json", Preferences::Environment {});
        HistoryStore::Options options;
        options.path = std::filesystem::path(dir.path().toStdString()) / "History.sqlite";
        store = std::make_unique<HistoryStore>(options);
        AppModel::Environment environment;
        environment.sampler = std::make_unique<SilentSampler>();
        environment.history = store.get();
        environment.preferences = preferences.get();
        // Delayed work is dropped, never run.
        environment.afterOnMain = [](double, std::function<void()>) { };
        // At once on the main thread; work handed over from a worker (a stop's
        // confirmation) waits for the event loop, as it does in the program.
        environment.toMain = [](std::function<void()> work) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                work();
            else
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        };
        environment.findDocker = [] { return std::optional<std::string>(); };
        model = std::make_unique<AppModel>(std::move(environment));
    }

    // Shows a sample as the model would after ingesting it.
    void show(const Snapshot& snapshot, bool withSeries = true)
    {
        // Pass false for a follow-up sample, so that the same 40 points aren't appended again.
        if (withSeries) {
            Snapshot each = snapshot;
            for (int i = 0; i < 40; ++i) {
                // Points lie 2 seconds apart and run oldest first, from 80 seconds before the
                // snapshot to 2 seconds before it.
                each.date = snapshot.date - std::chrono::seconds(2 * (40 - i));
                // Swings between 0.1 and 0.9, so the cpu series below stays between 0.06 and 0.54.
                const double wave = 0.5 + 0.4 * std::sin(i / 4.0);
                model->appendLive(wave * 0.6, LiveKey::cpu, each);
                model->appendLive(double(snapshot.memory.total) * (0.55 + 0.1 * wave), LiveKey::memory, each);
                model->appendLive(1e6 * wave, LiveKey::netIn, each);
                model->appendLive(0.2 * wave, LiveKey::gpu, each);
                model->appendLive(8 + 4 * wave, LiveKey::power, each);
                model->appendLive(55 + 10 * wave, LiveKey::temperature, each);
            }
        }
        model->setSnapshot(snapshot);
        model->setSteadyApps(snapshot.apps);
        model->setHasData(true);
        // Raised last, once the snapshot, the apps and the data flag are all in place.
        model->setRevision(model->revision() + 1);
    }
};

} // namespace tarnel::panelfixture
