#include "platform/DescriptorBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace tarnel {
namespace {

constexpr std::array<DescriptorHolder, 4> Holders { DescriptorHolder::processFiles,
    DescriptorHolder::workingFolders, DescriptorHolder::candidateFiles, DescriptorHolder::lensFolders };

// In a child with the given soft limit: 0 when the holders together keep within half of
// it and each may hold something, 1 when they would take more, 2 when one gets nothing.
int checkUnderLimit(rlim_t soft)
{
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = soft == RLIM_INFINITY ? limit.rlim_max : std::min(soft, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(3);
        std::size_t total = 0;
        for (DescriptorHolder holder : Holders) {
            const std::size_t budget = descriptorBudget(holder);
            if (budget == 0)
                ::_exit(2);
            total += budget;
        }
        const bool within = limit.rlim_cur == RLIM_INFINITY || total <= limit.rlim_cur / 2;
        ::_exit(within ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A desktop session commonly starts programs with a soft limit of 1024: with a few hundred
// processes the readers' held files once took all of it, and the toolkit's next pipe
// failed and ended the program.
TEST(DescriptorBudget, TheHoldersTogetherLeaveHalfTheLimitToTheRestOfTheProgram)
{
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    for (rlim_t soft : { rlim_t(64), rlim_t(256), rlim_t(1024), rlim_t(4096), rlim_t(65536), rlim_t(1) << 20, RLIM_INFINITY }) {
        if (soft != RLIM_INFINITY && soft > limit.rlim_max)
            continue;
        EXPECT_EQ(checkUnderLimit(soft), 0) << "soft limit " << soft;
    }
}

} // namespace
} // namespace tarnel
