#include "platform/MountTable.h"

#include "platform/Mounts.h"
#include "platform/SysFs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>

namespace tarnel::platform {
namespace {

bool isAtOrInside(const std::string& path, const std::string& folder)
{
    if (folder == "/" || path == folder)
        return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The whole disk of a partition's folder; other folders stand as they are.
std::filesystem::path diskFolder(const std::filesystem::path& entry)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::canonical(entry, ec);
    if (ec)
        dir = entry;
    if (std::filesystem::exists(dir / "partition", ec))
        dir = dir.parent_path();
    return dir;
}

// Whether the disk in `dir` really spins. The queue's rotational flag is the
// driver's word, and virtual disks give it without meaning: virtio (vd*),
// Xen (xvd*), loop and zram devices and many virtual machines' disks report 1.
// Only a SCSI or SATA disk (sd*) that is not itself a virtio device is taken
// at its word; NVMe and MMC never spin. A stacked device (device-mapper, md
// software RAID) spins when a disk below it does.
bool spins(const std::filesystem::path& dir, int depth)
{
    const std::string name = dir.filename().string();
    if (name.starts_with("dm-") || name.starts_with("md")) {
        if (depth >= 8)
            return false;
        std::error_code ec;
        for (const auto& below : std::filesystem::directory_iterator(dir / "slaves", ec)) {
            if (spins(diskFolder(below.path()), depth + 1))
                return true;
        }
        return false;
    }
    if (!name.starts_with("sd") || dir.string().find("/virtio") != std::string::npos)
        return false;
    std::ifstream in(dir / "queue" / "rotational");
    int value = 0;
    return in >> value && value == 1;
}

std::optional<BlockDeviceFacts> factsFrom(const std::filesystem::path& entry)
{
    const std::filesystem::path dir = diskFolder(entry);
    std::error_code ec;
    if (!std::filesystem::exists(dir / "queue", ec) && !std::filesystem::exists(dir / "slaves", ec))
        return std::nullopt;
    return BlockDeviceFacts { dir.filename().string(), spins(dir, 0) };
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    // One parser of mountinfo serves the disk reader and the scanner; this
    // view adds the device numbers the scanner matches against /sys/block.
    std::vector<MountEntry> out;
    for (auto& entry : tarnel::parseMountInfo(text)) {
        const size_t colon = entry.device.find(':');
        if (colon == std::string::npos)
            continue;
        MountEntry e;
        e.major = static_cast<uint32_t>(std::strtoul(entry.device.substr(0, colon).c_str(), nullptr, 10));
        e.minor = static_cast<uint32_t>(std::strtoul(entry.device.substr(colon + 1).c_str(), nullptr, 10));
        e.mountPoint = std::move(entry.mountPoint);
        e.fsType = std::move(entry.fsType);
        e.source = std::move(entry.source);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> readMountTable(const std::string& procRoot)
{
    return parseMountInfo(sysfs::readText(procRoot + "/self/mountinfo", 8 << 20).value_or(""));
}

std::optional<MountEntry> mountFor(const std::vector<MountEntry>& table, const std::string& path)
{
    std::optional<MountEntry> best;
    for (const auto& e : table) {
        if (isAtOrInside(path, e.mountPoint) && (!best || e.mountPoint.size() >= best->mountPoint.size()))
            best = e;
    }
    return best;
}

std::optional<VolumeStats> readVolumeStats(const std::string& path)
{
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    VolumeStats v;
    v.blockSize = s.f_frsize ? s.f_frsize : s.f_bsize;
    v.blocks = s.f_blocks;
    v.freeBlocks = s.f_bfree;
    v.availableBlocks = s.f_bavail;
    v.files = s.f_files;
    v.freeFiles = s.f_ffree;
    v.fsid = s.f_fsid;
    return v;
}

std::optional<BlockDeviceFacts> readBlockDevice(uint32_t major, uint32_t minor, const std::string& sysRoot)
{
    return factsFrom(std::filesystem::path(sysRoot) / "dev" / "block"
        / (std::to_string(major) + ":" + std::to_string(minor)));
}

std::optional<BlockDeviceFacts> readBlockDeviceByName(const std::string& name, const std::string& sysRoot)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    return factsFrom(std::filesystem::path(sysRoot) / "class" / "block" / name);
}

} // namespace tarnel::platform
