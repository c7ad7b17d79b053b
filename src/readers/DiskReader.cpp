/*
 * Measures disk throughput from cumulative byte counters and lists the mounted volumes with their
 * space. A reading sums the counters of the whole disks and divides the growth since the previous
 * reading by the time between them. The disk list and the volume list are cached and renewed by
 * age, so most of the state here is a value paired with the time it was taken. One clock value
 * serves the whole reading.
 */
#include "readers/DiskReader.h"

#include "platform/BlockStats.h"
#include "platform/Mounts.h"
#include "platform/SysFs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace tarnel {
namespace {

constexpr uint64_t DiskScanEvery = 30'000'000'000ull;

int64_t clampedBytes(uint64_t bytes)
{
    // A plain cast of a count above the signed maximum would come out negative; it is held at the
    // maximum instead.
    return static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
}

} // namespace

// m_diskstats is built from m_procRoot, not from the moved parameter, so m_procRoot must stay
// declared before it.
DiskReader::DiskReader(std::filesystem::path procRoot, std::filesystem::path sysRoot, std::filesystem::path devRoot,
    ReaderClock clock)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
    , m_devRoot(std::move(devRoot))
    , m_diskstats(m_procRoot / "diskstats")
    , m_clock(std::move(clock))
{
}

DiskStats DiskReader::read()
{
    uint64_t now = m_clock();
    // An empty list is looked up again on the next reading without waiting for the interval.
    if (m_disks.empty() || now - m_lastDiskScan > DiskScanEvery) {
        m_disks = listWholeDisks(m_sysRoot);
        m_lastDiskScan = now;
    }

    uint64_t read = 0, written = 0;
    if (!m_disks.empty()) {
        const auto text = m_diskstats.read();
        for (const auto& device : parseDiskStats(text.value_or(std::string_view()))) {
            // The binary search needs m_disks in sorted order. Partitions have lines of their own
            // in diskstats, and adding them to their disk would count the same bytes twice.
            if (std::binary_search(m_disks.begin(), m_disks.end(), device.name)) {
                read += device.bytesRead;
                written += device.bytesWritten;
            }
        }
    }

    DiskStats stats;
    // The first reading has no baseline, and a sum can fall when a disk goes away; the rates are
    // then left unset. The time test also rules out dividing by zero.
    if (m_previousTime != 0 && now > m_previousTime && read >= m_previousRead && written >= m_previousWrite) {
        // Nanoseconds to seconds: 50 MB more over 2,000,000,000 ns is 25 MB per second.
        double seconds = static_cast<double>(now - m_previousTime) / 1e9;
        stats.readRate = static_cast<double>(read - m_previousRead) / seconds;
        stats.writeRate = static_cast<double>(written - m_previousWrite) / seconds;
    }
    m_previousRead = read;
    m_previousWrite = written;
    m_previousTime = now;

    if (m_volumes.empty() || static_cast<double>(now - m_lastVolumeRead) > m_volumesEvery * 1e9) {
        m_volumes = readVolumes();
        m_lastVolumeRead = now;
    }
    // The copy comes from the cache, so its space figures can be as old as m_volumesEvery seconds.
    stats.volumes = m_volumes;
    return stats;
}

std::vector<VolumeInfo> DiskReader::readVolumes()
{
    // The chosen mounts are pointers into this vector, so it must not change until the volumes are
    // built.
    std::vector<MountEntry> mounts = readMountInfo(m_procRoot);
    // One file system mounted twice (a bind mount, a btrfs subvolume) is one
    // volume: the root mount wins, otherwise the first one listed.
    std::vector<const MountEntry*> chosen;
    for (const auto& mount : mounts) {
        if (!isUserVolume(mount))
            continue;
        auto same = std::find_if(chosen.begin(), chosen.end(), [&](const MountEntry* other) { return other->device == mount.device; });
        if (same == chosen.end())
            chosen.push_back(&mount);
        else if (mount.mountPoint == "/")
            *same = &mount;
    }

    std::vector<VolumeInfo> volumes;
    for (const MountEntry* mount : chosen) {
        if (mount->readOnly)
            continue;
        auto capacity = readCapacity(mount->mountPoint);
        if (!capacity || capacity->readOnly || capacity->total == 0)
            continue;
        VolumeInfo volume;
        volume.path = mount->mountPoint;
        volume.isRoot = mount->mountPoint == "/";
        // The label is preferred; without one, "/media/usb" is named "usb". The root needs its own
        // name because "/" has no last component.
        if (auto label = readVolumeLabel(m_devRoot, mount->source))
            volume.name = *label;
        else if (volume.isRoot)
            volume.name = "Computer";
        else
            volume.name = std::filesystem::path(mount->mountPoint).filename().string();
        volume.total = clampedBytes(capacity->total);
        volume.available = clampedBytes(capacity->available);
        // Keeps free from falling below available.
        volume.free = clampedBytes(std::max(capacity->free, capacity->available));
        volumes.push_back(std::move(volume));
    }
    std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
        if (a.isRoot != b.isRoot)
            return a.isRoot;
        return a.name < b.name;
    });
    return volumes;
}

} // namespace tarnel
