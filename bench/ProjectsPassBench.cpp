// One projects pass (a process pass and the projects scan) over a table grown by
// 2,000 sleeping children and 20 listening servers in 20 project folders, set
// against `ss -ltnp` listing the same ports. Everything started here is this
// program's own and is killed and reaped at the end.
#include "platform/ProcFiles.h"
#include "platform/ProcFs.h"
#include "platform/SocketTable.h"
#include "platform/ToolRunner.h"
#include "projects/AgentSessions.h"
#include "projects/ProjectsReader.h"
#include "readers/ProcessReader.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

// A shared Table, built by the first call of table() and kept until the program exits, supplies
// the processes, folders and ports that the benchmarks read. Each benchmark calls table() before
// it measures, so the children exist even when it is run alone. makeReader() points a
// ProjectsReader at the table's temporary home, and the pass and scan benchmarks feed it rows from
// a ProcessReader. The others time ss, the working folder lookups and the socket table over the
// same processes.
extern char** environ;

namespace {

constexpr int ExtraProcesses = 2000;
constexpr int Servers = 20;

// Owns its children and the folder tree under m_root. If mkdtemp fails, the constructor returns
// with an empty root and no children, and the destructor then has nothing to kill or remove.
class Table {
public:
    Table()
    {
        char pattern[] = "/tmp/tarnel-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_root = pattern;
        std::filesystem::create_directories(m_root / "home" / "idle");
        // The action runs in the child before sleep starts, so each sleeper's working folder is
        // home/idle: inside the home, but with no project files in it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, (m_root / "home" / "idle").c_str());
        char sleep[] = "sleep";
        char seconds[] = "600";
        char* argv[] = { sleep, seconds, nullptr };
        for (int i = 0; i < ExtraProcesses; ++i) {
            pid_t pid = 0;
            // A failed spawn is passed over, so the table can be smaller than asked for; the
            // "extra" counter shows the number started.
            if (::posix_spawn(&pid, "/bin/sleep", &actions, nullptr, argv, environ) == 0)
                m_pids.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < Servers; ++i) {
            const auto folder = m_root / "home" / ("app" + std::to_string(i));
            // The folder has to exist before startListener forks, because the child changes into
            // it and exits if it can't.
            std::filesystem::create_directories(folder / ".git");
            std::ofstream(folder / "package.json") << R"({"dependencies": {"vite": "5"}})";
            std::ofstream(folder / ".git" / "HEAD") << "ref: refs/heads/main\n";
            // The offset from the pid gives runs with different pids mostly different ports. Pid
            // 12345 gives 12345 % 9000 = 3345, so the servers take 24345 to 24364.
            startListener(folder, 21000 + static_cast<int>(::getpid() % 9000) + i);
        }
    }
    ~Table()
    {
        // All children are signalled before the first wait, so they end side by side instead of
        // one after another. The folders go last, when no child works in them any more.
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
        // With an error code remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }
    // Sleepers and listeners together, at most 2,020. It counts children started, including a
    // listener that exited because its port was taken.
    std::size_t count() const { return m_pids.size(); }

private:
    // A tiny loopback listener in the folder: the child only makes system calls
    // and waits to be killed.
    void startListener(const std::filesystem::path& folder, int port)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves by _exit, so it neither runs the exit handlers nor flushes the
            // buffered output it inherited from the bench.
            if (::chdir(folder.c_str()) != 0)
                ::_exit(1);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Inside the default development port range; the kernel's choice may lie above it.
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
                ::_exit(1);
            // pause returns after a handled signal, hence the loop.
            for (;;)
                ::pause();
        }
        // A failed fork gives -1, which must not get into m_pids: kill(-1, SIGKILL) would signal
        // every process this user may signal.
        if (pid > 0)
            m_pids.push_back(pid);
    }

    std::filesystem::path m_root;
    std::vector<pid_t> m_pids;
};

Table& table()
{
    static Table instance;
    return instance;
}

// The reader's environment holds a pointer to agents, so agents has to outlive the reader. Callers
// declare it first, which destroys it last.
tarnel::ProjectsReader makeReader(tarnel::AgentSessions& agents)
{
    auto environment = tarnel::ProjectsReader::systemEnvironment();
    environment.home = (table().root() / "home").string();
    // /tmp must stay out of this list, since the table's project folders lie there.
    environment.excludedFolders = { "/proc", "/sys", "/usr", "/bin", "/sbin", "/etc" };
    environment.agents = &agents;
    return tarnel::ProjectsReader(environment);
}

// The sampler's steady projects pass: the process pass, then the scan.
void BM_ProjectsPass(benchmark::State& state)
{
    state.counters["extra"] = double(table().count());
    tarnel::AgentSessions agents("/nonexistent-home");
    tarnel::ProcessReader processes;
    auto reader = makeReader(agents);
    std::vector<tarnel::ProcessUsage> rows;
    for (auto& [usage, identity] : processes.sample(false).processes)
        rows.push_back(usage);
    // One untimed pass and scan, so the loop times readers that have already seen this table.
    reader.scan(rows, {}, tarnel::ProjectSettings {});
    std::size_t servers = 0;
    for (auto _ : state) {
        rows.clear();
        for (auto& [usage, identity] : processes.sample(false).processes)
            rows.push_back(std::move(usage));
        servers = 0;
        // A project counts once however many ports it has. The count starts again on each pass, so
        // the counter shows the last one.
        for (const auto& project : reader.scan(rows, {}, tarnel::ProjectSettings {}))
            servers += project.ports().empty() ? 0 : 1;
    }
    state.counters["listening projects"] = double(servers);
}
BENCHMARK(BM_ProjectsPass)->Unit(benchmark::kMillisecond);

// The scan alone, over rows already read.
void BM_ProjectsScan(benchmark::State& state)
{
    state.counters["extra"] = double(table().count());
    tarnel::AgentSessions agents("/nonexistent-home");
    tarnel::ProcessReader processes;
    auto reader = makeReader(agents);
    std::vector<tarnel::ProcessUsage> rows;
    for (auto& [usage, identity] : processes.sample(false).processes)
        rows.push_back(usage);
    // The same rows serve every iteration, so no process pass is timed here.
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.scan(rows, {}, tarnel::ProjectSettings {}));
}
BENCHMARK(BM_ProjectsScan)->Unit(benchmark::kMillisecond);

// The system's own listing of listening TCP ports with their processes.
void BM_SsListening(benchmark::State& state)
{
    state.counters["extra"] = double(table().count());
    std::size_t length = 0;
    // A run without a result counts as an empty string, so "bytes" at 0 means that the last run of
    // ss gave nothing.
    for (auto _ : state)
        length = tarnel::runTool("/usr/bin/ss", { "-ltnp" }, 30, true).value_or(std::string()).size();
    state.counters["bytes"] = double(length);
}
BENCHMARK(BM_SsListening)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The parts of a scan that touch every process or every socket.
void BM_WorkingFolders(benchmark::State& state)
{
    state.counters["extra"] = double(table().count());
    tarnel::ProcFs proc;
    // Listed once, outside the timing; a process that ends later is still asked for its folder.
    const auto pids = proc.listPids();
    for (auto _ : state) {
        for (int32_t pid : pids)
            benchmark::DoNotOptimize(tarnel::workingDirectory(pid));
    }
    state.counters["processes"] = double(pids.size());
}
BENCHMARK(BM_WorkingFolders)->Unit(benchmark::kMillisecond);

// Times the reading of the socket table apart from the rest of a scan; the counter holds the
// entries of the last read.
void BM_SocketTable(benchmark::State& state)
{
    state.counters["extra"] = double(table().count());
    std::size_t sockets = 0;
    for (auto _ : state)
        sockets = tarnel::SocketTable::read().size();
    state.counters["sockets"] = double(sockets);
}
BENCHMARK(BM_SocketTable)->Unit(benchmark::kMillisecond);

} // namespace
