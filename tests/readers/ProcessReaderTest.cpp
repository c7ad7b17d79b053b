#include "readers/ProcessReader.h"

#include "platform/DescriptorBudget.h"
#include "platform/ProcessInfo.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// A /proc laid out in a temp folder. Executable links point at files that
// need not exist; readlink only reads the link.
class FakeProc {
public:
    void process(int32_t pid, const std::string& comm, int32_t ppid, uint64_t ticks, uint64_t start, uint64_t rssPages,
        const std::string& exe, uint32_t uid = 1000, bool ioReadable = true, uint64_t readBytes = 0)
    {
        std::string p = std::to_string(pid);
        root.write(p + "/stat",
            p + " (" + comm + ") S " + std::to_string(ppid) + " 1 1 0 -1 4194304 0 0 0 0 " + std::to_string(ticks)
                + " 0 0 0 20 0 1 0 " + std::to_string(start) + " 1000 " + std::to_string(rssPages) + " 0 0 0\n");
        root.write(p + "/status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
        root.write(p + "/cgroup", "0::/user.slice/session-1.scope\n");
        root.write(p + "/cmdline", comm + std::string(1, '\0'));
        std::filesystem::remove_all(root / (p + "/io"));
        if (ioReadable)
            root.write(p + "/io", "read_bytes: " + std::to_string(readBytes) + "\nwrite_bytes: 0\n");
        else
            std::filesystem::create_directory(root / (p + "/io")); // cannot be read as a file
        // The folder's owner is the process's user; only root can hand it over.
        [[maybe_unused]] int changed = ::chown((root / p).c_str(), uid, uid);
        std::filesystem::remove(root / (p + "/exe"));
        if (!exe.empty())
            std::filesystem::create_symlink(exe, root / (p + "/exe"));
    }
    void remove(int32_t pid) { std::filesystem::remove_all(root / std::to_string(pid)); }

    test::TempDir root;
};

// A user none of the fake processes runs as (only root can hand their folders over).
constexpr uint32_t SomeoneElse = 4242;

// `clock`: the test's own, in place of the monotonic clock. `user`: the one the reader runs as.
ProcessReader makeReader(const FakeProc& proc, std::function<uint64_t()> clock = {}, uint32_t user = SomeoneElse)
{
    ProcessReader::Roots roots;
    roots.proc = proc.root.path();
    roots.applicationFolders = {};
    roots.searchPath = {};
    roots.clock = std::move(clock);
    roots.user = user;
    return ProcessReader(roots);
}

// A machine of two processors in `proc`, no pid handed out past `lastPid`
// (nothing to list): busy() adds a pass's worth of its time, of which `ticks`
// went to work.
class TwoProcessors {
public:
    TwoProcessors(FakeProc& proc, int32_t lastPid)
        : m_proc(proc)
    {
        proc.root.write("loadavg", "0.10 0.20 0.30 1/300 " + std::to_string(lastPid) + "\n");
        busy(0);
    }
    void busy(uint64_t ticks)
    {
        m_idle += 2 * ProcFs::clockTicksPerSecond() - ticks;
        const std::string line = "0 0 0 " + std::to_string(m_idle / 2) + " 0 0 0 0 0 0\n";
        m_proc.root.write("stat",
            "cpu  0 0 0 " + std::to_string(m_idle) + " 0 0 0 0 0 0\ncpu0 " + line + "cpu1 " + line + "intr 0\n");
    }

private:
    FakeProc& m_proc;
    uint64_t m_idle = 1'000'000;
};

// A process's pages as statm and smaps_rollup tell them, in pages: its
// anonymous and file ones, its share as a walk finds it, and the share of its
// anonymous pages (all of them when none is another's).
void writePages(FakeProc& proc, int32_t pid, uint64_t anonymous, uint64_t files, uint64_t pss, uint64_t anonymousShare)
{
    const uint64_t kib = ProcFs::pageSize() / 1024;
    proc.root.write(std::to_string(pid) + "/statm",
        "9999 " + std::to_string(anonymous + files) + " " + std::to_string(files) + " 1 0 100 0\n");
    proc.root.write(std::to_string(pid) + "/smaps_rollup",
        "Rss: " + std::to_string((anonymous + files) * kib) + " kB\nPss: " + std::to_string(pss * kib)
            + " kB\nPss_Anon: " + std::to_string(anonymousShare * kib) + " kB\nAnonymous: "
            + std::to_string(anonymous * kib) + " kB\n");
}

const ProcessUsage* find(const ProcessReader::Pass& pass, int32_t pid)
{
    for (const auto& [process, identity] : pass.processes)
        if (process.pid == pid)
            return &process;
    return nullptr;
}

TEST(ProcessReader, MeasuresRatesBetweenPassesAndRestartsOnPidReuse)
{
    FakeProc proc;
    proc.process(1, "init", 0, 0, 1, 10, "/sbin/init", 0);
    proc.process(300, "my server (dev)", 1, 100, 5000, 256, "/home/u/bin/my server", 1000, true, 4096);
    proc.process(301, "other", 1, 0, 5001, 64, "", 1001, false);
    ProcessReader reader = makeReader(proc);

    auto first = reader.sample(false);
    ASSERT_EQ(first.processes.size(), 3u);
    const ProcessUsage* server = find(first, 300);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, "my server");
    EXPECT_EQ(server->path, "/home/u/bin/my server");
    if (::geteuid() == 0) {
        EXPECT_EQ(server->uid, 1000u);
    }
    EXPECT_EQ(server->ppid, 1);
    EXPECT_EQ(server->cpu, 0) << "no rate on the first pass";
    EXPECT_EQ(server->memory, 256 * ProcFs::pageSize()) << "memory is exact at once";
    EXPECT_EQ(first.limited, 1);
    EXPECT_TRUE(find(first, 301)->limited);
    EXPECT_EQ(find(first, 301)->name, "other") << "no executable: the command name";
    EXPECT_EQ(reader.sampledStartTicks(300), 5000u);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    proc.process(300, "my server (dev)", 1, 100 + 100'000, 5000, 256, "/home/u/bin/my server", 1000, true, 8192);
    auto second = reader.sample(false);
    server = find(second, 300);
    ASSERT_TRUE(server);
    EXPECT_GT(server->cpu, 0);
    EXPECT_LE(server->cpu, double(activeProcessorCount())) << "capped at the core count";
    EXPECT_GT(server->diskRead, 0);

    // The pid now names another process (another start time): figures restart.
    proc.process(300, "reborn", 1, 900'000, 7000, 8, "/home/u/bin/reborn");
    auto third = reader.sample(false);
    server = find(third, 300);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, "reborn");
    EXPECT_EQ(server->cpu, 0);
    EXPECT_EQ(reader.sampledStartTicks(300), 7000u);

    // The same process runs exec: it takes the new program's name and path.
    proc.process(300, "node", 1, 900'000, 7000, 8, "/usr/bin/node");
    auto afterExec = reader.sample(false);
    server = find(afterExec, 300);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, "node");
    EXPECT_EQ(server->path, "/usr/bin/node");
    proc.process(300, "reborn", 1, 900'000, 7000, 8, "/home/u/bin/reborn");
    reader.sample(false);

    // A counter that went backwards gives 0 and becomes the new baseline.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    proc.process(300, "reborn", 1, 10, 7000, 8, "/home/u/bin/reborn");
    auto backwards = reader.sample(false);
    ASSERT_TRUE(find(backwards, 300));
    EXPECT_EQ(find(backwards, 300)->cpu, 0);

    // Gone processes are dropped.
    proc.remove(301);
    auto fourth = reader.sample(false);
    EXPECT_EQ(fourth.processes.size(), 2u);
    EXPECT_FALSE(reader.sampledStartTicks(301));
}

TEST(ProcessReader, LeavesDiskTrafficOutWhenAskedAndMeasuresTheRest)
{
    FakeProc proc;
    proc.process(300, "server", 1, 100, 5000, 256, "/home/u/bin/server", 1000, true, 4096);
    proc.process(301, "closed", 1, 0, 5001, 64, "", 1000, false);
    ProcessReader reader = makeReader(proc);
    reader.setReadsDiskTraffic(false);
    auto first = reader.sample(false);
    EXPECT_EQ(first.limited, 0) << "an io file that is never read limits nothing";
    ASSERT_TRUE(find(first, 301));
    EXPECT_FALSE(find(first, 301)->limited);

    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    proc.process(300, "server", 1, 100 + 100'000, 5000, 512, "/home/u/bin/server", 1000, true, 1 << 30);
    auto second = reader.sample(false);
    const ProcessUsage* server = find(second, 300);
    ASSERT_TRUE(server);
    EXPECT_GT(server->cpu, 0);
    EXPECT_EQ(server->memory, 512 * ProcFs::pageSize());
    EXPECT_EQ(server->diskRead, 0);
    EXPECT_EQ(server->diskWrite, 0);
}

TEST(ProcessReader, TheIoOfAStillProcessWaitsYetNoByteIsLost)
{
    // One process that never runs (its processor time stands still) while its
    // io counter grows, one that runs on every pass, read on a clock of the
    // test's own: one pass a second.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    auto write = [&](uint64_t idleBytes, uint64_t busyTicks, uint64_t busyBytes) {
        proc.process(300, "idle", 1, 7, 5000, 10, "/home/u/bin/idle", 1000, true, idleBytes);
        proc.process(301, "busy", 1, busyTicks, 5001, 10, "/home/u/bin/busy", 1000, true, busyBytes);
    };
    write(1000, 10, 0);
    reader.sample(false);

    double idleCounted = 0;
    double busyCounted = 0;
    uint64_t idleBytes = 1000;
    int idleReadings = 0;
    const int passes = 25;
    for (int pass = 1; pass <= passes; ++pass) {
        now += 1'000'000'000;
        idleBytes += 4096 * uint64_t(pass);
        write(idleBytes, 10 + uint64_t(pass), uint64_t(pass) * 512);
        auto sampled = reader.sample(false);
        const ProcessUsage* idle = find(sampled, 300);
        const ProcessUsage* busy = find(sampled, 301);
        ASSERT_TRUE(idle && busy);
        EXPECT_EQ(busy->diskRead, 512.0) << "a process that ran is read on every pass";
        idleCounted += idle->diskRead * 1.0; // each pass spans one second
        busyCounted += busy->diskRead * 1.0;
        idleReadings += idle->diskRead > 0;
        EXPECT_EQ(idle->cpu, 0);
    }
    EXPECT_EQ(idleReadings, int(passes / ProcessReader::IoCatchUpSeconds))
        << "the still process is read only when its reading is due";
    // The idle process runs for a moment: its io is read at once, and the
    // passes together hold every byte its counter gained.
    now += 1'000'000'000;
    idleBytes += 1;
    proc.process(300, "idle", 1, 8, 5000, 10, "/home/u/bin/idle", 1000, true, idleBytes);
    auto last = reader.sample(false);
    idleCounted += find(last, 300)->diskRead;
    EXPECT_DOUBLE_EQ(idleCounted, double(idleBytes - 1000));
    EXPECT_DOUBLE_EQ(busyCounted, 512.0 * passes);
}

// A process of one thread whose run time stands still has not run, so its io
// file waits past the catch-up until the run time moves; one whose run time
// is not known is caught up as before. Either way every byte shows once.
TEST(ProcessReader, TheIoOfAProcessWhoseRunTimeStandsStillWaitsUntilItRuns)
{
    struct Case {
        const char* name;
        bool runTimeKnown;
        int readingsWhileStill; // io readings that showed bytes before it ran
    };
    const Case cases[] = {
        // Once, for the reading made before its run time was first asked.
        { "run time known", true, 1 },
        { "run time unknown", false, int(25 / ProcessReader::IoCatchUpSeconds) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProc proc;
        // Its pid is the last handed out, so the passes ask the one they know
        // rather than list the folder; the machine's time is never accounted
        // for, so it does not rest.
        TwoProcessors machine(proc, 300);
        uint64_t now = 1'000'000'000;
        ProcessReader reader = makeReader(proc, [&now] { return now; });
        uint64_t bytes = 1000;
        auto write = [&](uint64_t ticks, uint64_t ranNanos) {
            proc.process(300, "daemon", 1, ticks, 5000, 10, "/home/u/bin/daemon", 1000, true, bytes);
            if (c.runTimeKnown)
                proc.root.write("300/schedstat", std::to_string(ranNanos) + " 0 1\n");
        };
        write(7, 5'000'000);
        reader.sample(false);
        // The counter is a stand-in for what the file would say after work no
        // pass saw: it shows only where the file is read.
        double counted = 0;
        int readings = 0;
        for (int pass = 1; pass <= 25; ++pass) {
            now += 1'000'000'000;
            bytes += 4096;
            write(7, 5'000'000);
            const ProcessUsage* daemon = find(reader.sample(false), 300);
            ASSERT_TRUE(daemon);
            counted += daemon->diskRead;
            readings += daemon->diskRead > 0;
        }
        EXPECT_EQ(readings, c.readingsWhileStill);
        // It runs for a moment, too short for a tick: its io is read then.
        for (int pass = 0; pass < int(ProcessReader::IoCatchUpSeconds) && counted < double(bytes - 1000); ++pass) {
            now += 1'000'000'000;
            write(7, 5'000'001 + uint64_t(pass));
            counted += find(reader.sample(false), 300)->diskRead;
        }
        EXPECT_DOUBLE_EQ(counted, double(bytes - 1000)) << "every byte counted once";
    }
}

TEST(ProcessReader, AStillProcessRestsWhileTheMachinesTimeIsAccountedForAndWakesWhenItIsNot)
{
    // Two processors. Each pass is a second; the machine's idle time is set so
    // that its busy time is the worker's and the sleeper's, plus what a case
    // leaves unexplained.
    FakeProc proc;
    const uint64_t perSecond = ProcFs::clockTicksPerSecond();
    uint64_t now = uint64_t(1) << 40;
    uint64_t work = 1000;
    uint64_t slept = 100;
    TwoProcessors machine(proc, 301);
    auto sleeper = [&] { proc.process(300, "sleeper", 1, slept, 5000, 64, "/bin/sleeper"); };
    auto worker = [&] { proc.process(301, "worker", 1, work, 5001, 64, "/bin/worker"); };
    sleeper();
    worker();
    ProcessReader reader = makeReader(proc, [&] { return now; });
    reader.setReadsDiskTraffic(false);
    reader.sample(false);
    // A second's pass: the worker used a quarter of a processor, the sleeper
    // `sleeperTicks` more, and `unexplained` ticks went to no process read.
    auto pass = [&](uint64_t sleeperTicks = 0, uint64_t unexplained = 0) {
        now += 1'000'000'000;
        work += perSecond / 4;
        slept += sleeperTicks;
        worker();
        sleeper();
        machine.busy(perSecond / 4 + sleeperTicks + unexplained);
        return reader.sample(false);
    };
    auto restsWithin = [&](int passes) {
        for (int round = 0; round < passes; ++round) {
            auto made = pass();
            if (made.rested == 1 && find(made, 300) && find(made, 300)->cpu == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(restsWithin(int(ProcessReader::StillReadingsToRest + ProcessReader::HeldFromPass)))
        << "the sleeper rests, still listed";

    // A little work stays unread for a while, but shows whole within the resting time.
    double shown = find(pass(perSecond / 20), 300)->cpu;
    EXPECT_EQ(shown, 0) << "still resting";
    for (int round = 0; round < int(ProcessReader::RestingSeconds) + 1; ++round)
        shown += find(pass(), 300)->cpu;
    EXPECT_NEAR(shown, 1.0 / 20, 1e-9) << "every tick shown once";

    // Real work leaves the machine's time unexplained: the same pass reads it.
    ASSERT_TRUE(restsWithin(int(ProcessReader::StillReadingsToRest) + 2));
    auto woken = pass(perSecond * 8 / 10);
    EXPECT_EQ(woken.rested, 0u);
    EXPECT_NEAR(find(woken, 300)->cpu, 0.8, 1e-9);

    // So does time no process accounts for, even when the sleeper did nothing.
    ASSERT_TRUE(restsWithin(int(ProcessReader::StillReadingsToRest) + 2));
    EXPECT_EQ(pass(0, perSecond / 2).rested, 0u);

    // A resting process that ends drops out at once.
    ASSERT_TRUE(restsWithin(int(ProcessReader::StillReadingsToRest) + 2));
    now += 1'000'000'000;
    proc.remove(300);
    work += perSecond / 4;
    worker();
    machine.busy(perSecond / 4);
    EXPECT_FALSE(find(reader.sample(false), 300));
}

// A kernel thread as its stat shows it: a child of kthreadd, PF_KTHREAD set, no executable.
void kernelThread(FakeProc& proc, int32_t pid, const std::string& comm, uint64_t ticks, uint64_t start)
{
    proc.process(pid, comm, 2, ticks, start, 0, "", 0);
    proc.root.write(std::to_string(pid) + "/stat",
        std::to_string(pid) + " (" + comm + ") I 2 0 0 0 -1 2129984 0 0 0 0 " + std::to_string(ticks)
            + " 0 0 0 20 0 1 0 " + std::to_string(start) + " 0 0 0 0 0\n");
}

TEST(ProcessReader, KernelThreadsAreReadEveryFewSecondsWhereNoRowShowsThemWithEveryTickCounted)
{
    // Two processors, a pass a second: a kworker at a tenth of a processor, a
    // still sleeper, and the machine's busy time theirs.
    FakeProc proc;
    const uint64_t perSecond = ProcFs::clockTicksPerSecond();
    uint64_t now = uint64_t(1) << 40;
    uint64_t worked = 0;
    uint64_t rate = perSecond / 10;
    std::string comm = "kworker/0:1-events";
    TwoProcessors machine(proc, 300);
    const auto write = [&] {
        kernelThread(proc, 2, "kthreadd", 5, 1);
        kernelThread(proc, 40, comm, worked, 2);
        proc.process(300, "sleeper", 1, 100, 5000, 64, "/bin/sleeper");
    };
    write();
    ProcessReader reader = makeReader(proc, [&] { return now; });
    reader.setReadsDiskTraffic(false);
    reader.sample(false);
    // A second's pass; `unexplained`: ticks no process read accounts for.
    const auto pass = [&](uint64_t unexplained = 0) {
        now += 1'000'000'000;
        worked += rate;
        write();
        machine.busy(rate + unexplained);
        return reader.sample(false);
    };
    // It works at every second: a reading shows some of it.
    const auto kworkerRests = [](const ProcessReader::Pass& made) {
        return find(made, 40) && find(made, 40)->cpu == 0;
    };
    const int settled = int(ProcessReader::StillReadingsToRest + ProcessReader::HeldFromPass) + 2;
    double shown = 0;
    for (int round = 0; round < settled; ++round)
        shown += find(pass(), 40)->cpu;

    // Asked for at every pass (the default), it is read at every pass.
    for (int round = 0; round < 3; ++round) {
        const auto made = pass();
        EXPECT_EQ(made.rested, 2u) << "the sleeper and kthreadd, still, alone rest";
        EXPECT_NEAR(find(made, 40)->cpu, 0.1, 1e-9);
        shown += find(made, 40)->cpu;
    }

    // Not asked for: read RestingSeconds apart, the sleeper resting on (the
    // kworker's time is explained by its rate), its readings taking it all.
    // Its name, which moves with its work, follows at its readings.
    reader.setKernelThreadsEveryPass(false);
    const int watched = 4 * int(ProcessReader::RestingSeconds);
    int readings = 0;
    for (int round = 0; round < watched; ++round) {
        comm = round % 2 ? "kworker/0:1-events" : "kworker/0:1-mm_percpu_wq";
        const auto made = pass();
        ASSERT_TRUE(made.unexplainedCores);
        EXPECT_LT(*made.unexplainedCores, ProcessReader::UnexplainedCoresToRest) << "nobody is woken";
        if (!kworkerRests(made)) {
            ++readings;
            EXPECT_EQ(find(made, 40)->name, comm);
        }
        shown += find(made, 40)->cpu;
    }
    EXPECT_LE(readings, watched / int(ProcessReader::RestingSeconds) + 1);
    EXPECT_GE(readings, watched / int(ProcessReader::RestingSeconds) - 1);

    // It starts to work hard: the same pass reads it.
    rate = perSecond;
    const auto woken = pass();
    EXPECT_GE(find(woken, 40)->cpu, 1.0) << "a full processor shows at once";
    shown += find(woken, 40)->cpu;
    for (int round = 0; round < 2 * int(ProcessReader::RestingSeconds); ++round)
        shown += find(pass(), 40)->cpu;

    // Shown again: read at the next pass, and every tick it ran was shown once.
    reader.setKernelThreadsEveryPass(true);
    rate = perSecond / 10;
    const auto read = pass();
    EXPECT_FALSE(kworkerRests(read));
    shown += find(read, 40)->cpu;
    EXPECT_NEAR(shown, double(worked) / double(perSecond), 1e-9) << "over the span, as many ticks as it ran";
    for (const auto& [process, identity] : read.processes) {
        if (process.pid != 300) {
            EXPECT_EQ(identity.kind, AppIdentity::Kind::system) << process.name << ": renamed, still the system's";
        }
    }
}

TEST(ProcessReader, AParentWhoseChildrenWorkDoesNotRestSoTheOthersGoOnResting)
{
    // A build's driver barely runs itself, yet the compilers it waits for add
    // their time to its children's, often without any pass seeing them. Two
    // processors, a pass a second; the machine is busy with those compilers.
    FakeProc proc;
    const uint64_t perSecond = ProcFs::clockTicksPerSecond();
    uint64_t now = uint64_t(1) << 40;
    uint64_t children = 0;
    TwoProcessors machine(proc, 302);
    auto write = [&] {
        proc.process(300, "sleeper", 1, 100, 5000, 64, "/bin/sleeper");
        proc.process(302, "driver", 1, 50, 5002, 64, "/bin/driver");
        proc.root.write("302/stat",
            "302 (driver) S 1 1 1 0 -1 4194304 0 0 0 0 50 0 " + std::to_string(children)
                + " 0 20 0 1 0 5002 1000 64 0 0 0\n");
    };
    write();
    ProcessReader reader = makeReader(proc, [&] { return now; });
    reader.setReadsDiskTraffic(false);
    reader.sample(false);
    const uint64_t compilers = perSecond * 3 / 2; // a pass's ended children
    // Once it rests, the sleeper is read only when its resting time is up.
    const int settled = int(ProcessReader::StillReadingsToRest + ProcessReader::HeldFromPass) + 2;
    const int watched = 2 * int(ProcessReader::RestingSeconds);
    int rested = 0;
    for (int round = 0; round < settled + watched; ++round) {
        now += 1'000'000'000;
        children += compilers;
        write();
        machine.busy(compilers);
        const auto pass = reader.sample(false);
        ASSERT_LE(pass.rested, 1u) << "the driver is read at every pass";
        if (round >= settled)
            rested += int(pass.rested);
    }
    EXPECT_GE(rested, watched - 2) << "the machine's time is accounted for: the sleeper goes on resting";
}

TEST(ProcessReader, TheOwnMemoryIsReadOnceAProcessLivedAFewPassesAndAgainWhenItsSizeMovedOrIsDue)
{
    // The own share comes from smaps_rollup. A young process shows its
    // resident size; later the last reading holds, moved by the pages gained
    // since, until the resident size drifts too far or the catch-up comes.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    auto share = [&](uint64_t kib) { proc.root.write("300/smaps_rollup", "Rss: 9 kB\nPss: " + std::to_string(kib) + " kB\n"); };
    auto state = [&](uint64_t ticks, uint64_t pages) { proc.process(300, "still", 1, ticks, 5000, pages, "/home/u/bin/still", 1000); };
    auto memoryAfterASecond = [&] {
        now += 1'000'000'000;
        auto pass = reader.sample(false);
        const ProcessUsage* found = find(pass, 300);
        return found ? found->memory : uint64_t(0);
    };
    state(7, 10);
    share(100);
    for (uint32_t pass = 1; pass < ProcessReader::HeldFromPass; ++pass)
        EXPECT_EQ(memoryAfterASecond(), 10 * page) << "young: its resident size, pass " << pass;
    EXPECT_EQ(memoryAfterASecond(), 100u * 1024);

    share(200);
    EXPECT_EQ(memoryAfterASecond(), 100u * 1024) << "neither ran nor moved: the last reading holds";
    state(8, 10);
    EXPECT_EQ(memoryAfterASecond(), 100u * 1024) << "it ran, but its size stood still";
    state(8, 11);
    EXPECT_EQ(memoryAfterASecond(), 200u * 1024) << "its resident size moved by a tenth";
    share(1000);
    state(8, 1000);
    EXPECT_EQ(memoryAfterASecond(), 1000u * 1024);
    share(5000);
    state(9, 1010);
    EXPECT_EQ(memoryAfterASecond(), 1000u * 1024 + 10 * page) << "a small move carries the last reading along";
    state(9, 990);
    EXPECT_EQ(memoryAfterASecond(), 1000u * 1024 - 10 * page);
    uint64_t memory = 0;
    for (int pass = 1; pass <= int(ProcessReader::MemoryCatchUpSeconds) && memory != 5000u * 1024; ++pass)
        memory = memoryAfterASecond();
    EXPECT_EQ(memory, 5000u * 1024) << "read again once due";
}

TEST(ProcessReader, AWalkHandedOverIsTakenAsTheFirstWalkOfThatProcessOnly)
{
    // The dev servers' scan walked a new server a moment ago: the pass shows
    // that share carried by the pages gained since, rather than walking it
    // again. A walk of the process that held the pid before is not taken.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    const auto memoryAfterASecond = [&](int32_t pid) {
        now += 1'000'000'000;
        auto pass = reader.sample(false);
        const ProcessUsage* found = find(pass, pid);
        return found ? found->memory : uint64_t(0);
    };
    proc.process(300, "server", 1, 7, 5000, 1002, "/home/u/bin/server", 1000);
    proc.process(301, "server", 1, 7, 5100, 1002, "/home/u/bin/server", 1000);
    proc.root.write("300/smaps_rollup", "Pss: 900 kB\n");
    proc.root.write("301/smaps_rollup", "Pss: 900 kB\n");
    EXPECT_EQ(memoryAfterASecond(300), 1002 * page) << "not a server yet: its resident size";
    reader.walkFirst({ 300, 301 });
    reader.walkMade(300, { 5000, MemoryShare { 40u * 1024, false }, 1000, 0 });
    reader.walkMade(301, { 4000, MemoryShare { 40u * 1024, false }, 1000, 0 });
    now += 1'000'000'000;
    auto pass = reader.sample(false);
    EXPECT_EQ(find(pass, 300)->memory, 40u * 1024 + 2 * page) << "the handed walk, moved by the two pages since";
    EXPECT_EQ(find(pass, 301)->memory, 900u * 1024) << "a walk of another process under the pid: walked anew";
    EXPECT_TRUE(reader.memoryWalked(300));
    EXPECT_EQ(memoryAfterASecond(300), 40u * 1024 + 2 * page) << "carried afterwards as any walk";
}

TEST(ProcessReader, AHeapOfItsOwnIsCarriedWithoutAWalkWhileOtherPagesAreWalked)
{
    // Two processes grow by the same anonymous pages. The one whose anonymous
    // pages were all its own at its walk gains exactly those: the growth is
    // carried. The other shares them with a fork: its growth is walked. Once
    // the first maps files as large, it is walked too.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    struct Shape {
        int32_t pid;
        bool forked; // shares its anonymous pages with one other process
    };
    const Shape shapes[] = { { 300, false }, { 301, true } };
    auto shape = [&](const Shape& process, uint64_t anonymous, uint64_t files, uint64_t pssPages) {
        proc.process(process.pid, "worker", 1, 7, 5000 + uint64_t(process.pid), anonymous + files, "/bin/worker");
        writePages(proc, process.pid, anonymous, files, pssPages, process.forked ? anonymous / 2 : anonymous);
    };
    // The two processes' memory a second later, in pages.
    auto memoryAfterASecond = [&] {
        now += 1'000'000'000;
        auto pass = reader.sample(false);
        std::pair<uint64_t, uint64_t> out;
        out.first = find(pass, 300) ? find(pass, 300)->memory / page : 0;
        out.second = find(pass, 301) ? find(pass, 301)->memory / page : 0;
        return out;
    };
    using Pages = std::pair<uint64_t, uint64_t>;
    for (const Shape& process : shapes)
        shape(process, 400, 100, 450);
    for (uint32_t pass = 1; pass <= ProcessReader::HeldFromPass; ++pass)
        memoryAfterASecond();
    ASSERT_EQ(memoryAfterASecond(), Pages(450, 450)) << "walked once";

    // 600 more anonymous pages each; a walk now would find 9999 pages.
    for (const Shape& process : shapes)
        shape(process, 1000, 100, 9999);
    EXPECT_EQ(memoryAfterASecond(), Pages(450 + 600, 9999))
        << "its own heap is carried; a heap shared with a fork is walked";
    EXPECT_EQ(memoryAfterASecond(), Pages(450 + 600, 9999));

    shape(shapes[0], 1000, 700, 8888);
    EXPECT_EQ(memoryAfterASecond().first, 8888u) << "600 more pages of files: walked";
}

TEST(ProcessReader, TheFirstShareOfAnExecdHeapWithFewFilePagesNeedsNoWalk)
{
    // A build's compilers, started by its driver: one whose pages are nearly
    // all its heap needs no walk for its first figure. One with many pages
    // of files is walked, and so are one that forked and its fork, which
    // share their anonymous pages.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    proc.process(100, "make", 1, 7, 4000, 50, "/usr/bin/make");
    struct Shape {
        int32_t pid;
        int32_t ppid;
        uint64_t anonymous; // pages
        uint64_t files;     // pages
        uint64_t pss;       // pages, what a walk finds
        uint64_t expected;  // pages, the first figure
        const char* what;
    };
    const Shape shapes[] = {
        { 301, 100, 3000, 80, 9999, 3000 + 40, "its heap and half its files" },
        { 302, 100, 3000, 800, 2600, 2600, "many pages of files: walked" },
        { 303, 100, 3000, 80, 2700, 2700, "forked: walked" },
        { 304, 303, 3000, 80, 2800, 2800, "a fork: walked" },
    };
    for (const Shape& c : shapes) {
        proc.process(c.pid, "cc1plus", c.ppid, 7, 5000 + uint64_t(c.pid), c.anonymous + c.files, "/usr/lib/cc1plus");
        writePages(proc, c.pid, c.anonymous, c.files, c.pss, c.anonymous);
    }
    ProcessReader::Pass pass;
    for (uint32_t passes = 1; passes <= ProcessReader::HeldFromPass; ++passes) {
        now += 1'000'000'000;
        pass = reader.sample(false);
    }
    for (const Shape& c : shapes) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(find(pass, c.pid));
        EXPECT_EQ(find(pass, c.pid)->memory / page, c.expected);
        EXPECT_TRUE(reader.memoryWalked(c.pid)) << "on the footing of a walk";
    }

    // The catch-up walks it as any other.
    now += uint64_t(ProcessReader::MemoryCatchUpSeconds * 1e9);
    EXPECT_EQ(find(reader.sample(false), 301)->memory / page, 9999u);
}

TEST(ProcessReader, AnExecdHeapThatGrowsWhileItWaitsForItsWalkNeedsNoneOnceItsFilePagesAreFew)
{
    // A compiler starts with many pages of files for its size, and a large
    // process's walk uses up the passes' share: it waits, showing its
    // resident size. Once its heap outgrows its files its first figure needs
    // no walk after all.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    const uint64_t big = (uint64_t(1) << 30) / page;
    proc.process(200, "db", 1, 7, 4100, big, "/usr/bin/db");
    proc.process(400, "make", 1, 7, 4000, 50, "/usr/bin/make");
    writePages(proc, 200, big, 0, 1234, big / 2);
    const auto compiler = [&](uint64_t anonymous) {
        proc.process(301, "cc1plus", 400, 7, 5000, anonymous + 80, "/usr/lib/cc1plus");
        writePages(proc, 301, anonymous, 80, 9999, anonymous);
    };
    compiler(20);
    const auto memory = [&] {
        now += 1'000'000'000;
        return find(reader.sample(false), 301)->memory / page;
    };
    for (uint32_t pass = 1; pass <= ProcessReader::HeldFromPass; ++pass)
        EXPECT_EQ(memory(), 100u) << "its resident size";
    EXPECT_EQ(memory(), 100u) << "still waiting";
    compiler(5000);
    EXPECT_EQ(memory(), 5000u + 40) << "its heap and half its files";
    EXPECT_TRUE(reader.memoryWalked(301));
}

TEST(ProcessReader, CopiesOfOneProgramOfTheSamePagesShareOneWalk)
{
    // Idle copies of one helper, each exec'd by the same parent: of those
    // whose anonymous pages are their own and whose resident and shared pages
    // are the same to the page, the first due is walked and its share is the
    // others' figure, at their first walk and at a catch-up. A copy that
    // forked, one not known to have run exec, another program, other pages
    // or pages that moved are walked on their own.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    proc.process(100, "python3", 1, 7, 4000, 2000, "/usr/bin/python3");
    struct Shape {
        int32_t pid;
        int32_t ppid;
        const char* exe;
        uint64_t anonymous; // pages
        uint64_t files;     // pages
        bool sharesAnonymous;
        uint64_t pss;      // pages, what a walk of it finds
        uint64_t expected; // pages, its figure
        const char* what;
    };
    const char* sleep = "/usr/bin/sleep";
    const std::vector<Shape> first {
        { 301, 100, sleep, 27, 400, true, 150, 150, "forked: walked" },
        { 302, 100, sleep, 27, 400, false, 110, 110, "the first of its pages: walked" },
        { 303, 100, sleep, 27, 400, false, 999, 110, "the same pages: the first one's share" },
        { 304, 100, sleep, 27, 400, false, 998, 110, "the same pages: the first one's share" },
        { 305, 100, sleep, 27, 410, false, 120, 120, "more pages of files: walked" },
        { 306, 100, sleep, 27, 410, false, 997, 120, "the same as the one before" },
        { 307, 100, "/usr/bin/cat", 27, 400, false, 130, 130, "another program: walked" },
        { 308, 1, sleep, 27, 400, false, 140, 140, "no known parent: walked" },
        { 309, 301, sleep, 27, 420, false, 160, 160, "a fork: walked" },
    };
    const auto lay = [&](const std::vector<Shape>& shapes) {
        for (const Shape& c : shapes) {
            // The kernel's stat may count a small process's anonymous pages late: its files alone here.
            proc.process(c.pid, "sleep", c.ppid, 7, 5000 + uint64_t(c.pid), c.files, c.exe);
            writePages(proc, c.pid, c.anonymous, c.files, c.pss, c.sharesAnonymous ? c.anonymous / 2 : c.anonymous);
        }
    };
    const auto check = [&](const ProcessReader::Pass& pass, const std::vector<Shape>& shapes) {
        for (const Shape& c : shapes) {
            SCOPED_TRACE(std::to_string(c.pid) + ": " + c.what);
            ASSERT_TRUE(find(pass, c.pid));
            EXPECT_EQ(find(pass, c.pid)->memory / page, c.expected);
            EXPECT_TRUE(reader.memoryWalked(c.pid));
        }
    };
    lay(first);
    ProcessReader::Pass pass;
    for (uint32_t passes = 1; passes <= ProcessReader::HeldFromPass; ++passes) {
        now += 1'000'000'000;
        pass = reader.sample(false);
    }
    check(pass, first);

    // At the catch-up the first of a kind moved a little, another copy
    // gained a page of its own, and the walks made tell whose anonymous
    // pages are their own.
    const std::vector<Shape> later {
        { 301, 100, sleep, 27, 400, true, 151, 151, "forked: walked" },
        { 302, 100, sleep, 27, 400, false, 111, 111, "the first of its pages: walked" },
        { 303, 100, sleep, 27, 400, false, 899, 111, "the same pages: the first one's share" },
        { 304, 100, sleep, 28, 400, false, 555, 555, "a page more: walked" },
        { 305, 100, sleep, 27, 410, false, 121, 121, "more pages of files: walked" },
        { 306, 100, sleep, 27, 410, false, 897, 121, "the same as the one before" },
        { 307, 100, "/usr/bin/cat", 27, 400, false, 131, 131, "another program: walked" },
        { 308, 1, sleep, 27, 400, false, 141, 111, "its walk found its anonymous pages its own" },
        { 309, 301, sleep, 27, 420, false, 161, 161, "other pages: walked" },
    };
    lay(later);
    now += uint64_t(ProcessReader::MemoryCatchUpSeconds * 1e9);
    check(reader.sample(false), later);
}

TEST(ProcessReader, ACatchUpThatFindsTheCarriedFigureWaitsLongerNextTime)
{
    // A still process of 1 GB whose share creeps up by 1 KiB a second, far
    // within the drift share: each catch-up walk finds the carried figure
    // and doubles the wait for the next, up to the longest. A walk that
    // finds a figure far off, or a start of the same program, brings the
    // wait back to the shortest.
    FakeProc proc;
    uint64_t seconds = 1;
    ProcessReader reader = makeReader(proc, [&seconds] { return seconds * 1'000'000'000; });
    const uint64_t page = ProcFs::pageSize();
    const uint64_t pages = (uint64_t(1) << 30) / page;
    uint64_t offset = 0; // KiB, added to the share
    proc.process(300, "db", 1, 7, 5000, pages, "/usr/bin/db");
    std::vector<uint64_t> walks;
    uint64_t last = 0;
    auto runUntil = [&](uint64_t end) {
        for (; seconds < end; ++seconds) {
            proc.root.write("300/smaps_rollup", "Pss: " + std::to_string((1 << 20) + offset + seconds) + " kB\n");
            const uint64_t memory = find(reader.sample(false), 300)->memory;
            if (memory != last && seconds >= ProcessReader::HeldFromPass)
                walks.push_back(seconds);
            last = memory;
        }
    };
    const uint64_t first = ProcessReader::HeldFromPass;
    const auto shortest = uint64_t(ProcessReader::MemoryCatchUpSeconds);
    const auto longest = uint64_t(ProcessReader::MemoryCatchUpLongestSeconds);
    std::vector<uint64_t> expected { first };
    for (uint64_t wait = shortest, at = first; at + wait < 1000; wait = std::min(wait * 2, longest))
        expected.push_back(at += wait);
    runUntil(1000);
    EXPECT_EQ(walks, expected) << "30, 60, 120 and then every 240 s";

    // Its share halves without a page of its own moving: found at the next
    // catch-up, after which the catch-ups start short again.
    offset = uint64_t(-(1 << 19));
    walks.clear();
    const uint64_t next = expected.back() + longest;
    runUntil(next + 2 * shortest + 1);
    EXPECT_EQ(walks, (std::vector<uint64_t> { next, next + shortest })) << "back to the shortest wait";

    // Another process of the same program starts a second after a walk at
    // the longest wait: the next catch-up comes at the shortest.
    walks.clear();
    while (walks.size() < 4) // 60, 120, 240 and 240 s apart
        runUntil(seconds + 1);
    const uint64_t lastWalk = walks.back();
    proc.process(301, "db", 1, 0, 6000, 100, "/usr/bin/db");
    walks.clear();
    runUntil(lastWalk + shortest + 2);
    EXPECT_EQ(walks, (std::vector<uint64_t> { lastWalk + shortest }));
}

TEST(ProcessReader, ASiblingStartingBringsTheCatchUpBackOnlyForAFork)
{
    // Two still processes of one program, one started on its own (its
    // anonymous pages its own), one forked (they are shared). A third starts
    // once both wait 120 s for their next catch-up: the fork's comes 30 s
    // after its last walk, the other's stays where it was.
    FakeProc proc;
    uint64_t seconds = 1;
    ProcessReader reader = makeReader(proc, [&seconds] { return seconds * 1'000'000'000; });
    const uint64_t pages = (uint64_t(16) << 20) / ProcFs::pageSize(); // both fit one pass's share of walks
    const std::map<int32_t, const char*> anonymousShare { { 300, "4096" }, { 302, "2048" } };
    for (const auto& [pid, share] : anonymousShare) {
        proc.process(pid, "db", 1, 7, 5000 + uint64_t(pid), pages, "/usr/bin/db");
        proc.root.write(std::to_string(pid) + "/statm", "9999 " + std::to_string(pages) + " 10 1 0 100 0\n");
    }
    std::map<int32_t, std::vector<uint64_t>> walks;
    std::map<int32_t, uint64_t> last;
    for (; seconds <= 220; ++seconds) {
        if (seconds == 95)
            proc.process(301, "db", 1, 0, 6000, 100, "/usr/bin/db");
        for (const auto& [pid, share] : anonymousShare)
            proc.root.write(std::to_string(pid) + "/smaps_rollup",
                "Pss: " + std::to_string((1 << 20) + seconds) + " kB\nPss_Anon: " + share + " kB\nAnonymous: 4096 kB\n");
        const auto pass = reader.sample(false);
        for (const auto& [pid, share] : anonymousShare) {
            const uint64_t memory = find(pass, pid)->memory;
            if (memory != last[pid] && seconds >= ProcessReader::HeldFromPass)
                walks[pid].push_back(seconds);
            last[pid] = memory;
        }
    }
    EXPECT_EQ(walks[300], (std::vector<uint64_t> { 3, 33, 93, 213 })) << "started on its own";
    EXPECT_EQ(walks[302], (std::vector<uint64_t> { 3, 33, 93, 123, 183 })) << "forked";
}

TEST(ProcessReader, WalksThePageTablesOfTheStalestFirstWithinAPassShare)
{
    // Three processes of four seconds' share of walks each fall due at once:
    // a pass with some share saved up walks one of them, and the passes after
    // it walk nothing until they have paid for it; the others show their
    // resident size until their turns. A small one due at the same time, of a
    // higher pid, waits its turn too.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    const uint64_t page = ProcFs::pageSize();
    const uint64_t big = (uint64_t(128) << 20) / page;
    const std::map<int32_t, uint64_t> pages { { 300, big }, { 301, big }, { 302, big }, { 400, 10 } };
    for (const auto& [pid, resident] : pages) {
        proc.process(pid, "big", 1, 7, 5000 + uint64_t(pid), resident, "/bin/big");
        proc.root.write(std::to_string(pid) + "/smaps_rollup", "Pss: " + std::to_string(pid) + " kB\n");
    }
    auto walked = [&] {
        now += 1'000'000'000;
        auto pass = reader.sample(false);
        std::set<int32_t> out;
        for (const auto& [pid, resident] : pages) {
            const uint64_t memory = find(pass, pid)->memory;
            if (memory == uint64_t(pid) * 1024)
                out.insert(pid);
            else
                EXPECT_EQ(memory, resident * page) << pid << ": its resident size until walked";
        }
        return out;
    };
    // From the third pass on, each second saves up 32 MiB' worth.
    const std::set<int32_t> one { 300 }, two { 300, 301 }, three { 300, 301, 302 };
    const std::vector<std::set<int32_t>> passes { {}, {}, one, one, two, two, two, two, three, three, three, three,
        { 300, 301, 302, 400 } };
    for (std::size_t i = 0; i < passes.size(); ++i)
        EXPECT_EQ(walked(), passes[i]) << "pass " << i + 1;
}

TEST(ProcessReader, ListsTheProcessesAgainOnlyOnceAPidWasHandedOut)
{
    // The kernel's last handed-out pid stands still: no process can have
    // started, so the last pass's list serves (a folder that appears anyway
    // is not looked for) and only the ended drop out.
    FakeProc proc;
    auto lastPid = [&](int pid) { proc.root.write("loadavg", "0.10 0.20 0.30 1/300 " + std::to_string(pid) + "\n"); };
    auto pids = [](const ProcessReader::Pass& pass) {
        std::vector<int32_t> out;
        for (const auto& [process, identity] : pass.processes)
            out.push_back(process.pid);
        return out;
    };
    proc.process(10, "a", 1, 0, 100, 1, "/bin/a");
    proc.process(11, "b", 1, 0, 101, 1, "/bin/b");
    lastPid(11);
    ProcessReader reader = makeReader(proc);
    EXPECT_EQ(pids(reader.sample(false)), (std::vector<int32_t> { 10, 11 }));
    proc.process(12, "c", 1, 0, 102, 1, "/bin/c");
    EXPECT_EQ(pids(reader.sample(false)), (std::vector<int32_t> { 10, 11 }));
    proc.remove(10);
    EXPECT_EQ(pids(reader.sample(false)), (std::vector<int32_t> { 11 }));
    lastPid(12);
    EXPECT_EQ(pids(reader.sample(false)), (std::vector<int32_t> { 11, 12 }));
    std::filesystem::remove(proc.root / "loadavg");
    proc.process(13, "d", 1, 0, 103, 1, "/bin/d");
    EXPECT_EQ(pids(reader.sample(false)), (std::vector<int32_t> { 11, 12, 13 })) << "no last pid: always listed";
    EXPECT_EQ(parseLastPid("0.00 0.01 0.05 1/120 4711\n"), 4711);
    EXPECT_FALSE(parseLastPid("0.00 0.01"));
    EXPECT_FALSE(parseLastPid(""));
}

TEST(ProcessReader, ReadsTheNewPidsInsteadOfListingAndListsWhenThatCannotServe)
{
    // Between two passes the kernel hands out the pids above the last one;
    // those are read by number. The kernel shows a thread by its own id too
    // (never in a listing); a fork in progress has its pid before its folder.
    FakeProc proc;
    uint64_t now = 1'000'000'000;
    ProcessReader reader = makeReader(proc, [&now] { return now; });
    auto lastPid = [&](int pid) { proc.root.write("loadavg", "0.10 0.20 0.30 1/300 " + std::to_string(pid) + "\n"); };
    auto pass = [&] {
        now += 1'000'000'000;
        std::vector<int32_t> out;
        for (const auto& [process, identity] : reader.sample(false).processes)
            out.push_back(process.pid);
        return out;
    };
    using Pids = std::vector<int32_t>;
    proc.process(10, "a", 1, 0, 100, 1, "/bin/a");
    proc.process(11, "b", 1, 0, 101, 1, "/bin/b");
    lastPid(11);
    EXPECT_EQ(pass(), (Pids { 10, 11 }));

    proc.process(12, "c", 1, 0, 102, 1, "/bin/c");
    proc.root.write("13/stat", "13 (a worker) S 1 10 10 0 -1 64 0 0 0 0 1 0 0 0 20 0 2 0 103 1000 1 1 0 0 0 0 0 0 0 0 0 0 0 0 -1 0\n");
    lastPid(14);
    EXPECT_EQ(pass(), (Pids { 10, 11, 12 })) << "13 is a thread of 10, 14 not there yet";
    std::filesystem::remove_all(proc.root / "13"); // a listing never shows a thread
    proc.process(14, "d", 1, 0, 104, 1, "/bin/d");
    EXPECT_EQ(pass(), (Pids { 10, 11, 12, 14 })) << "asked once more";

    // A pid outside every span (the count was set back, say) is found by the
    // listing that comes every FullListingSeconds, and at once after a wrap.
    proc.process(5, "e", 1, 0, 105, 1, "/bin/e");
    EXPECT_EQ(pass(), (Pids { 10, 11, 12, 14 }));
    now += uint64_t(ProcessReader::FullListingSeconds * 1e9);
    EXPECT_EQ(pass(), (Pids { 5, 10, 11, 12, 14 }));
    proc.process(6, "f", 1, 0, 106, 1, "/bin/f");
    lastPid(6);
    EXPECT_EQ(pass(), (Pids { 5, 6, 10, 11, 12, 14 })) << "the count wrapped";
    proc.process(7, "g", 1, 0, 107, 1, "/bin/g");
    lastPid(6 + ProcessReader::MostProbedPids + 1);
    EXPECT_EQ(pass(), (Pids { 5, 6, 7, 10, 11, 12, 14 })) << "too many new pids to ask for each";
}

TEST(ProcessReader, ReadingOnSeveralThreadsGivesTheSamePass)
{
    FakeProc proc;
    proc.process(1, "init", 0, 0, 1, 10, "/sbin/init", 0);
    proc.process(300, "server", 1, 100, 5000, 256, "/home/u/bin/server", 1000, true, 4096);
    // Enough processes for several threads; a stat file is all these have.
    for (int32_t pid = 1000; pid < 1600; ++pid) {
        const std::string p = std::to_string(pid);
        proc.root.write(p + "/stat",
            p + " (worker " + p + ") S 300 1 1 0 -1 4194304 0 0 0 0 " + p + " 0 0 0 20 0 1 0 " + p + " 1000 " + p
                + " 0 0 0\n");
    }
    ProcessReader one = makeReader(proc);
    ProcessReader four = makeReader(proc);
    four.setReadThreads(4);
    auto summary = [](const ProcessReader::Pass& pass) {
        std::vector<std::tuple<int32_t, std::string, int32_t, uint64_t, bool>> rows;
        for (const auto& [process, identity] : pass.processes)
            rows.emplace_back(process.pid, process.name, process.ppid, process.memory, process.limited);
        return rows;
    };
    const auto expected = one.sample(false);
    ASSERT_EQ(expected.processes.size(), 602u);
    const auto threaded = four.sample(false);
    EXPECT_EQ(summary(threaded), summary(expected));
    EXPECT_EQ(threaded.limited, expected.limited);
}

TEST(ProcessReader, RowsHandedBackAreFilledAgainWithTheNextPassAlone)
{
    FakeProc proc;
    proc.process(1, "init", 0, 0, 1, 10, "/sbin/init", 0);
    proc.process(300, "server", 1, 100, 5000, 256, "/home/u/bin/server", 1000, true, 4096);
    ProcessReader reader = makeReader(proc);
    ProcessReader fresh = makeReader(proc);
    auto rows = reader.sample(false).processes;
    ASSERT_EQ(rows.size(), 2u);
    // What a caller leaves in the rows it hands back, taken apart or not, is gone.
    ProcessUsage stale;
    stale.pid = 4000;
    stale.name = "ended long ago";
    rows.emplace_back(stale, AppGrouper::systemIdentity());
    rows.front().first.name.clear();
    rows.back().second.name = "renamed by the caller";
    const auto handedBack = rows;
    // Fewer rows than handed back, and more.
    const std::vector<std::vector<int32_t>> started = { {}, { 301, 302, 303, 304 } };
    for (const auto& pids : started) {
        SCOPED_TRACE(pids.size());
        for (int32_t pid : pids)
            proc.process(pid, "worker", 300, 0, 6000 + uint64_t(pid), 16, "/home/u/bin/worker", 1000);
        auto spare = handedBack;
        const auto capacity = spare.capacity();
        reader.reuseRows(std::move(spare));
        proc.remove(1);

        const auto again = reader.sample(false);
        const auto expected = fresh.sample(false);
        ASSERT_EQ(again.processes.size(), 1 + pids.size());
        EXPECT_EQ(again.processes.front().first.pid, 300);
        ASSERT_EQ(again.processes.size(), expected.processes.size());
        for (std::size_t row = 0; row < again.processes.size(); ++row) {
            EXPECT_EQ(again.processes[row].first.pid, expected.processes[row].first.pid);
            EXPECT_EQ(again.processes[row].first.name, expected.processes[row].first.name);
            EXPECT_EQ(again.processes[row].second, expected.processes[row].second) << row;
        }
        EXPECT_GE(again.processes.capacity(), capacity);
    }
}

TEST(ProcessReader, GroupsUserProgramsAsToolsAndTheRestAsSystem)
{
    FakeProc proc;
    proc.process(1, "init", 0, 0, 1, 10, "/sbin/init", 0);
    proc.process(40, "kworker/0:1", 2, 0, 2, 0, "", 0);
    proc.process(300, "node", 1, 0, 5000, 10, "/usr/bin/node", 1000);
    proc.process(301, "esbuild", 300, 0, 5001, 10, "/home/u/node_modules/esbuild", 1000);
    ProcessReader reader = makeReader(proc);
    auto pass = reader.sample(false);
    std::map<int32_t, AppIdentity> identities;
    for (const auto& [process, identity] : pass.processes) {
        identities[process.pid] = identity;
        EXPECT_EQ(process.component, AppComponent::helpers);
    }
    EXPECT_EQ(identities[1].kind, AppIdentity::Kind::system);
    EXPECT_EQ(identities[40].kind, AppIdentity::Kind::system);
    EXPECT_EQ(identities[300].id, "tool:/usr/bin/node");
    EXPECT_EQ(identities[301].id, "tool:/usr/bin/node") << "a tool's child joins the tool";
}

// Without a readable executable, a name the kernel cut to 15 bytes is taken whole from
// the first argument, unless the program rewrote its arguments.
TEST(ProcessReader, ACutNameWithoutAnExecutableIsTakenFromTheArguments)
{
    FakeProc proc;
    const struct {
        int32_t pid;
        std::string comm;
        std::string firstArgument;
        std::string name;
    } cases[] = {
        { 300, "systemd-journal", "/lib/systemd/systemd-journald", "systemd-journald" },
        { 301, "unattended-upgr", "unattended-upgrade-shutdown", "unattended-upgrade-shutdown" },
        { 302, "nginx-worker-pr", "nginx: worker process", "nginx-worker-pr" },
        { 303, "short", "/usr/bin/shortened-by-nobody", "short" },
        { 304, "fifteen-letters", "", "fifteen-letters" },
    };
    for (const auto& c : cases) {
        proc.process(c.pid, c.comm, 1, 0, 5000 + uint64_t(c.pid), 10, "", 0, false);
        proc.root.write(std::to_string(c.pid) + "/cmdline", c.firstArgument + std::string(1, '\0') + "--flag");
    }
    ProcessReader reader = makeReader(proc);
    const auto pass = reader.sample(false);
    for (const auto& c : cases) {
        ASSERT_TRUE(find(pass, c.pid)) << c.comm;
        EXPECT_EQ(find(pass, c.pid)->name, c.name) << c.comm;
    }
}

// The files of a zombie, and of ping (which has file capabilities), are closed even to
// the user who runs them: that makes them no one else's. Another user's are limited.
TEST(ProcessReader, ThisUsersOwnClosedProcessesAreNotAnotherUsers)
{
    FakeProc proc;
    proc.process(300, "ended", 1, 0, 5000, 0, "", 1000, false);
    std::ifstream in(proc.root.path() / "300/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    proc.root.write("300/stat", stat.replace(stat.find(") S "), 4, ") Z "));
    proc.process(301, "ping", 1, 0, 5001, 10, "", 1000, false);
    struct stat folder {};
    ASSERT_EQ(::stat((proc.root.path() / "301").c_str(), &folder), 0);
    for (const bool own : { true, false }) {
        SCOPED_TRACE(own ? "this user's" : "another user's");
        ProcessReader reader = makeReader(proc, {}, own ? folder.st_uid : SomeoneElse);
        const auto pass = reader.sample(false);
        ASSERT_TRUE(find(pass, 300) && find(pass, 301));
        EXPECT_EQ(find(pass, 300)->limited, !own);
        EXPECT_EQ(find(pass, 301)->limited, !own);
        EXPECT_EQ(pass.limited, own ? 0 : 2);
    }
}

// The first process of an app scope answers for the scope's later ones. A
// root process that came first (a pkexec the person ran, so theirs) is the
// scope's leader too: it hands no app down.
TEST(ProcessReader, AScopesFirstProcessLeadsItEvenWhenItIsTheSystems)
{
    const std::string scope = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Unknown-4.scope\n";
    for (const bool systemFirst : { false, true }) {
        SCOPED_TRACE(systemFirst ? "a root process came first" : "the editor came first");
        FakeProc proc;
        const std::string editor = (proc.root / "opt/editor/editor").string();
        proc.root.write("opt/editor/editor", "");
        proc.root.write("apps/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor + " %F\n");
        proc.process(1, "init", 0, 0, 1, 10, "/sbin/init", 0);
        proc.process(200, "cron", 1, 0, 100, 10, "/usr/sbin/cron", 0); // never in a scope
        if (systemFirst) {
            proc.process(490, "pkexec", 1, 0, 3990, 10, "/usr/bin/pkexec", 0);
            proc.root.write("490/cgroup", scope);
        }
        proc.process(500, "editor", 1, 0, 4000, 10, editor, 1000);
        proc.root.write("500/cgroup", scope);
        proc.process(510, "helper", 1, 0, 4010, 10, "/home/u/bin/helper", 1000);
        proc.root.write("510/cgroup", scope);
        ProcessReader::Roots roots;
        roots.proc = proc.root.path();
        roots.applicationFolders = { proc.root / "apps" };
        roots.searchPath = {};
        roots.watchApplicationFolders = false;
        ProcessReader reader(roots);
        auto pass = reader.sample(false);
        std::map<int32_t, AppIdentity> identities;
        for (const auto& [process, identity] : pass.processes)
            identities[process.pid] = identity;
        EXPECT_EQ(identities[500].kind, AppIdentity::Kind::app);
        EXPECT_EQ(identities[200].kind, AppIdentity::Kind::system);
        if (systemFirst) {
            EXPECT_EQ(identities[490].id, "tool:/usr/bin/pkexec");
            EXPECT_EQ(identities[510].id, "tool:/home/u/bin/helper");
        } else {
            EXPECT_EQ(identities[510], identities[500]);
        }
    }
}

TEST(ProcessReader, ReadsPsLinesAndTimes)
{
    auto line = ProcessReader::parsePsLine("  4242  10240 01:02:03");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->pid, 4242);
    EXPECT_EQ(line->rssKiB, 10240u);
    EXPECT_EQ(line->seconds, 3723);
    EXPECT_FALSE(ProcessReader::parsePsLine("4242 10240"));
    EXPECT_FALSE(ProcessReader::parsePsLine("x 10240 00:01"));
    struct Case {
        const char* text;
        double seconds;
    } cases[] = { { "1:02.50", 62.5 }, { "1-02:03:04", 93784 }, { "2-00:00:01", 172801 }, { "x:10", 10 }, { "", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(ProcessReader::psCPUSeconds(c.text), c.seconds);
    }
}

TEST(ProcessReader, SeesAChildItSpawnedOnTheRealSystem)
{
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ProcessReader reader;
    const ProcessUsage* seen = nullptr;
    ProcessReader::Pass pass;
    // Right after exec the new program has no pages in memory yet.
    auto settled = [&] { return seen && seen->name == "sleep" && seen->memory > 0; };
    for (int attempt = 0; attempt < 100 && !settled(); ++attempt) {
        pass = reader.sample(false);
        seen = find(pass, child);
        if (!settled())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "sleep");
    EXPECT_EQ(seen->ppid, ::getpid());
    EXPECT_GT(seen->memory, 0u);
    EXPECT_TRUE(reader.processStartDate(::getpid()));
    EXPECT_TRUE(reader.processUniqueID(::getpid()));
    EXPECT_NE(reader.executablePath(::getpid()).find("tarnel_readers_tests"), std::string::npos);
}

TEST(ProcessReader, ReadsAgainAfterExecAndDropsTheEndedOnTheRealSystem)
{
    // The child waits for a byte before it becomes `sleep`, so one pass sees
    // it before exec and one after, through the files held from the first.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        ::close(gate[1]);
        if (::read(gate[0], &byte, 1) == 1)
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ::close(gate[0]);
    ProcessReader reader;
    auto before = reader.sample(false);
    const ProcessUsage* seen = find(before, child);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->path.find("tarnel_readers_tests"), std::string::npos);
    const auto startTicks = reader.sampledStartTicks(child);

    ASSERT_EQ(::write(gate[1], "x", 1), 1);
    ::close(gate[1]);
    ProcessReader::Pass after;
    for (int attempt = 0; attempt < 250; ++attempt) {
        after = reader.sample(false);
        seen = find(after, child);
        if (seen && seen->name == "sleep")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "sleep");
    EXPECT_NE(seen->path.find("sleep"), std::string::npos);
    EXPECT_EQ(reader.sampledStartTicks(child), startTicks) << "the same process";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto ended = reader.sample(false);
    seen = find(ended, child);
    // Only a new process may have taken the pid in between.
    if (seen) {
        EXPECT_NE(reader.sampledStartTicks(child), startTicks);
    }
}

// The real /proc read a second a pass, as the sampler takes them, on the test's own clock.
class SecondPasses {
public:
    SecondPasses()
        : m_reader(roots())
    {
    }
    ProcessReader::Pass next()
    {
        m_now += 1'000'000'000;
        ProcessReader::Pass pass = m_reader.sample(false);
        m_reused = std::max(m_reused, pass.statsReused);
        return pass;
    }
    // Enough passes for a process that does not run to be read through its
    // held files, and its stat taken from the last reading.
    ProcessReader::Pass settle()
    {
        ProcessReader::Pass pass;
        for (uint32_t round = 0; round < ProcessReader::HeldFromPass + 2; ++round)
            pass = next();
        return pass;
    }
    std::size_t reused() const { return m_reused; }

private:
    ProcessReader::Roots roots()
    {
        ProcessReader::Roots roots;
        roots.clock = [this] { return m_now; };
        return roots;
    }

    uint64_t m_now = uint64_t(1) << 40;
    std::size_t m_reused = 0;
    ProcessReader m_reader;
};

// A child of one thread that waits on a pipe, and for each byte it is sent
// works for `work` of processor time and waits again. Ended when dropped.
class GatedWorker {
public:
    explicit GatedWorker(std::clock_t work)
    {
        int gate[2];
        if (::pipe(gate) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            while (::read(gate[0], &byte, 1) == 1) {
                const std::clock_t start = std::clock();
                while (std::clock() - start < work) {
                }
            }
            ::_exit(0);
        }
        ::close(gate[0]);
        m_gate = gate[1];
    }
    ~GatedWorker() { end(); }
    GatedWorker(const GatedWorker&) = delete;
    GatedWorker& operator=(const GatedWorker&) = delete;

    pid_t pid() const { return m_pid; }
    bool work() const { return ::write(m_gate, "x", 1) == 1; }
    void end()
    {
        if (m_gate >= 0)
            ::close(m_gate);
        m_gate = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_gate = -1;
};

TEST(ProcessReader, AProcessThatHadNotRunIsNotReadAgainYetItsWorkShowsOnTheNextPass)
{
    // The child works for a tenth of a second of processor time on each byte.
    GatedWorker worker(CLOCKS_PER_SEC / 10);
    const pid_t child = worker.pid();
    ASSERT_GT(child, 0);
    SecondPasses passes;
    ProcessReader::Pass pass = passes.settle();
    const ProcessUsage* seen = find(pass, child);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->cpu, 0);
    EXPECT_GT(passes.reused(), 0u) << "the waiting child at least was not read again";

    const auto ticks = [child] {
        std::ifstream file("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        uint64_t total = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index >= 14)
                total += std::stoull(field);
        return total;
    };
    const uint64_t before = ticks();
    ASSERT_TRUE(worker.work());
    for (int attempt = 0; attempt < 500 && ticks() == before; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(ticks(), before);
    pass = passes.next();
    seen = find(pass, child);
    worker.end();
    ASSERT_TRUE(seen);
    EXPECT_GT(seen->cpu, 0) << "its work shows on the pass after it";
}

// The pass's ticks are asked by pid however they were put in: in pid order
// (as a pass fills them), out of it, or into a gap; a pid put in twice keeps
// its first ticks.
TEST(ProcessReader, TheTickTableFindsEveryPidWhateverTheOrderItWasFilledIn)
{
    const std::vector<std::vector<int32_t>> orders = { { 1, 5, 9, 300 }, { 300, 9, 1, 5 }, { 9, 1, 300, 5, 9 } };
    for (const auto& order : orders) {
        ProcessReader::TickTable table;
        for (int32_t pid : order)
            table.emplace(pid, ProcessReader::Ticks { uint64_t(pid), table.contains(pid) ? 0u : uint64_t(pid) * 10 });
        table[7].processor = 70; // a gap is filled
        ASSERT_EQ(table.size(), 5u);
        int32_t previous = 0;
        for (const auto& [pid, ticks] : table) {
            EXPECT_LT(previous, pid) << "kept in pid order";
            previous = pid;
            EXPECT_EQ(ticks.processor, uint64_t(pid) * 10) << pid;
        }
        for (int32_t absent : { 0, 2, 8, 301 })
            EXPECT_EQ(table.find(absent), table.end()) << absent;
        ASSERT_NE(table.find(300), table.end());
        EXPECT_EQ(table.find(300)->second.start, 300u);
    }
    const ProcessReader::TickTable listed { { 20, { 2000 } }, { 10, { 1000 } } };
    ASSERT_NE(listed.find(10), listed.end());
    EXPECT_EQ(listed.find(10)->second.start, 1000u);
    EXPECT_EQ(listed.begin()->first, 10);
}

// Who takes a process's run time from the pass (the projects' scan, to tell
// that a process cannot have changed folder) finds it in every pass, also in
// the one that reads the whole stat again after half a minute, and a run moves it.
TEST(ProcessReader, AWaitingProcessOfOneThreadHasItsRunTimeInEveryPass)
{
    GatedWorker worker(CLOCKS_PER_SEC / 50);
    const pid_t child = worker.pid();
    ASSERT_GT(child, 0);
    SecondPasses passes;
    passes.settle();
    const auto ranOf = [child](const ProcessReader::Pass& pass) {
        auto found = pass.ticks.find(child);
        return found == pass.ticks.end() ? uint64_t(0) : found->second.ranNanos;
    };
    uint64_t ran = 0;
    for (int second = 0; second < 45 && !ran; ++second)
        ran = ranOf(passes.next());
    ASSERT_NE(ran, 0u) << "asked once its files are held";
    for (int second = 0; second < 45; ++second)
        ASSERT_EQ(ranOf(passes.next()), ran) << "second " << second;

    ASSERT_TRUE(worker.work());
    uint64_t after = ran;
    for (int attempt = 0; attempt < 500 && after == ran; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = ranOf(passes.next());
    }
    worker.end();
    EXPECT_GT(after, ran) << "its run shows";
}

TEST(ProcessReader, AnOrphanThatHasNotRunShowsItsNewParentOnTheNextPass)
{
    // A parent of ours starts a child of one thread that waits on a pipe, and
    // itself waits until told to end.
    int gate[2];
    int release[2];
    int told[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(release), 0);
    ASSERT_EQ(::pipe(told), 0);
    pid_t parent = ::fork();
    if (parent == 0) {
        // Each holds only its own ends, so that a close on our side is seen.
        ::close(gate[1]);
        ::close(release[1]);
        ::close(told[0]);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(release[0]);
            ::close(told[1]);
            char byte = 0;
            [[maybe_unused]] ssize_t got = ::read(gate[0], &byte, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        [[maybe_unused]] ssize_t wrote = ::write(told[1], &child, sizeof child);
        char byte = 0;
        [[maybe_unused]] ssize_t got = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ASSERT_GT(parent, 0);
    ::close(gate[0]);
    ::close(release[0]);
    ::close(told[1]);
    pid_t child = 0;
    ASSERT_EQ(::read(told[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(told[0]);

    SecondPasses passes;
    ProcessReader::Pass pass = passes.settle();
    const ProcessUsage* seen = find(pass, child);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->ppid, parent);
    EXPECT_GT(passes.reused(), 0u) << "the waiting child was not read again";

    ::close(release[1]);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    // The pass that finds the parent gone, then the one after it.
    passes.next();
    pass = passes.next();
    seen = find(pass, child);
    const int32_t parentSeen = seen ? seen->ppid : -1;
    ::close(gate[1]); // the child ends; whoever adopted it reaps it
    ASSERT_TRUE(seen);
    EXPECT_NE(parentSeen, parent) << "the orphan still shows the parent that ended";
}

TEST(ProcessReader, HoldsTheFilesOfAProcessThatLastsAndLetsThemGoWhenItEnds)
{
    // The files of this process's descriptors that belong to the child's folder.
    auto heldOf = [](pid_t pid) {
        const std::string folder = "/proc/" + std::to_string(pid) + "/";
        int count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(fd.path(), error).string();
            count += !error && target.starts_with(folder);
        }
        return count;
    };
    // Held files are kept within a quarter of the descriptor limit: room for
    // every process's two files, or the child's may find none left.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    ProcessReader reader;
    if (limit.rlim_cur != RLIM_INFINITY && reader.allProcessIDs().size() * 8 + 64 > limit.rlim_cur)
        GTEST_SKIP() << "too many processes for the descriptor limit";
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    std::vector<int> held;
    for (uint32_t pass = 1; pass <= ProcessReader::HeldFromPass; ++pass) {
        EXPECT_TRUE(find(reader.sample(false), child));
        held.push_back(heldOf(child));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto ended = reader.sample(false);
    const int afterEnd = heldOf(child);
    EXPECT_EQ(held.front(), 0) << "a young process's files are opened for each read";
    EXPECT_GE(held.back(), 1) << "then its stat file stays open";
    EXPECT_EQ(afterEnd, 0) << "and is closed once the process ended";
}

TEST(ProcessReader, KeepsItsHeldFilesWithinTheBudgetAsProcessesEndAndStart)
{
    // The files this process holds of other processes' folders: stat, io, schedstat.
    const auto heldNow = [] {
        std::size_t count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            const auto slash = target.find('/', 6);
            if (error || !target.starts_with("/proc/") || slash == std::string::npos
                || target.find_first_not_of("0123456789", 6) != slash)
                continue;
            const std::string_view file = std::string_view(target).substr(slash + 1);
            count += file == "stat" || file == "io" || file == "schedstat";
        }
        return count;
    };
    // A budget far below what the machine's processes and the children would
    // hold, taken from a low descriptor limit while the reader is made.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    std::size_t openNow = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
        ++openNow;
    if (openNow + 16 > 64 || limit.rlim_max < 64)
        GTEST_SKIP() << "too many descriptors open for a low limit";
    limit.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::size_t budget = descriptorBudget(DescriptorHolder::processFiles);
    auto reader = std::make_unique<ProcessReader>();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(budget, 0u);

    std::vector<pid_t> children;
    const auto start = [&children](int count) {
        for (int i = 0; i < count; ++i) {
            pid_t child = ::fork();
            if (child == 0) {
                ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
        }
    };
    // Never above the budget after a pass, and at it once the files held are
    // settled: a count that ran short would hold more, one that ran over fewer.
    const auto settles = [&](const char* when) {
        bool reached = false;
        for (int pass = 0; pass < 40 && !reached; ++pass) {
            reader->sample(false);
            const std::size_t held = heldNow();
            EXPECT_LE(held, budget) << when << ", pass " << pass;
            reached = held == budget;
        }
        EXPECT_TRUE(reached) << when << ": the held files never filled the budget of " << budget;
    };
    start(12);
    settles("children started");
    // Half of them end: their files go, and others' take their place.
    for (std::size_t i = 0; i < children.size(); i += 2) {
        ::kill(children[i], SIGKILL);
        ::waitpid(children[i], nullptr, 0);
    }
    settles("half of them ended");
    start(6);
    settles("more started");
    for (std::size_t i = 1; i < children.size(); ++i) {
        if (i % 2 == 1 || i >= 12) {
            ::kill(children[i], SIGKILL);
            ::waitpid(children[i], nullptr, 0);
        }
    }
    reader.reset();
    EXPECT_EQ(heldNow(), 0u) << "the reader's files outlived it";
}

} // namespace
} // namespace tarnel
