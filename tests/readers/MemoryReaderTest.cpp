/*
 * Checks how raw memory figures become a MemoryStats. read() is run over fixture folders that take
 * the place of proc and sys, while map() gets a hand-built MemInfo, so pressure levels and missing
 * or contradictory figures can be tried without files. The fixture amounts are compared in bytes,
 * hence the KiB factor.
 */
#include "readers/MemoryReader.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
constexpr uint64_t KiB = 1024;
}

TEST(MemoryReader, MapsMeminfoFieldByField)
{
    MemoryStats stats = MemoryReader(Fixtures / "proc-basic", Fixtures / "sys-laptop").read();
    EXPECT_EQ(stats.total, 16384000 * KiB);
    EXPECT_EQ(stats.app, (5000000 + 300000) * KiB);
    EXPECT_EQ(stats.wired, (10000 + 200000 + 20000 + 60000) * KiB);
    EXPECT_EQ(stats.compressed, 50000 * KiB); // zswap wins over the zram fixture
    EXPECT_EQ(stats.cached, (2000000 + 1500000 + 400000) * KiB);
    EXPECT_EQ(stats.swapTotal, 4000000 * KiB);
    EXPECT_EQ(stats.swapUsed, 1000000 * KiB);
    EXPECT_DOUBLE_EQ(stats.pressurePercent, 50.0);
    EXPECT_EQ(stats.pressure, MemoryPressure::warning); // some avg10 = 12.5
}

TEST(MemoryReader, PressureLevelFromStallsAndAvailableMemory)
{
    struct Case {
        const char* name;
        std::optional<PressureStall> stall;
        uint64_t available; // of 1000
        MemoryPressure expected;
    };
    // Either stalls or scarce memory can raise the level, whatever the other says: 40 of 1000
    // available is critical with no stall at all, and a full stall of 10 is critical with 600
    // available. A full stall of 2 is still only a warning.
    const Case cases[] = {
        { "calm", PressureStall { 0.5, 0 }, 600, MemoryPressure::normal },
        { "partial stall", PressureStall { 10, 0 }, 600, MemoryPressure::warning },
        { "short full stall", PressureStall { 3, 2 }, 600, MemoryPressure::warning },
        { "full stall", PressureStall { 40, 10 }, 600, MemoryPressure::critical },
        { "little left, no PSI", std::nullopt, 90, MemoryPressure::warning },
        { "almost nothing left", PressureStall { 0, 0 }, 40, MemoryPressure::critical },
        { "no PSI, plenty left", std::nullopt, 500, MemoryPressure::normal },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemInfo info;
        info.memTotal = 1000;
        info.memAvailable = c.available;
        MemoryStats stats = MemoryReader::map(info, c.stall, std::nullopt, 0);
        EXPECT_EQ(stats.pressure, c.expected);
        // The percentage takes no account of stalls, it is the share that is not available: 90 of
        // 1000 gives 100 - 9 = 91.
        EXPECT_DOUBLE_EQ(stats.pressurePercent, 100.0 - static_cast<double>(c.available) / 10.0);
    }
}

TEST(MemoryReader, UnreadableFiguresReadAsZeroNotGarbage)
{
    // memTotal and memAvailable stay unset, so the last argument, 777, becomes the total and the
    // percentage is 0.
    MemInfo info;
    info.swapTotal = 100;
    info.swapFree = 200; // a torn read: more free than total
    MemoryStats stats = MemoryReader::map(info, std::nullopt, 4096, 777);
    EXPECT_EQ(stats.total, 777u);
    EXPECT_EQ(stats.swapUsed, 0u);
    EXPECT_EQ(stats.compressed, 4096u); // zram stands in without zswap
    EXPECT_EQ(stats.pressurePercent, 0);
    EXPECT_EQ(stats.pressure, MemoryPressure::normal);

    MemoryStats garbage = MemoryReader(Fixtures / "proc-garbage", Fixtures / "no-such-folder").read();
    EXPECT_GT(garbage.total, 0u); // the machine's size stands in for a broken MemTotal
    EXPECT_EQ(garbage.pressurePercent, 0);
}
