// The sampler's own logic over a table of 300 processes in 60 apps: the app pass
// of a full pass, and the insight engine's per-pass accumulation and its minute
// roll. The readers' costs are measured by their own benchmarks; the whole cost
// of watching, against top, by bench/sampler-vs-top.sh.
#include "model/Snapshot.h"
#include "sampling/ActivityTracker.h"
#include "sampling/AppPass.h"
#include "sampling/InsightEngine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarnel;

std::vector<std::pair<ProcessUsage, AppIdentity>> rows()
{
    std::vector<std::pair<ProcessUsage, AppIdentity>> out;
    for (int i = 0; i < 300; ++i) {
        ProcessUsage process;
        process.pid = 1000 + i;
        process.name = "proc" + std::to_string(i % 17);
        process.path = "/usr/bin/" + process.name;
        process.cpu = (i % 7) * 0.1;
        process.memory = uint64_t(i) << 20;
        process.diskWrite = i * 100.0;
        AppIdentity identity;
        identity.id = "app" + std::to_string(i % 60);
        identity.name = identity.id;
        identity.bundlePath = "/usr/share/applications/" + identity.id + ".desktop";
        identity.kind = i % 60 == 0 ? AppIdentity::Kind::system : AppIdentity::Kind::app;
        out.emplace_back(std::move(process), std::move(identity));
    }
    return out;
}

void BM_AppPass(benchmark::State& state)
{
    const auto table = rows();
    std::map<int32_t, NetTopReader::Rate> rates;
    GPUReader::Shares shares;
    for (int i = 0; i < 300; i += 3) {
        rates[1000 + i] = { 10.0 * i, 5.0 * i };
        shares[1000 + i] = 0.01;
    }
    auto isMain = [](const AppIdentity&, std::string_view path) { return path.ends_with("proc0"); };
    for (auto _ : state)
        benchmark::DoNotOptimize(AppPass::build(std::vector(table), 0.5, shares, rates, isMain));
}
BENCHMARK(BM_AppPass);

// One pass per iteration, each in a new wall-clock minute: accumulation and a roll with every rule.
void BM_InsightEngineMinuteRoll(benchmark::State& state)
{
    ActivityTracker tracker;
    tracker.setAvailable(true);
    InsightEngine engine({}, tracker, std::nullopt);
    Snapshot snapshot;
    snapshot.apps = AppPass::build(rows(), std::nullopt, {}, {}, {}).apps;
    snapshot.memory.total = 16ull << 30;
    double seconds = 1'700'000'000;
    AlertSettings settings;
    for (auto _ : state) {
        seconds += 60;
        snapshot.date = dateFromSecondsSince1970(seconds);
        benchmark::DoNotOptimize(engine.evaluate(snapshot, settings, 60));
    }
}
BENCHMARK(BM_InsightEngineMinuteRoll);

// Passes within one minute: accumulation only, as in every visible tick.
void BM_InsightEngineAccumulate(benchmark::State& state)
{
    ActivityTracker tracker;
    InsightEngine engine({}, tracker, std::nullopt);
    Snapshot snapshot;
    snapshot.apps = AppPass::build(rows(), std::nullopt, {}, {}, {}).apps;
    snapshot.date = dateFromSecondsSince1970(1'700'000'000);
    AlertSettings settings;
    engine.evaluate(snapshot, settings, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.evaluate(snapshot, settings, 1));
}
BENCHMARK(BM_InsightEngineAccumulate);

} // namespace
