#pragma once

#include "model/DiskStats.h"
#include "platform/SysFs.h"
#include "readers/ReaderClock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnel {

// Disk throughput of all whole disks together (/proc/diskstats) and the
// mounted local volumes (/proc/self/mountinfo with statvfs). The disk list is
// found again every 30 s, the volume list when older than `volumesEvery`.
class DiskReader {
public:
    DiskReader(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys",
        std::filesystem::path devRoot = "/dev", ReaderClock clock = systemReaderClock());

    DiskStats read();
    std::vector<VolumeInfo> readVolumes();

    // Seconds the volume list may age before it is read again; the sampler sets it.
    void setVolumesEvery(double seconds) { m_volumesEvery = seconds; }

private:
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
    sysfs::HeldText m_diskstats;
    ReaderClock m_clock;
    uint64_t m_previousRead = 0;
    uint64_t m_previousWrite = 0;
    uint64_t m_previousTime = 0;
    std::vector<VolumeInfo> m_volumes;
    uint64_t m_lastVolumeRead = 0;
    std::vector<std::string> m_disks;
    uint64_t m_lastDiskScan = 0;
    double m_volumesEvery = 30;
};

} // namespace tarnel
