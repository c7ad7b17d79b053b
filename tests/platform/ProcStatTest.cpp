#include "platform/ProcStat.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(ProcStat, FoldsTheKernelsTickKindsIntoFour)
{
    ProcStat stat = readProcStat(Fixtures / "proc-basic");
    ASSERT_EQ(stat.cores.size(), 2u);
    // user nice system idle iowait irq softirq steal = 100 10 30 1000 20 5 5 3
    EXPECT_EQ(stat.cores[0], (CpuTicks { 100, 40, 1020, 10 }));
    EXPECT_EQ(stat.cores[1], (CpuTicks { 300, 100, 3040, 10 }));
    EXPECT_EQ(stat.bootTime, 1765600000);
}

TEST(ProcStat, BrokenLinesAreLeftOutAndAMissingFileIsEmpty)
{
    ProcStat garbage = readProcStat(Fixtures / "proc-garbage");
    // cpu0 has a word, cpu1 overflows, cpu2 is short: only cpu3 stays.
    ASSERT_EQ(garbage.cores.size(), 1u);
    EXPECT_EQ(garbage.cores[0], (CpuTicks { 7, 3, 90, 0 }));
    EXPECT_FALSE(garbage.bootTime);

    ProcStat missing = readProcStat(Fixtures / "no-such-folder");
    EXPECT_TRUE(missing.cores.empty());
    EXPECT_FALSE(missing.bootTime);
}
