// A whole process pass over a table grown by 2,000 sleeping children, set
// against `ps` listing the same table. The children are this program's own
// and are killed and reaped at the end. The cases that run a program time it
// by the wall clock, and their "child_cpu" is the processor time of the program
// run (user and system, from the children this bench reaped), since the CPU
// column then shows only this bench waiting.
#include "platform/ToolRunner.h"
#include "readers/ProcessReader.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int ExtraProcesses = 2000;

class Sleepers {
public:
    Sleepers()
    {
        char sleep[] = "sleep";
        char seconds[] = "600";
        char* argv[] = { sleep, seconds, nullptr };
        for (int i = 0; i < ExtraProcesses; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0)
                m_pids.push_back(pid);
        }
    }
    ~Sleepers()
    {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    size_t count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

Sleepers& sleepers()
{
    static Sleepers instance;
    return instance;
}

// Processor seconds of the children reaped so far (the sleepers are reaped only at the end).
double childSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each run of a program: its output discarded, its processor time counted into "child_cpu".
template <typename Run>
void timeChildren(benchmark::State& state, Run run)
{
    const double before = childSeconds();
    for (auto _ : state) {
        if (!run())
            return;
    }
    state.counters["child_cpu"] = benchmark::Counter((childSeconds() - before) * 1e3, benchmark::Counter::kAvgIterations);
}

std::string probePath()
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "tests" / "tarnel-probe").string();
}

// A steady pass of the sampler: every process known from the pass before.
void BM_SteadyPass(benchmark::State& state)
{
    state.counters["extra"] = double(sleepers().count());
    tarnel::ProcessReader reader;
    reader.sample(false);
    size_t rows = 0;
    for (auto _ : state)
        rows = reader.sample(false).processes.size();
    state.counters["processes"] = double(rows);
}
BENCHMARK(BM_SteadyPass)->Unit(benchmark::kMillisecond);

// A first pass: every entry made anew (executable, owner, cgroup, identity, component).
void BM_FirstPass(benchmark::State& state)
{
    state.counters["extra"] = double(sleepers().count());
    for (auto _ : state) {
        tarnel::ProcessReader reader;
        benchmark::DoNotOptimize(reader.sample(false).processes.size());
    }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

// The probe from process start to exit: one pass, every process printed with its figures.
void BM_ProbeProcesses(benchmark::State& state)
{
    state.counters["extra"] = double(sleepers().count());
    const std::string probe = probePath();
    if (::access(probe.c_str(), X_OK) != 0) {
        state.SkipWithError("tarnel-probe is not built");
        return;
    }
    timeChildren(state, [&] {
        auto out = tarnel::runTool(probe, { "processes", "--interval", "0" }, 30, true);
        if (!out) {
            state.SkipWithError("tarnel-probe failed");
            return false;
        }
        benchmark::DoNotOptimize(out->size());
        return true;
    });
}
// child_cpu in milliseconds a run.
BENCHMARK(BM_ProbeProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system's ps over the same table, for comparison.
void BM_Ps(benchmark::State& state)
{
    state.counters["extra"] = double(sleepers().count());
    timeChildren(state, [&] {
        auto out = tarnel::runTool("/bin/ps", { "-e", "-o", "pid,ppid,uid,rss,time,comm,args" }, 30, true);
        if (!out) {
            state.SkipWithError("ps failed");
            return false;
        }
        benchmark::DoNotOptimize(out->size());
        return true;
    });
}
BENCHMARK(BM_Ps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
