// The sound server as Tarnel reads it, against `pactl list sink-inputs` on the same private server
// with 20 streams from 10 clients: one listing's round trip, and the main thread's share of an
// audio refresh (the stream list and the mixer's upkeep).
#include "app/AudioMixer.h"
#include "base/MainThread.h"
#include "platform/PulseAudio.h"
#include "platform/UserDefaults.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include <csignal>
#include <sys/wait.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

struct Fixture {
    PulseServer server { { { "out", "Bench Speakers" } } };
    TempDir dir;
    std::vector<pid_t> players;
    std::unique_ptr<PulseAudio> pulse;

    Fixture()
    {
        writeSilentWav((dir / "tone.wav").string(), 600);
        for (int i = 0; i < 20; ++i)
            players.push_back(server.spawn({ "paplay", (dir / "tone.wav").string() }));
        pulse = std::make_unique<PulseAudio>("tarnel-bench", server.address());
        RunLoop::main().runUntil([&] { return pulse->state().playback.size() == 20; }, std::chrono::seconds(30));
    }
    ~Fixture()
    {
        pulse.reset();
        for (pid_t pid : players) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void BM_ListingRoundTrip(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.pulse->state().playback.size() != 20)
        state.SkipWithError(("the streams did not start: " + std::to_string(f.pulse->state().playback.size())).c_str());
    for (auto _ : state) {
        uint64_t before = f.pulse->listings();
        f.pulse->refresh();
        RunLoop::main().runUntil([&] { return f.pulse->listings() > before; }, std::chrono::seconds(10));
    }
}
BENCHMARK(BM_ListingRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PactlListSinkInputs(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.server.output({ "pactl", "list", "sink-inputs" }));
}
BENCHMARK(BM_PactlListSinkInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's part: the stream list, grouped into 10 apps of two streams, handed to the mixer
// with half of the apps at a changed volume.
void BM_MixerRefreshMainThread(benchmark::State& state)
{
    Fixture& f = fixture();
    UserDefaults defaults(f.dir / "defaults.json");
    AudioMixer mixer(defaults, *f.pulse);
    for (int app = 0; app < 5; ++app)
        mixer.setVolume("app" + std::to_string(app), 0.5f);
    std::map<int32_t, std::string> appOfPid;
    for (size_t i = 0; i < f.players.size(); ++i)
        appOfPid[f.players[i]] = "app" + std::to_string(i / 2);
    for (auto _ : state) {
        std::map<std::string, std::vector<uint32_t>> objectsByApp;
        for (const auto& process : mixer.processes())
            if (auto app = appOfPid.find(process.pid); app != appOfPid.end() && !process.input)
                objectsByApp[app->second].push_back(process.object);
        mixer.refresh(objectsByApp);
        benchmark::DoNotOptimize(objectsByApp);
    }
    RunLoop::main().runPending();
}
BENCHMARK(BM_MixerRefreshMainThread)->Unit(benchmark::kMicrosecond);

} // namespace
