/*
 * Follows the way from a path to its mount and from a device to the disk beneath it. Mount lines
 * are parsed from literal text and then searched by path. Device facts are read from small /sys
 * trees built in a temporary folder, where relative links lead from device numbers and names to
 * the device folders, as in the real one. The last test asks the running system.
 */
#include "platform/MountTable.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel::platform;

TEST(MountTable, ParsesMountinfoWithEscapesAndOptionalFields)
{
    // The fields before the lone "-" vary in number: one, two and none appear here, so the file
    // system type has to be found from the dash and not by counting. "\040" is an octal escape for
    // a space. The broken line is dropped, which puts /home at index 3, and the last line is read
    // although no line break ends it.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "35 22 0:30 / /mnt/my\\040disk rw master:2 shared:3 - ext4 /dev/sdb1 rw\n"
        "40 22 0:5 / /proc rw - proc proc rw\n"
        "broken line\n"
        "41 22 0:44 / /home rw,nosuid - btrfs /dev/nvme0n1p2 rw,subvol=/home";
    const auto table = parseMountInfo(text);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].mountPoint, "/mnt/my disk");
    EXPECT_EQ(table[1].source, "/dev/sdb1");
    EXPECT_EQ(table[3].fsType, "btrfs");
    EXPECT_EQ(table[3].major, 0u);
    EXPECT_EQ(table[3].minor, 44u);

    struct Case {
        const char* path;
        const char* mount;
    };
    // The deepest mount that contains the path wins, compared by whole path components: "/home/me"
    // belongs to "/home", but "/home2" only shares its letters and falls back to "/".
    for (const Case& c : { Case { "/", "/" }, Case { "/mnt/my disk/x", "/mnt/my disk" }, Case { "/home2", "/" },
             Case { "/home/me", "/home" } }) {
        SCOPED_TRACE(c.path);
        auto m = mountFor(table, c.path);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->mountPoint, c.mount);
    }
}

TEST(MountTable, BlockDevicesAnswerForTheirDisk)
{
    // A small /sys: a spinning disk with a partition and a solid-state disk.
    tarnel::test::TempDir dir;
    namespace fs = std::filesystem;
    dir.write("devices/disk0/sda/queue/rotational", "1\n");
    // The partition has no queue folder of its own, so its rotational flag and the name "sda" must
    // come from the folder above it.
    dir.write("devices/disk0/sda/sda1/partition", "1\n");
    dir.write("devices/nvme/nvme0n1/queue/rotational", "0\n");
    fs::create_directories(dir / "dev/block");
    fs::create_directories(dir / "class/block");
    // The target is relative to the folder of the link: two steps up from dev/block is the root of
    // this tree.
    fs::create_symlink("../../devices/disk0/sda/sda1", dir / "dev/block/8:1");
    fs::create_symlink("../../devices/nvme/nvme0n1", dir / "dev/block/259:0");
    fs::create_symlink("../../devices/disk0/sda/sda1", dir / "class/block/sda1");
    const std::string sys = dir.path().string();
    auto partition = readBlockDevice(8, 1, sys);
    ASSERT_TRUE(partition);
    EXPECT_EQ(partition->name, "sda") << "a partition asks its disk";
    EXPECT_TRUE(partition->rotational);
    auto nvme = readBlockDevice(259, 0, sys);
    ASSERT_TRUE(nvme);
    EXPECT_FALSE(nvme->rotational);
    EXPECT_FALSE(readBlockDevice(1, 2, sys));
    EXPECT_TRUE(readBlockDeviceByName("sda1", sys));
    EXPECT_FALSE(readBlockDeviceByName("../sda1", sys));
}

TEST(MountTable, OnlyDisksThatReallySpinAreRotational)
{
    // Virtual disks report a rotational flag of 1 that means nothing; a
    // stacked device spins when a disk below it does.
    tarnel::test::TempDir dir;
    namespace fs = std::filesystem;
    auto disk = [&](const std::string& folder, const char* flag) {
        dir.write("devices/" + folder + "/queue/rotational", std::string(flag) + "\n");
    };
    disk("pci0/ata1/host0/block/sda", "1");
    dir.write("devices/pci0/ata1/host0/block/sda/sda2/partition", "2\n");
    disk("pci0/virtio1/block/vda", "1");
    disk("pci0/xen/block/xvda", "1");
    // The name looks like that of an ordinary disk; only the virtio part of its device path gives
    // it away as virtual.
    disk("pci0/virtio3/host1/target1/block/sdb", "1");
    disk("virtual/block/loop0", "1");
    disk("virtual/block/zram0", "1");
    disk("pci0/mmc0/block/mmcblk0", "1");
    disk("pci0/ata2/host2/block/sdc", "0");
    // Each stacked device reports the opposite of the answer expected for it, so a reader that
    // trusted its own flag would fail. dm-0 reports 0 but lies on sda2, whose disk spins; dm-1
    // reports 1 but lies on a virtual disk; dm-2 reaches the spinning disk only through dm-0, so
    // the search must go down more than one level.
    disk("virtual/block/dm-0", "0");
    disk("virtual/block/dm-1", "1");
    disk("virtual/block/dm-2", "0");
    fs::create_directories(dir / "devices/virtual/block/dm-0/slaves");
    fs::create_directories(dir / "devices/virtual/block/dm-1/slaves");
    fs::create_directories(dir / "devices/virtual/block/dm-2/slaves");
    // Four steps up from the slaves folder is the devices folder, from which the target then goes
    // down to the partition.
    fs::create_symlink("../../../../pci0/ata1/host0/block/sda/sda2", dir / "devices/virtual/block/dm-0/slaves/sda2");
    fs::create_symlink("../../../../pci0/virtio1/block/vda", dir / "devices/virtual/block/dm-1/slaves/vda");
    fs::create_symlink("../../dm-0", dir / "devices/virtual/block/dm-2/slaves/dm-0");
    fs::create_directories(dir / "class/block");
    struct Case {
        const char* name;
        std::string target;
        bool spins;
    };
    const Case cases[] = {
        { "sda2", "../../devices/pci0/ata1/host0/block/sda/sda2", true },
        { "vda", "../../devices/pci0/virtio1/block/vda", false },
        { "xvda", "../../devices/pci0/xen/block/xvda", false },
        { "sdb", "../../devices/pci0/virtio3/host1/target1/block/sdb", false },
        { "loop0", "../../devices/virtual/block/loop0", false },
        { "zram0", "../../devices/virtual/block/zram0", false },
        { "mmcblk0", "../../devices/pci0/mmc0/block/mmcblk0", false },
        { "sdc", "../../devices/pci0/ata2/host2/block/sdc", false },
        { "dm-0", "../../devices/virtual/block/dm-0", true },
        { "dm-1", "../../devices/virtual/block/dm-1", false },
        { "dm-2", "../../devices/virtual/block/dm-2", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, dir / "class/block" / c.name);
        auto facts = readBlockDeviceByName(c.name, dir.path().string());
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->rotational, c.spins);
    }
}

TEST(MountTable, VolumeStatsOfTheRootAreRead)
{
    // The figures differ from machine to machine, so the test asks only that the root has blocks.
    auto stats = readVolumeStats("/");
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->blocks, 0u);
    EXPECT_FALSE(readVolumeStats("/nonexistent-tarnel-path"));
}
