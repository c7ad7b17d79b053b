/*
 * Checks DiskReader's transfer rates and its list of volumes on made-up proc files. A rate is the
 * growth since the previous reading divided by the time between them, so the order of writing
 * diskstats, advancing FakeClock and reading fixes each expected number. The volume test mounts
 * nothing: its mountinfo points at real temporary folders, because the sizes have to come from an
 * existing file system.
 */
#include "readers/DiskReader.h"

#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
constexpr uint64_t Second = 1'000'000'000ull;

struct FakeClock {
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(1000 * Second);
    ReaderClock clock() const
    {
        // The callback copies the pointer and not the time, so advance also reaches a reader that
        // was built earlier.
        return [now = now] { return *now; };
    }
    void advance(double seconds) { *now += static_cast<uint64_t>(seconds * 1e9); }
};

std::string diskLine(const char* name, uint64_t readSectors, uint64_t writtenSectors)
{
    // After the name, the third number is sectors read and the seventh sectors written. The rest
    // is filler.
    return fmt::format("259 0 {} 1 0 {} 1 1 0 {} 1 0 1 1 0 0 0 0\n", name, readSectors, writtenSectors);
}

} // namespace

TEST(DiskReader, RatesOverWholeDisksWithBaselinesAndBackwardsTotals)
{
    test::TempDir proc;
    proc.write("self/mountinfo", "");
    FakeClock time;
    DiskReader reader(proc.path(), Fixtures / "sys-laptop", "/dev", time.clock());
    // nvme0n1 is the one whole disk of the tree; its partition, loop and zram are not counted.
    auto write = [&](uint64_t r, uint64_t w) {
        // The partition repeats the totals of its disk, so adding it in would double the rates.
        proc.write("diskstats", diskLine("nvme0n1", r, w) + diskLine("nvme0n1p1", r, w) + diskLine("loop0", 999, 999)
                + diskLine("zram0", 999, 999));
    };
    write(1000, 2000);
    DiskStats first = reader.read();
    // With nothing to compare against, the totals since boot must not show up as a rate.
    EXPECT_EQ(first.readRate, 0);
    EXPECT_EQ(first.writeRate, 0);

    write(1000 + 2000, 2000 + 4000);
    time.advance(2);
    DiskStats second = reader.read();
    // 2000 more sectors of 512 bytes in 2 s make 512000 bytes per second.
    EXPECT_DOUBLE_EQ(second.readRate, 2000.0 * 512 / 2);
    EXPECT_DOUBLE_EQ(second.writeRate, 4000.0 * 512 / 2);

    // Equal times give no rate.
    write(5000, 8000);
    // The clock was not advanced, so there is no time to divide by although the totals grew.
    EXPECT_EQ(reader.read().readRate, 0);

    // A total that shrank (a disk went away) zeroes both rates and becomes the baseline.
    write(100, 9000);
    time.advance(1);
    DiskStats shrunk = reader.read();
    EXPECT_EQ(shrunk.readRate, 0);
    // Writes grew to 9000 here; their rate is dropped too, because the set of disks behind both
    // totals may have changed.
    EXPECT_EQ(shrunk.writeRate, 0);
    write(300, 9000);
    time.advance(1);
    // 300 - 100 sectors in one second, measured from the shrunken total.
    EXPECT_DOUBLE_EQ(reader.read().readRate, 200.0 * 512);
}

TEST(DiskReader, VolumesAreLocalWritableDeduplicatedAndSorted)
{
    test::TempDir proc;
    test::TempDir mounts;
    for (const char* name : { "archive", "Backup", "Data", "ro" })
        std::filesystem::create_directories(mounts / name);
    auto line = [&](int id, const char* device, const std::string& root, const std::string& point, const char* options,
                    const char* type, const char* source) {
        return fmt::format("{} 1 {} {} {} {} - {} {} rw\n", id, device, root, point, options, type, source);
    };
    std::string m = mounts.path().string();
    // Data/again has the same device number as Data and is folded into it. The read-only mount,
    // the network share and the tmpfs are left out, so four of the eight lines remain.
    proc.write("self/mountinfo",
        line(20, "8:5", "/", m + "/archive", "rw", "ext4", "/dev/sdb1") + line(21, "8:6", "/", m + "/Backup", "rw", "xfs", "/dev/sdc1")
            + line(22, "8:2", "/", "/", "rw", "ext4", "/dev/sda2") + line(23, "8:7", "/", m + "/Data", "rw", "btrfs", "/dev/sdd1")
            + line(24, "8:7", "/sub", m + "/Data/again", "rw", "btrfs", "/dev/sdd1")
            + line(25, "8:8", "/", m + "/ro", "ro", "ext4", "/dev/sde1")
            + line(26, "0:50", "/", m + "/nas", "rw", "nfs4", "nas:/x") + line(27, "0:51", "/", m, "rw", "tmpfs", "tmpfs"));
    DiskReader reader(proc.path(), Fixtures / "sys-laptop", proc.path() / "dev");
    auto volumes = reader.readVolumes();
    std::vector<std::string> names;
    for (const auto& volume : volumes)
        names.push_back(volume.name);
    // Root first, then by name with upper case before lower case.
    EXPECT_EQ(names, (std::vector<std::string> { "Computer", "Backup", "Data", "archive" }));
    EXPECT_TRUE(volumes[0].isRoot);
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_FALSE(volumes[1].isRoot);
    // The size depends on the machine running the test, so only its bounds can be checked.
    EXPECT_GT(volumes[1].total, 0);
    EXPECT_LE(volumes[1].available, volumes[1].total);
}

TEST(DiskReader, VolumeListIsKeptForVolumesEvery)
{
    test::TempDir proc;
    proc.write("diskstats", "");
    proc.write("self/mountinfo", "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    FakeClock time;
    DiskReader reader(proc.path(), Fixtures / "sys-laptop", "/dev", time.clock());
    reader.setVolumesEvery(30);
    EXPECT_EQ(reader.read().volumes.size(), 1u);
    proc.write("self/mountinfo", "");
    time.advance(20);
    // The list is 20 s old and is returned as it was, although mountinfo is already empty.
    EXPECT_EQ(reader.read().volumes.size(), 1u);
    time.advance(11);
    // After 31 s the mounts are read again; the read in between did not extend the life of the old
    // list.
    EXPECT_TRUE(reader.read().volumes.empty());
}
