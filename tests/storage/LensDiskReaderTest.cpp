/*
 * Checks disk lookups against a made-up mount table and sysfs tree, so the device answers do not
 * depend on the machine's own disks. Each test builds a Roots, which writes both trees into
 * temporary folders, and questions the reader it hands out. The trees hold no sizes, so disk usage
 * is checked only for its bounds.
 */
#include "storage/LensDiskReader.h"
#include "storage/StorageError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// A /proc whose mount table puts "/" on source, and a /sys with that disk.
struct Roots {
    test::TempDir proc;
    test::TempDir sys;

    explicit Roots(const std::string& source)
    {
        // The fifth field is the mount point and the source follows the filesystem type. "/" is
        // the only mount in the table, which is why "/usr" counts as an ordinary folder in the
        // tests.
        proc.write("self/mountinfo", "22 1 8:1 / / rw - ext4 " + source + " rw\n");
        // The flag sits on the disk and not on the partition, so a lookup that starts at sda1 has
        // to climb to sda to find it.
        sys.write("devices/disk0/sda/queue/rotational", "1\n");
        sys.write("devices/disk0/sda/sda1/partition", "1\n");
        fs::create_directories(sys / "class/block");
        // The target is relative to class/block, so two steps up lead back to the top of the
        // temporary tree.
        fs::create_symlink("../../devices/disk0/sda/sda1", sys / "class/block/sda1");
    }
    LensDiskReader reader() const { return LensDiskReader(proc.path().string(), sys.path().string()); }
};

} // namespace

TEST(LensDiskReader, DeviceComesFromTheMountSourceAndSysBlock)
{
    Roots disk("/dev/sda1");
    const LensDevice d = disk.reader().device("/");
    EXPECT_TRUE(d.rotational);
    EXPECT_EQ(d.id, "block:sda");
    Roots overlay("overlay");
    // A source that is no block device serves as the id itself and counts as not rotational.
    EXPECT_EQ(overlay.reader().device("/"), (LensDevice { "overlay", false }));
    EXPECT_EQ(disk.reader().device("/nonexistent-tarnel"), (LensDevice { "/nonexistent-tarnel", false }));
}

TEST(LensDiskReader, OnlyAMountPointHasIdentityAndUsage)
{
    Roots disk("/dev/sda1");
    const auto reader = disk.reader();
    const auto identity = reader.mountIdentity("/");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->mount, "/");
    EXPECT_EQ(identity->source, "/dev/sda1");
    const auto usage = reader.observeDisk("/");
    ASSERT_TRUE(usage);
    EXPECT_GT(usage->total, 0u);
    EXPECT_LE(usage->free, usage->total);
    EXPECT_FALSE(reader.mountIdentity("/usr"));
    EXPECT_FALSE(reader.observeDisk("/usr"));
    EXPECT_NO_THROW(reader.checkDiskUnchanged("/"));
    EXPECT_THROW(reader.checkDiskUnchanged("/usr"), StorageError);
    // The same path passes without a callback, so the exception comes from the cancellation alone.
    EXPECT_THROW(reader.checkDiskUnchanged("/", [] { return true; }), StorageCancelled);
    const auto volumes = reader.readSnapshotVolumes("/");
    ASSERT_EQ(volumes.size(), 1u) << "a mounted volume is reported, without local snapshots";
    EXPECT_EQ(volumes[0].title, "Computer");
    EXPECT_EQ(volumes[0].statusText(), "Snapshots do not apply to this filesystem");
    EXPECT_TRUE(reader.readSnapshotVolumes("/usr").empty());
}

TEST(LensDiskReader, ExpectedItemCountPrefersTheRememberedCount)
{
    Roots disk("/dev/sda1");
    const auto reader = disk.reader();
    EXPECT_EQ(reader.expectedItemCount("/srv/x", { { "/srv/x", 120 } }), 120);
    // A remembered count of 0 is not taken as an answer.
    EXPECT_EQ(reader.expectedItemCount("/srv/x", { { "/srv/x", 0 } }), std::nullopt) << "not a mount point";
}
