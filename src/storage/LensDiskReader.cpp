/*
 * Answers questions about the disk under a path by joining the mount table, volume statistics and
 * the path's own stamp. mountIdentity() and observeDisk() accept only a mount point itself, while
 * device() and volumeFileCount() also take paths inside a mount. checkDiskUnchanged() places
 * observeDisk() between two identity reads. The object holds just its two root strings, so calls
 * need no order; missing facts give an empty or fallback result, except in checkDiskUnchanged(),
 * which throws.
 */
#include "storage/LensDiskReader.h"

#include "base/Clock.h"
#include "platform/MountTable.h"
#include "storage/StorageError.h"
#include "storage/StorageStamp.h"

#include <cctype>
#include <sys/sysmacros.h>

namespace tarnel {

LensDiskReader::LensDiskReader(std::string procRoot, std::string sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
{
}

LensDevice LensDiskReader::device(const std::string& path) const
{
    const auto table = platform::readMountTable(m_procRoot);
    const auto mount = platform::mountFor(table, path);
    if (!mount || !platform::readVolumeStats(path))
        return { path, false };
    // Sources outside /dev/, such as tmpfs or a network share, have no block device to look up, so
    // the source itself is the id and the disk counts as not rotational.
    if (mount->source.rfind("/dev/", 0) != 0)
        return { mount->source, false };
    // The path's own device first (partitions and device-mapper volumes have a
    // /sys/dev/block entry); file systems with anonymous devices, btrfs among
    // them, are found through the mounted-from name.
    std::optional<platform::BlockDeviceFacts> facts;
    if (auto stamp = readStorageStamp(path))
        facts = platform::readBlockDevice(major(stamp->device), minor(stamp->device), m_sysRoot);
    // Keeps what follows the last slash: /dev/mapper/home gives home.
    const std::string name = mount->source.substr(mount->source.rfind('/') + 1);
    if (!facts)
        facts = platform::readBlockDeviceByName(name, m_sysRoot);
    if (!facts)
        return { name, false };
    return { "block:" + facts->name, facts->rotational };
}

std::optional<LensDiskIdentity> LensDiskReader::mountIdentity(const std::string& path) const
{
    const auto stats = platform::readVolumeStats(path);
    if (!stats)
        return std::nullopt;
    const auto stamp = readStorageStamp(path);
    if (!stamp || !stamp->isDirectory())
        return std::nullopt;
    const auto mount = platform::mountFor(platform::readMountTable(m_procRoot), path);
    // A folder inside a mount is refused. This also catches a disk that was unmounted: its old
    // mount point then belongs to the parent mount.
    if (!mount || mount->mountPoint != path)
        return std::nullopt;
    LensDiskIdentity id;
    id.mount = mount->mountPoint;
    id.source = mount->source;
    // The 64-bit id is split into low and high halves: 0x0000000200000001 gives 1 and 2.
    id.filesystemID0 = int32_t(uint32_t(stats->fsid & 0xFFFFFFFFu));
    id.filesystemID1 = int32_t(uint32_t(stats->fsid >> 32));
    id.device = stamp->device;
    id.inode = stamp->inode;
    return id;
}

std::optional<LensDiskUsage> LensDiskReader::observeDisk(const std::string& path) const
{
    const auto stats = platform::readVolumeStats(path);
    if (!stats)
        return std::nullopt;
    const auto mount = platform::mountFor(platform::readMountTable(m_procRoot), path);
    if (!mount || mount->mountPoint != path)
        return std::nullopt;
    // free counts the blocks really free, so "used" is what files hold and the
    // root reserve of ext4 does not show up as unaccounted; available is what a
    // user may still write.
    LensDiskUsage u;
    u.total = stats->blocks * stats->blockSize;
    // Capped at total, so free space never exceeds the size it is part of.
    u.free = std::min(u.total, stats->freeBlocks * stats->blockSize);
    u.available = std::min(u.total, stats->availableBlocks * stats->blockSize);
    // With no pool, reportedUse() comes out as total less free.
    u.sharedPool = false;
    return u;
}

std::optional<std::pair<std::string, int64_t>> LensDiskReader::volumeFileCount(const std::string& path) const
{
    const auto stats = platform::readVolumeStats(path);
    // File systems without a fixed inode table, btrfs among them, report 0 files and 0 free; 0 >=
    // 0 ends here instead of giving a count of zero.
    if (!stats || stats->freeFiles >= stats->files)
        return std::nullopt;
    const auto mount = platform::mountFor(platform::readMountTable(m_procRoot), path);
    if (!mount)
        return std::nullopt;
    return std::make_pair(mount->mountPoint, int64_t(stats->files - stats->freeFiles));
}

std::optional<int64_t> LensDiskReader::expectedItemCount(const std::string& root,
    const std::map<std::string, int64_t>& remembered) const
{
    // A remembered count of 0 or less is passed over in favour of the volume's own figure.
    if (auto it = remembered.find(root); it != remembered.end() && it->second > 0)
        return it->second;
    const auto count = volumeFileCount(root);
    // The volume's count covers the whole mount, so it would be far too high for a root that is
    // just a folder within it.
    if (!count || count->first != root)
        return std::nullopt;
    return count->second;
}

std::vector<LensSnapshotVolume> LensDiskReader::readSnapshotVolumes(const std::string& path) const
{
    // No Linux file system keeps the local snapshots these rows list: a mounted volume
    // says so, so nobody is asked to rescan to look for them.
    const auto identity = mountIdentity(path);
    if (!identity)
        return {};
    LensSnapshotVolume volume;
    volume.url = identity->mount;
    // /mnt/data is titled data; the root mount would leave an empty title, hence its own name.
    const auto slash = identity->mount.find_last_of('/');
    volume.title = identity->mount == "/" ? "Computer" : identity->mount.substr(slash + 1);
    volume.status = LensSnapshotVolume::NotAPFS {};
    return { volume };
}

LensDiskObservation LensDiskReader::checkDiskUnchanged(const std::string& path,
    const std::function<bool()>& cancelled) const
{
    if (cancelled && cancelled())
        throw StorageCancelled();
    // The order matters: a disk swapped or remounted while usage is read shows up as two differing
    // identities, so figures of one disk are not filed under another.
    const auto before = mountIdentity(path);
    const auto usage = observeDisk(path);
    const auto after = mountIdentity(path);
    if (!before || !usage || !after || !(*before == *after))
        throw StorageError(StorageError::Kind::unreadable,
            "Disk space for " + path + ". The disk may be unavailable or have changed.");
    // Asked again because the reads above can take time; a cancel that came meanwhile discards the
    // result.
    if (cancelled && cancelled())
        throw StorageCancelled();
    return { *before, *usage, wallClockSeconds() };
}

} // namespace tarnel
