/*
 * Checks that CPU shares come from the difference between two tick readings, never from the
 * totals. fillShares is tried on given counters first; then a CPUReader runs on a temporary proc
 * folder whose stat file is rewritten between reads. The reader keeps the last counters as its
 * baseline, so each expected share depends on the writes and reads before it. Missing sources and
 * the machine's name are covered at the end.
 */
#include "readers/CPUReader.h"
#include "readers/MachineModel.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(CPUReader, SharesAreTrueDeltasPerCoreAndOverall)
{
    struct Case {
        const char* name;
        // Ticks in the order user, system, idle and a fourth counter that is added to the user
        // share.
        std::vector<CpuTicks> previous, current;
        double user, system;
        std::vector<double> perCore;
    };
    // In the first row the busy core moved by 60, 20, 10 and 10 ticks, so 90 of 100 were busy;
    // with 100 idle ticks on the other core, user is (60 + 10) / 200. In the last row idle fell
    // from 500 to 400 and counts as 0, which leaves 50 user ticks out of 50.
    const Case cases[] = {
        { "busy and idle core",
            { { 100, 50, 1000, 0 }, { 0, 0, 0, 0 } },
            { { 160, 70, 1010, 10 }, { 0, 0, 100, 0 } },
            70.0 / 200, 20.0 / 200, { 90.0 / 100, 0.0 } },
        { "a core that did not move gets 0 and is ignored overall",
            { { 10, 10, 10, 0 }, { 5, 5, 5, 5 } },
            { { 20, 20, 20, 0 }, { 5, 5, 5, 5 } },
            10.0 / 30, 10.0 / 30, { 20.0 / 30, 0.0 } },
        { "a counter that went backwards adds nothing",
            { { 100, 10, 500, 0 } },
            { { 150, 10, 400, 0 } },
            1.0, 0.0, { 1.0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPUStats stats;
        CPUReader::fillShares(stats, c.previous, c.current);
        EXPECT_DOUBLE_EQ(stats.user, c.user);
        EXPECT_DOUBLE_EQ(stats.system, c.system);
        ASSERT_EQ(stats.perCore.size(), c.perCore.size());
        for (size_t i = 0; i < c.perCore.size(); ++i)
            EXPECT_DOUBLE_EQ(stats.perCore[i], c.perCore[i]);
    }
}

TEST(CPUReader, FirstReadingHasNoSharesAndACountChangeRestartsTheBaseline)
{
    test::TempDir proc;
    std::filesystem::copy_file(Fixtures / "proc-basic/cpuinfo", proc / "cpuinfo");
    auto writeStat = [&](const std::string& cores) { proc.write("stat", cores + "btime 1765600000\n"); };
    // The columns after the name start with user, nice, system and idle.
    writeStat("cpu0 100 0 100 800 0 0 0 0\ncpu1 100 0 100 800 0 0 0 0\n");

    CPUReader reader(proc.path(), Fixtures / "sys-hybrid");
    CPUStats first = reader.read();
    // There is no baseline yet, but the core count and the boot time are already known.
    EXPECT_TRUE(first.perCore.empty());
    EXPECT_EQ(first.user, 0);
    EXPECT_EQ(first.logicalCores, 2);
    EXPECT_EQ(first.chip, "Intel Core i7-9750H CPU @ 2.60GHz");
    // The core kinds are read from the sys tree, so they need not add up to the two cores in stat.
    EXPECT_EQ(first.performanceCores, 1);
    EXPECT_EQ(first.efficiencyCores, 2);
    EXPECT_EQ(secondsSince1970(first.bootDate), 1765600000.0);

    writeStat("cpu0 150 0 150 800 0 0 0 0\ncpu1 100 0 100 900 0 0 0 0\n");
    CPUStats second = reader.read();
    ASSERT_EQ(second.perCore.size(), 2u);
    // Core 0 gained 50 user and 50 system ticks and no idle ones. Core 1 gained 100 idle ticks,
    // which brings the overall shares down to 50 / 200.
    EXPECT_DOUBLE_EQ(second.perCore[0], 1.0);
    EXPECT_DOUBLE_EQ(second.user, 0.25);
    EXPECT_DOUBLE_EQ(second.system, 0.25);

    writeStat("cpu0 200 0 200 800 0 0 0 0\n");
    // Two cores can't be compared with one, so there are no shares; this reading becomes the
    // baseline for the next.
    EXPECT_TRUE(reader.read().perCore.empty());
    writeStat("cpu0 300 0 200 800 0 0 0 0\n");
    EXPECT_EQ(reader.read().perCore.size(), 1u);

    // An unreadable file keeps the last counters as the baseline.
    std::filesystem::remove(proc / "stat");
    EXPECT_TRUE(reader.read().perCore.empty());
    writeStat("cpu0 400 0 200 800 0 0 0 0\n");
    // Measured against the counters from before the file vanished: user went from 300 to 400 and
    // nothing else moved.
    EXPECT_DOUBLE_EQ(reader.read().user, 1.0);
}

TEST(CPUReader, MissingSourcesFallBack)
{
    CPUReader reader(Fixtures / "no-such-folder", Fixtures / "no-such-folder");
    CPUStats stats = reader.read();
    EXPECT_EQ(stats.chip, "Computer");
    EXPECT_GE(stats.performanceCores, 1);
    EXPECT_EQ(stats.efficiencyCores, 0);
    EXPECT_TRUE(stats.perCore.empty());
    EXPECT_GT(secondsSince1970(stats.bootDate), 1.0e9); // the current time stands in
}

TEST(MachineModel, FirmwareNameOrANeutralWord)
{
    EXPECT_EQ(machineModelName(Fixtures / "sys-laptop"), "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(machineModelName(Fixtures / "sys-hybrid"), "Computer");
}
