#include "platform/LogCommand.h"

#include <gtest/gtest.h>

#include <chrono>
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
