/*
 * Checks how mounts are read, narrowed down to the volumes a user would recognise, measured and
 * labelled. Entries come from a fixture table or from literal text, capacity from the running
 * system, and labels from a temporary folder that takes the place of /dev.
 */
#include "platform/Mounts.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(Mounts, ParsesEntriesAndUndoesEscapes)
{
    auto mounts = readMountInfo(Fixtures / "proc-basic");
    // The checks below pick entries by position, so the order and number of lines in the fixture
    // are part of this test.
    ASSERT_EQ(mounts.size(), 13u);
    EXPECT_EQ(mounts[2].mountPoint, "/");
    EXPECT_EQ(mounts[2].fsType, "ext4");
    EXPECT_EQ(mounts[2].source, "/dev/sda2");
    EXPECT_EQ(mounts[2].device, "8:2");
    EXPECT_EQ(mounts[5].mountPoint, "/media/me/My Stick");
    EXPECT_TRUE(mounts[11].readOnly);
    // The root is the folder inside the file system that is mounted, which is not "/" for a bind
    // mount of a subfolder.
    EXPECT_EQ(mounts[10].root, "/me/data");
    EXPECT_TRUE(parseMountInfo("garbage\n1 2 3\n").empty());
}

TEST(Mounts, OnlyLocalDisksThatAUserOwnsAreVolumes)
{
    std::vector<std::string> volumes;
    for (const auto& mount : readMountInfo(Fixtures / "proc-basic")) {
        if (isUserVolume(mount))
            volumes.push_back(mount.mountPoint);
    }
    // proc, devtmpfs, the EFI partition, nfs, sshfs, the snap squashfs, the CD
    // and tmpfs are left out; read-only and bind mounts are the reader's call.
    EXPECT_EQ(volumes, (std::vector<std::string> { "/", "/home", "/media/me/My Stick", "/srv/data", "/mnt/old" }));

    auto container = parseMountInfo("500 400 0:60 / / rw - overlay overlay rw,lowerdir=/a\n");
    ASSERT_EQ(container.size(), 1u);
    EXPECT_TRUE(isUserVolume(container[0])); // a container's root is still the startup disk
}

TEST(Mounts, CapacityOfARealFolderAndLabelsFromByLabelLinks)
{
    auto capacity = readCapacity("/");
    ASSERT_TRUE(capacity);
    EXPECT_GT(capacity->total, 0u);
    EXPECT_LE(capacity->available, capacity->total);
    EXPECT_FALSE(readCapacity("/no/such/folder"));

    test::TempDir dev;
    std::filesystem::create_directories(dev / "disk/by-label");
    // The label is the name of the link, with "\x20" undone to a space. Its target, sdb1, is never
    // created, so the lookup must work on a dangling link.
    std::filesystem::create_symlink("../../sdb1", dev / "disk/by-label/My\\x20Stick");
    EXPECT_EQ(readVolumeLabel(dev.path(), "/dev/sdb1"), "My Stick");
    EXPECT_FALSE(readVolumeLabel(dev.path(), "/dev/sdc1"));
}
