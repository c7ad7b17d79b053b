/*
 * Checks the readers of proc at three levels: parsers fed with literal text, ProcFs over a fixture
 * folder, and ProcFs over the kernel's own proc with forked children as subjects. Fixture folders
 * give exact values, while live processes show what a folder cannot: ended pids, held files,
 * changed owners and shared pages. Tests with live children use pipes or helpers to know when a
 * child is ready, and take their readings before they kill and reap it. Where a pid may be reused
 * after that, the checks accept a new process but not the old one's data.
 */
#include "platform/ProcFs.h"

#include "platform/ProcFiles.h"

#include "support/FolderMover.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// The name goes in unescaped, as the kernel writes it, so it may hold spaces and parentheses. The
// tests rely on these values: parent 17, group 4240, session 4239, ticks 250 and 50, start 98765,
// 321 resident pages and, further on, exit signal 17.
std::string statLine(const std::string& comm)
{
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice threads itrealvalue starttime vsize rss …
    return "4242 (" + comm + ") S 17 4240 4239 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 1 0 98765 1000000 321 "
                             "18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

// Starts a child that ends at once, and reaps it; false when no child could be made.
bool startAndReapAChild()
{
    // The child leaves through _exit, so it neither flushes output buffers copied from the test
    // runner nor runs its exit handlers.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // The sign is tested first: after a failed fork, waitpid(-1) would wait for any child of this
    // process.
    return child > 0 && ::waitpid(child, &status, 0) == child;
}

TEST(ProcFs, ParsesStatAfterTheLastParenthesis)
{
    // In "a) S 1 2 (b" the name itself looks like the end of a name and the fields after it.
    // Stopping at the first ")" would give parent 1 instead of 17.
    const char* names[] = { "node", "Web Content", "a) S 1 2 (b", "))", "(", "" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto stat = parsePidStat(statLine(name));
        ASSERT_TRUE(stat);
        EXPECT_EQ(stat->comm, name);
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->ppid, 17);
        EXPECT_EQ(stat->processGroup, 4240);
        EXPECT_EQ(stat->session, 4239);
        EXPECT_EQ(stat->userTicks, 250u);
        EXPECT_EQ(stat->systemTicks, 50u);
        EXPECT_EQ(stat->startTicks, 98765u);
        EXPECT_EQ(stat->residentPages, 321u);
        EXPECT_FALSE(stat->isKernelThread());
        EXPECT_EQ(stat->exitSignal, 17);
        EXPECT_FALSE(stat->isThread());
    }
    // A thread asked for by its own id reports exit_signal -1.
    std::string thread = statLine("worker");
    // The parent pid is 17 as well, so the search includes the two fields that follow the exit
    // signal. The match and its replacement thus leave the parent alone.
    thread.replace(thread.find(" 17 3 0"), 7, " -1 3 0");
    ASSERT_TRUE(parsePidStat(thread));
    EXPECT_TRUE(parsePidStat(thread)->isThread());
}

TEST(ProcFs, RejectsMalformedStat)
{
    // In turn: nothing at all, a name without parentheses, a line that stops too early, and tick
    // counts that are not numbers.
    const char* lines[] = { "", "4242 node S 1", "4242 (node) S 17 4242", "4242 (node) S x 1 1 0 -1 0 0 0 0 0 a b 0 0 20 0 1 0 9 1 3" };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parsePidStat(line));
    }
    // rss is the 22nd field after the name: the line may end right after it, not before.
    const std::string upToStart = "4242 (n) S 17 1 1 0 -1 0 0 0 0 0 250 50 0 0 20 0 1 0 98765 1000000";
    EXPECT_FALSE(parsePidStat(upToStart));
    const auto shortest = parsePidStat(upToStart + " 321");
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->residentPages, 321u);
    EXPECT_EQ(shortest->startTicks, 98765u);
    // The exit signal comes long after rss, so a line this short lacks it. That must not be taken
    // for the -1 of a thread.
    EXPECT_FALSE(shortest->isThread()) << "no exit_signal: a process";
}

TEST(ProcFs, ParsesStatusIoStatmCmdlineAndCgroup)
{
    EXPECT_EQ(parseStatusUid("Name:\tbash\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\n"), 1000u);
    // A missing Uid line has to give no value: a default of 0 would name root as the owner.
    EXPECT_FALSE(parseStatusUid("Name:\tbash\n"));
    // The last line's key also ends in "write_bytes:", with the value 0. The key must match from
    // the start of its line, or 8192 would be lost.
    auto io = parseProcIo("rchar: 5\nwchar: 6\nsyscr: 1\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 8192\n"
                          "cancelled_write_bytes: 0\n");
    ASSERT_TRUE(io);
    EXPECT_EQ(io->readBytes, 4096u);
    EXPECT_EQ(io->writeBytes, 8192u);
    EXPECT_FALSE(parseProcIo("rchar: 5\n"));
    EXPECT_EQ(parseStatmResident("1000 250 30 1 0 100 0\n"), 250u);
    // Unshared pages are resident minus shared: 250 - 30 = 220. The next case has 20 - 30, which
    // must stop at 0 rather than wrap around to a huge unsigned number.
    EXPECT_EQ(parseStatmUnshared("1000 250 30 1 0 100 0\n"), 220u);
    EXPECT_EQ(parseStatmUnshared("1000 20 30 1 0 100 0\n"), 0u);
    EXPECT_FALSE(parseStatmUnshared("1000 250\n"));
    // The kernel gives kB and the parser returns bytes: 300 kB become 307200.
    EXPECT_EQ(parseSmapsRollupPss("55d0-7ffd ---p 00000000 00:00 0    [rollup]\nRss:   1200 kB\nPss:    300 kB\n"),
        300u * 1024);
    EXPECT_FALSE(parseSmapsRollupPss("Rss: 1200 kB\n"));
    EXPECT_FALSE(parseSmapsRollupPss("Pss: lots kB\n"));
    // Anonymous memory counts as private only when Pss_Anon equals Anonymous, as 116 and 116 do.
    // With 58 of 116, each page is on average shared by two processes. A missing or unreadable
    // figure gives false, but only a missing Pss rejects the whole text. The pss column is in kB.
    const struct {
        const char* text;
        std::optional<uint64_t> pss;
        bool anonymousPrivate;
    } rollups[] = {
        { "Rss: 1740 kB\nPss: 198 kB\nPss_Anon: 116 kB\nPss_File: 82 kB\nAnonymous: 116 kB\n", 198, true },
        { "Rss: 1740 kB\nPss: 150 kB\nPss_Anon: 58 kB\nAnonymous: 116 kB\n", 150, false }, // a fork shares them
        { "Rss: 1740 kB\nPss: 198 kB\n", 198, false }, // an older kernel: unknown
        { "Pss: 198 kB\nPss_Anon: 116 kB\nAnonymous: many kB\n", 198, false },
        { "Rss: 1740 kB\nPss_Anon: 116 kB\nAnonymous: 116 kB\n", std::nullopt, false },
    };
    for (const auto& row : rollups) {
        const auto share = parseSmapsRollup(row.text);
        ASSERT_EQ(share.has_value(), row.pss.has_value()) << row.text;
        if (share) {
            EXPECT_EQ(share->pss, *row.pss * 1024) << row.text;
            EXPECT_EQ(share->anonymousPrivate, row.anonymousPrivate) << row.text;
        }
    }
    const auto statm = parseStatm("765 445 416 5 0 123 0\n");
    ASSERT_TRUE(statm);
    EXPECT_EQ(statm->resident, 445u);
    EXPECT_EQ(statm->shared, 416u);
    EXPECT_FALSE(parseStatm("765 445\n"));

    // The length, 5 + 10 + 5 = 20 bytes, carries the NULs between the arguments into the string.
    // The byte 0xff cannot occur in UTF-8 and comes out as U+FFFD, which is EF BF BD.
    auto args = parseCmdline(std::string("node\0--inspect\0a b\xff\0", 20));
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], "a b\xEF\xBF\xBD");

    // The unified hierarchy's "0::" line wins although the systemd line comes before it. Without
    // it the systemd line is used, and a controller such as memory alone gives an empty path.
    EXPECT_EQ(parseCgroupPath("12:memory:/x\n1:name=systemd:/user.slice/a.scope\n0::/user.slice/b.scope\n"),
        "/user.slice/b.scope");
    EXPECT_EQ(parseCgroupPath("1:name=systemd:/user.slice/a.scope\n"), "/user.slice/a.scope");
    EXPECT_EQ(parseCgroupPath("4:memory:/process_api/x\n"), "");
}

TEST(ProcFs, ReadsAFixtureTreeAndTellsGoneFromDenied)
{
    test::TempDir root;
    root.write("4242/stat", statLine("my (odd) name"));
    root.write("4242/io", "read_bytes: 1\nwrite_bytes: 2\n");
    root.write("4242/cmdline", std::string("a\0b\0", 4));
    root.write("99/stat", "garbage");
    root.write("self/stat", "not a pid");
    root.write("stat", "cpu 1 2 3\nbtime 1700000000\n");
    ProcFs proc(root.path());
    // Only folders with numeric names count, in ascending order. 99 is listed although its stat is
    // garbage, since listing does not depend on the contents; "self" and the plain file "stat" are
    // left out.
    EXPECT_EQ(proc.listPids(), (std::vector<int32_t> { 99, 4242 }));
    auto stat = proc.stat(4242);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "my (odd) name");
    EXPECT_EQ(proc.io(4242)->writeBytes, 2u);
    EXPECT_EQ(*proc.cmdline(4242), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(proc.bootTime(), 1700000000u);
    EXPECT_FALSE(proc.uptimeSeconds()) << "no uptime file in this tree";
    root.write("uptime", "12345.67 54321.00\n");
    EXPECT_DOUBLE_EQ(proc.uptimeSeconds().value_or(0), 12345.67);
    EXPECT_FALSE(parseUptime("soon 1.0\n"));
    EXPECT_FALSE(parseUptime("-3.0 1.0\n"));
    // The kernel appends " (deleted)" to the link of a removed folder, and cwd takes it off again.
    // The target need not exist, because the link is read and not followed.
    std::filesystem::create_symlink("/home/u/my app (deleted)", root / "4242/cwd");
    EXPECT_EQ(proc.cwd(4242), "/home/u/my app");
    EXPECT_EQ(proc.cwd(4242), workingDirectory(4242, root.path()));
    // 99 has a folder but no cwd link, and 7 has no folder: both give no value.
    EXPECT_FALSE(proc.cwd(99));
    EXPECT_FALSE(proc.cwd(7));

    ProcError error = ProcError::None;
    EXPECT_FALSE(proc.stat(99, &error));
    // The two failures differ for the caller: 99 has a stat file that does not parse, while 7 has
    // none.
    EXPECT_EQ(error, ProcError::Malformed);
    EXPECT_FALSE(proc.stat(7, &error));
    EXPECT_EQ(error, ProcError::Gone);
}

TEST(ProcFs, ReadsThisProcessFromTheRealProc)
{
    ProcFs proc;
    auto stat = proc.stat(::getpid());
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->ppid, ::getppid());
    EXPECT_GT(stat->residentPages, 0u);
    EXPECT_EQ(proc.uid(::getpid()), ::getuid());
    auto exe = proc.exe(::getpid());
    ASSERT_TRUE(exe);
    EXPECT_NE(exe->find("tarnel_platform_tests"), std::string::npos);
    auto pids = proc.listPids();
    EXPECT_TRUE(std::find(pids.begin(), pids.end(), ::getpid()) != pids.end());

    // A process started moves the last pid handed out.
    const auto last = proc.lastPid();
    ASSERT_TRUE(last) << "the proc of this process's own namespace";
    ASSERT_TRUE(startAndReapAChild());
    EXPECT_NE(proc.lastPid(), last);
}

TEST(ProcFs, TheMachinesTaskCountsTellWhetherATaskEnded)
{
    // made is the "processes" count in stat, and alive is the number after the slash in loadavg:
    // "3/1290" gives 1290. Each is absent when its text does not hold it in that form.
    struct Case {
        const char* what;
        const char* stat;
        const char* loadavg;
        std::optional<uint64_t> made;
        std::optional<uint64_t> alive;
    };
    const Case cases[] = {
        { "both counts", "cpu  1 2 3\nctxt 9\nprocesses 48127\nprocs_running 3\n", "0.52 0.58 0.59 3/1290 48127\n",
            48127, 1290 },
        { "the last line, without its end", "cpu  1 2 3\nprocesses 7", "0.00 0.00 0.00 1/2 7", 7, 2 },
        { "neither", "cpu  1 2 3\nprocs_running 3\n", "0.52 0.58 0.59 1290 48127\n", std::nullopt, std::nullopt },
        { "not numbers", "processes many\n", "0.52 0.58 0.59 3/x 48127\n", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseTasksMade(c.stat), c.made);
        EXPECT_EQ(parseTasksAlive(c.loadavg), c.alive);
    }

    // Between two readings of loadavg that show the same last pid and the
    // same tasks alive, no task was made or counted: stat's count is of their moment.
    struct Between {
        const char* what;
        const char* before;
        const char* after;
        std::optional<uint64_t> ended;
    };
    const char* stat = "cpu  1 2 3\nprocesses 48127\n";
    // Ended tasks are those made minus those alive: 48127 - 1290 = 46837. Load averages and the
    // running count, here 3 and then 5, may change between the readings; the last pid and the
    // alive count may not. With 50000 alive the subtraction would wrap, so it gives no value.
    const Between between[] = {
        { "nothing moved", "0.52 0.58 0.59 3/1290 48127\n", "0.53 0.58 0.59 5/1290 48127\n", 48127 - 1290 },
        { "a pid handed out", "0.52 0.58 0.59 3/1290 48127\n", "0.52 0.58 0.59 3/1291 48128\n", std::nullopt },
        { "a task made earlier counted", "0.52 0.58 0.59 3/1290 48127\n", "0.52 0.58 0.59 3/1291 48127\n",
            std::nullopt },
        { "a task reaped", "0.52 0.58 0.59 3/1290 48127\n", "0.52 0.58 0.59 3/1289 48127\n", std::nullopt },
        { "more alive than made", "0.52 0.58 0.59 3/50000 48127\n", "0.52 0.58 0.59 3/50000 48127\n",
            std::nullopt },
        { "unreadable", "0.52 0.58 0.59 48127\n", "0.52 0.58 0.59 48127\n", std::nullopt },
    };
    for (const Between& c : between) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseEndedTasks(c.before, stat, c.after), c.ended);
    }

    // A copy of proc reads the rest, but counts no ended tasks: its counts are no moment's.
    test::TempDir root;
    root.write("stat", "cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\nprocesses 100\n");
    root.write("loadavg", "0.10 0.20 0.30 1/40 4242\n");
    const auto copied = ProcFs(root.path()).machineCounts();
    EXPECT_EQ(copied.lastPid, 4242);
    ASSERT_TRUE(copied.idle);
    // Only the numbered cpu0 line stands for a processor; the "cpu" line is the sum over all of
    // them.
    EXPECT_EQ(copied.idle->processors, 1u);
    EXPECT_FALSE(copied.endedTasks);
    EXPECT_EQ(copied.loadavg, "0.10 0.20 0.30 1/40 4242\n");

    // A child that ends and is reaped counts, whatever else the machine does
    // meanwhile, also through files held open from one reading to the next.
    // A task made between the readings leaves a reading without the count: a
    // few tries find one with it.
    ProcFs proc;
    ProcFs::HeldFile heldStat;
    ProcFs::HeldFile heldLoads;
    // The round without held files has to come first: the two handles outlive the loop, and the
    // checks below expect them to be still closed in that round.
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held open" : "opened each time");
        auto ended = [&]() -> std::optional<uint64_t> {
            for (int attempt = 0; attempt < 100; ++attempt) {
                auto counts = held ? proc.machineCounts(heldStat, heldLoads) : proc.machineCounts();
                if (counts.endedTasks)
                    return counts.endedTasks;
            }
            return std::nullopt;
        };
        const auto before = ended();
        ASSERT_TRUE(before) << "the kernel's proc gives both counts";
        EXPECT_EQ(heldStat.isOpen(), held);
        EXPECT_EQ(heldLoads.isOpen(), held);
        ASSERT_TRUE(startAndReapAChild());
        const auto after = ended();
        ASSERT_TRUE(after);
        // Other processes may end in the meantime too, so the count has to grow but not by exactly
        // one.
        EXPECT_GT(*after, *before);
    }
    // A copy of proc is read afresh every time: a rewritten file is a new one.
    ProcFs::HeldFile copyStat;
    ProcFs::HeldFile copyLoads;
    EXPECT_EQ(ProcFs(root.path()).machineCounts(copyStat, copyLoads).lastPid, 4242);
    EXPECT_FALSE(copyStat.isOpen());
    EXPECT_FALSE(copyLoads.isOpen());
}

TEST(ProcFs, AHeldFileFollowsItsProcessUntilItEnds)
{
    // The first reading may come before or after the child's exec. Either will do, because exec
    // keeps both the pid and the start time that the test compares.
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ProcFs proc;
    ProcFs::HeldFile held;
    // The last argument asks for the file to stay open in held, so the next call can read through
    // it again.
    auto first = proc.stat(child, held, true);
    ASSERT_TRUE(first);
    EXPECT_TRUE(held.isOpen());
    auto again = proc.stat(child, held, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startTicks, first->startTicks);
    ProcFs::HeldFile io;
    EXPECT_TRUE(proc.io(child, io, false));
    EXPECT_FALSE(io.isOpen()) << "not kept when the caller says so";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The old process's file tells it is gone, whoever holds the pid now.
    ProcError error = ProcError::None;
    // Once the child is reaped its pid is free. The call may therefore find nothing, or open the
    // file of a new process, which the start time tells apart.
    auto after = proc.stat(child, held, true, &error);
    if (after) {
        EXPECT_NE(after->startTicks, first->startTicks) << "only a new process under the reused pid";
    } else {
        EXPECT_EQ(error, ProcError::Gone);
        EXPECT_FALSE(held.isOpen());
    }
}

TEST(ProcFs, AProcessThatMayNotBeDumpedKeepsItsOwner)
{
    // As ping (file capabilities) or ssh-agent (its own request) are: their files under proc
    // then belong to root. Run as root, the child becomes nobody first, as a daemon drops its rights.
    int ready[2];
    // The child writes a byte once it has given up being dumpable. Without that wait the parent
    // could look while the files still belong to the child's own user.
    ASSERT_EQ(::pipe(ready), 0);
    const uid_t expected = ::geteuid() == 0 ? 65534 : ::geteuid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The group goes first: after the user change the child would lack the right to change its
        // group.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(1);
        // This has to follow the change of user, because the kernel sets the dumpable flag anew
        // when the effective user changes.
        if (::prctl(PR_SET_DUMPABLE, 0) != 0 || ::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child fails before it writes, both write ends are closed and read returns 0, so the
    // test fails instead of hanging.
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ProcFs proc;
    ProcFs::HeldFile held;
    const bool read = started && proc.stat(child, held, true).has_value();
    struct stat statFile {};
    // Shows that the case really arises: the file's owner is 0 here, so an owner taken from it
    // alone would be wrong for a child that is not root.
    const bool rootOwned = ::stat(("/proc/" + std::to_string(child) + "/stat").c_str(), &statFile) == 0
        && statFile.st_uid == 0;
    const auto owner = proc.owner(child, held);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The checks wait until the child is killed and reaped, since a failed ASSERT returns at once
    // and would leave it paused for good.
    ASSERT_TRUE(read);
    ASSERT_TRUE(rootOwned) << "the kernel gives a process that may not be dumped root-owned files";
    EXPECT_EQ(owner, expected);
}

TEST(ProcFs, AHeldWorkingFolderLinkFollowsChangesUntilItsProcessEnds)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    const std::string one = (dir / "one").string();
    const std::string two = (dir / "two").string();
    test::FolderMover child(one, two);
    ASSERT_GT(child.pid(), 0);
    ProcFs proc;
    ProcFs::HeldFile held;
    // The child starts in the first folder, and move() takes it to the second.
    EXPECT_EQ(proc.cwd(child.pid(), held, true), one);
    EXPECT_TRUE(held.isOpen());
    ProcFs::HeldFile unkept;
    EXPECT_EQ(proc.cwd(child.pid(), unkept, false), one);
    EXPECT_FALSE(unkept.isOpen()) << "not kept when the caller says so";

    ASSERT_TRUE(child.move());
    EXPECT_EQ(proc.cwd(child.pid(), held, true), two) << "read afresh through the held link";
    EXPECT_TRUE(held.isOpen());

    const pid_t pid = child.pid();
    child.end();
    // The old process's link tells it is gone, whoever holds the pid now.
    auto after = proc.cwd(pid, held, true);
    // A new process may have the pid by now, so a folder is accepted if it is neither of the
    // child's. The message reads *after only on failure, when it is sure to hold a value.
    EXPECT_TRUE(!after || (*after != one && *after != two)) << *after;
}

TEST(ProcFs, HoldsNothingBelowAnOrdinaryFolder)
{
    test::TempDir root;
    root.write("7/stat", statLine("one"));
    ProcFs proc(root.path());
    ProcFs::HeldFile held;
    // The caller asks to keep the file, but below an ordinary folder that is declined: a path
    // there can be given new contents or a new file at any time.
    ASSERT_TRUE(proc.stat(7, held, true));
    EXPECT_FALSE(held.isOpen());
    root.write("7/stat", statLine("two"));
    auto rewritten = proc.stat(7, held, true);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->comm, "two");

    std::filesystem::create_directory_symlink("/srv/one", root / "7" / "cwd");
    ProcFs::HeldFile folder;
    EXPECT_EQ(proc.cwd(7, folder, true), "/srv/one");
    EXPECT_FALSE(folder.isOpen());
    // A link cannot be rewritten in place, so it is removed and made anew. A handle kept on the
    // old link would still answer "/srv/one".
    std::filesystem::remove(root / "7" / "cwd");
    std::filesystem::create_directory_symlink("/srv/two", root / "7" / "cwd");
    EXPECT_EQ(proc.cwd(7, folder, true), "/srv/two");
}

// Forked processes share their parent's pages: their own figures add up to
// about one copy, where resident sizes count it once per process.
TEST(ProcFs, OwnMemoryCountsSharedPagesOnce)
{
    constexpr size_t Bytes = 32 << 20;
    constexpr int Children = 24;
    // The block is filled before the forks, so its pages are already in memory and each child
    // inherits them instead of getting its own.
    std::vector<char> block(Bytes, 1);
    for (size_t i = 0; i < Bytes; i += 4096)
        block[i] = char(i);
    std::vector<pid_t> children;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (int i = 0; i < Children; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    char byte;
    // All children must be alive before anything is measured, because each page's share depends on
    // how many processes map it.
    for (int i = 0; i < Children; ++i)
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    ProcFs proc;
    uint64_t resident = 0;
    uint64_t own = 0;
    for (const pid_t pid : children) {
        resident += proc.residentBytes(pid).value_or(0);
        // A failed reading must not help the test pass. It adds 0 to the resident sum, which then
        // falls short, and a huge amount here, divided by Children so that even 24 failures do not
        // overflow.
        own += proc.ownMemoryBytes(pid).value_or(UINT64_MAX / Children);
    }
    // Read while the children live and kept in plain variables, so that the checks can wait until
    // all of them are reaped.
    const auto share = proc.ownMemory(children[0]);
    const bool shareRead = share.has_value();
    const bool anonymousPrivate = share && share->anonymousPrivate;
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // 24 children of 32 MiB make at least 768 MiB. Shared by 25 processes with the parent, the
    // block adds about 1.3 MiB to each child's own figure, some 31 MiB in all, against a limit of
    // at least 192 MiB.
    EXPECT_GE(resident, uint64_t(Children) * Bytes) << "each child maps the whole block";
    // Resident sizes count the block once per child; shares count it about once in all, beside
    // what each process holds of its own (more under a sanitizer), far below a copy each.
    EXPECT_LT(own, resident / 4) << "together they hold about one copy";
    EXPECT_TRUE(shareRead);
    EXPECT_FALSE(anonymousPrivate) << "a forked child shares its anonymous pages with its parent";
}

} // namespace
} // namespace tarnel
