/*
 * Checks how disk counters are read from diskstats text and which block devices count as whole
 * disks. Both work on fixture folders instead of the live /proc and /sys, so the results don't
 * depend on the machine.
 */
#include "platform/BlockStats.h"

#include "platform/SysFs.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(BlockStats, CountsSectorsAsBytes)
{
    auto text = sysfs::readText(Fixtures / "proc-basic/diskstats");
    ASSERT_TRUE(text);
    auto devices = parseDiskStats(*text);
    // dm-0 has the old, shorter line and is still read; names are kept for the caller's filter.
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(devices[1].name, "sda");
    // The kernel counts 512-byte sectors here, whatever the disk's own block size.
    EXPECT_EQ(devices[1].bytesRead, 2000u * 512);
    EXPECT_EQ(devices[1].bytesWritten, 4000u * 512);
}

TEST(BlockStats, ShortAndGarbageLinesAreLeftOut)
{
    auto text = sysfs::readText(Fixtures / "proc-garbage/diskstats");
    ASSERT_TRUE(text);
    EXPECT_TRUE(parseDiskStats(*text).empty());
    // The sectors read are ten times the largest 64-bit value; the line is dropped, not wrapped or
    // clamped.
    EXPECT_TRUE(parseDiskStats("8 0 sda 1 0 184467440737095516150 0 1 0 1 0 0 0 0").empty());
}

TEST(BlockStats, OnlyPhysicalWholeDisksCount)
{
    EXPECT_EQ(listWholeDisks(Fixtures / "sys-laptop"), std::vector<std::string> { "nvme0n1" });
    EXPECT_TRUE(listWholeDisks(Fixtures / "no-such-folder").empty());
}
