/*
 * Checks how the processor is described: physical cores split into performance and efficiency, and
 * a chip name for display. The readers take the folder to read as an argument, so fixture trees
 * stand in for several kinds of machine.
 */
#include "platform/CpuTopology.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(CpuTopology, CountsPhysicalCoresByKind)
{
    struct Case {
        const char* name;
        const char* sys;
        int64_t performance;
        int64_t efficiency;
    };
    // Threads of one core count once, as the hyper-threaded row shows. When there is just one kind
    // of core, all count as performance and efficiency is 0.
    const Case cases[] = {
        { "hybrid Intel, hyper-threaded performance core", "sys-hybrid", 1, 2 },
        { "ARM with two capacities", "sys-arm", 2, 4 },
        { "one kind of core", "sys-laptop", 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto counts = readCoreCounts(Fixtures / c.sys);
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->performance, c.performance);
        EXPECT_EQ(counts->efficiency, c.efficiency);
    }
    EXPECT_FALSE(readCoreCounts(Fixtures / "no-such-folder"));
}

TEST(CpuTopology, ChipNameComesFromCpuInfoOrTheDeviceTree)
{
    // The name in cpuinfo wins; the device tree in sys-arm is used only when cpuinfo can't be
    // read.
    EXPECT_EQ(readChipName(Fixtures / "proc-basic", Fixtures / "sys-arm"),
        "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
    EXPECT_EQ(readChipName(Fixtures / "no-such-folder", Fixtures / "sys-arm"), "Pine64 RockPro64 v2.1 (rev A)");
    EXPECT_FALSE(readChipName(Fixtures / "no-such-folder", Fixtures / "sys-laptop"));
    EXPECT_EQ(chipNameFromCpuInfo("Processor\t: AArch64 Processor rev 4 (aarch64)\nHardware\t: Qualcomm\n"),
        "AArch64 Processor rev 4 (aarch64)");
    // A key with an empty value counts as no name.
    EXPECT_FALSE(chipNameFromCpuInfo("model name\t:\n"));
}

TEST(CpuTopology, TradeMarksAreRemovedWithoutTrimming)
{
    EXPECT_EQ(stripTradeMarks("Intel(R) Core(TM) i7-9750H CPU"), "Intel Core i7-9750H CPU");
    EXPECT_EQ(stripTradeMarks("AMD Ryzen 7 7840U"), "AMD Ryzen 7 7840U");
    // Matching is case-sensitive, so the lower-case mark stays.
    EXPECT_EQ(stripTradeMarks("(R)(TM)x(tm)"), "x(tm)");
}
