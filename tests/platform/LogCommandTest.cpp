#include "platform/LogCommand.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;

namespace {

struct Run {
    LogCommand::Result result;
    std::vector<std::string> lines;
};

Run runScript(LogCommand& command, const std::string& script)
{
    Run run;
    run.result = command.run("/bin/sh", { "-c", script }, LogCommand::Priority::UserInitiated,
        [&](std::string_view line) { run.lines.emplace_back(line); });
    return run;
}

} // namespace

TEST(LogCommand, SplitsOutputIntoLinesAcrossReads)
{
    LogCommand command;
    // A line split over two writes (even one byte in each), empty lines, no final newline.
    auto run = runScript(command, "printf 'a\\n\\nb'; sleep 0.1; printf 'c\\nd'; sleep 0.1; printf 'e\\n\\n'; printf 'f'");
    EXPECT_EQ(run.lines, (std::vector<std::string> { "a", "bc", "de", "f" }));
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.errorText, "");
}

TEST(LogCommand, ReportsStatusAndErrorText)
{
    LogCommand command;
    auto run = runScript(command, "echo 'journalctl: bad option' >&2; exit 64");
    EXPECT_EQ(run.result.status, 64);
    EXPECT_EQ(run.result.errorText, "journalctl: bad option\n");

    LogCommand big;
    // Standard error past the limit is read and dropped; the child runs to its end.
    run = runScript(big, "head -c 100000 /dev/zero | tr '\\0' x >&2; echo done");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string> { "done" }));
    EXPECT_GE(run.result.errorText.size(), LogCommand::ErrorTextLimit);
    EXPECT_LT(run.result.errorText.size(), LogCommand::ErrorTextLimit + 4096);

    LogCommand killed;
    run = runScript(killed, "kill -9 $$");
    EXPECT_EQ(run.result.status, -1);

    LogCommand missing;
    auto result = missing.run("/nonexistent/journalctl", {}, LogCommand::Priority::Utility, [](std::string_view) { });
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.errorText, "Couldn't start journalctl: No such file or directory.");
}

TEST(LogCommand, ChildSeesOnlyItsStandardDescriptors)
{
    const int leaked = ::open("/dev/null", O_RDONLY); // without close-on-exec
    ASSERT_GE(leaked, 0);
    LogCommand command;
    auto run = runScript(command, "ls /proc/$$/fd");
    ::close(leaked);
    EXPECT_EQ(run.lines, (std::vector<std::string> { "0", "1", "2" }));
}

TEST(LogCommand, CancelStopsTheChildBeforeDuringAndAfter)
{
    using namespace std::chrono;
    LogCommand early;
    early.cancel(); // before the child exists: it is stopped as soon as it starts
    const auto start = steady_clock::now();
    auto run = runScript(early, "sleep 30");
    EXPECT_LT(steady_clock::now() - start, seconds(20));
    EXPECT_EQ(run.result.status, -1);
    EXPECT_TRUE(early.isCancelled());

    LogCommand during;
    std::vector<std::string> lines;
    std::thread runner([&] {
        during.run("/bin/sh", { "-c", "echo first; exec sleep 30" }, LogCommand::Priority::Utility,
            [&](std::string_view line) {
                lines.emplace_back(line);
                during.cancel();
            });
    });
    runner.join();
    EXPECT_EQ(lines, (std::vector<std::string> { "first" }));

    LogCommand after;
    runScript(after, "true");
    after.cancel(); // the child is reaped: nothing is signalled
    after.cancel();
    EXPECT_TRUE(after.isCancelled());
}

// The program may ignore SIGPIPE and its thread block SIGTERM: the log tool still starts with
// both at their defaults and nothing blocked, so a cancel ends it and a closed pipe stops it.
TEST(LogCommand, TheChildStartsWithDefaultSignals)
{
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t term;
    sigset_t mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &mask);
    LogCommand command;
    // The tool reads its own status as it starts: the shell, waiting for a child it forked,
    // blocks every signal for a moment itself.
    auto run = runScript(command, "exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "SigBlk:\t0000000000000000");
    const unsigned long long ignored = std::stoull(run.lines[1].substr(run.lines[1].find('\t') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(ignored & (1ull << (SIGTERM - 1)), 0u);
}

// A program that dies without a word (a crash, kill -9) leaves no log tool following the
// journal behind: the kernel ends the tool with the thread that waited for it.
TEST(LogCommand, TheChildEndsWhenTheProgramIsKilled)
{
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        std::thread reader([] {
            LogCommand command;
            command.run("/bin/sh", { "-c", "exec sleep 600" }, LogCommand::Priority::Utility, [](std::string_view) { });
        });
        for (;;)
            ::pause();
    }
    std::string problem;
    EXPECT_TRUE(test::childEndsWhenKilled(program, problem)) << problem;
}
