/*
 * Checks the readers of memory figures against fixture folders laid out like /proc and /sys. Sizes
 * come back in bytes, and a figure that cannot be read is absent instead of zero, without spoiling
 * the other fields of the same file.
 */
#include "platform/MemInfo.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(MemInfo, ReadsFieldsByNameInBytes)
{
    MemInfo info = readMemInfo(Fixtures / "proc-basic");
    // The file counts in units of 1024 bytes: 16384000 becomes 16,777,216,000, which no longer
    // fits 32 bits, hence the ull.
    EXPECT_EQ(info.memTotal, 16384000ull * 1024);
    EXPECT_EQ(info.memAvailable, 8192000ull * 1024);
    EXPECT_EQ(info.anonPages, 5000000ull * 1024);
    EXPECT_EQ(info.activeFile, 2000000ull * 1024);
    EXPECT_EQ(info.inactiveFile, 1500000ull * 1024);
    EXPECT_EQ(info.swapFree, 3000000ull * 1024);
    EXPECT_EQ(info.zswap, 50000ull * 1024);
}

TEST(MemInfo, GarbageOverflowAndTruncationReadAsAbsent)
{
    MemInfo info = readMemInfo(Fixtures / "proc-garbage");
    EXPECT_FALSE(info.memTotal);     // a word
    EXPECT_FALSE(info.memAvailable); // overflows once scaled to bytes
    EXPECT_EQ(info.anonPages, 100u); // a count without a unit is taken as it stands
    EXPECT_FALSE(info.shmem);        // an unknown unit
    EXPECT_EQ(info.swapTotal, 102400u);
    EXPECT_FALSE(info.swapFree); // the file ends inside the name
}

TEST(MemInfo, PressureStallNeedsTheSomeLine)
{
    auto pressure = readMemoryPressure(Fixtures / "proc-basic");
    ASSERT_TRUE(pressure);
    EXPECT_DOUBLE_EQ(pressure->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(pressure->fullAvg10, 2.25);
    EXPECT_FALSE(readMemoryPressure(Fixtures / "proc-garbage"));
    EXPECT_FALSE(readMemoryPressure(Fixtures / "no-such-folder"));
    // A missing "full" line leaves that average at 0, whereas a missing "some" line makes the
    // whole result absent.
    auto someOnly = parsePressure("some avg10=1.00 avg60=0 avg300=0 total=1\n");
    ASSERT_TRUE(someOnly);
    EXPECT_DOUBLE_EQ(someOnly->fullAvg10, 0);
}

TEST(MemInfo, ZramUseIsSummedFromMmStat)
{
    EXPECT_EQ(readZramUsed(Fixtures / "sys-laptop"), 2048u);
    // No figure at all is a different answer from zero bytes in use.
    EXPECT_FALSE(readZramUsed(Fixtures / "sys-hybrid"));
}
