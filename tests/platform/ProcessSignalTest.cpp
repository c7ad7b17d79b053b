#include "platform/ProcessSignal.h"

#include "platform/ProcFs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// A child that sleeps until it is signalled; the test reaps it.
pid_t spawnSleeper()
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

TEST(ProcessSignal, SignalsOnlyTheSampledProcess)
{
    pid_t child = spawnSleeper();
    ASSERT_GT(child, 0);
    ProcFs proc;
    auto stat = proc.stat(child);
    ASSERT_TRUE(stat);

    // A start time that differs means the pid now names another process.
    EXPECT_EQ(signalProcess(child, stat->startTicks + 1, SIGTERM), ESRCH);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child must still run";

    EXPECT_EQ(signalProcess(child, stat->startTicks, SIGTERM), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    // Reaped: the pid names nothing now.
    EXPECT_EQ(signalProcess(child, stat->startTicks, SIGTERM), ESRCH);
}

TEST(ProcessSignal, NeverAddressesProcessGroups)
{
    EXPECT_EQ(signalProcess(0, 0, SIGTERM), ESRCH);
    EXPECT_EQ(signalProcess(-1, 0, SIGTERM), ESRCH);
}

} // namespace
} // namespace tarnel
