#pragma once

#include "storage/LensDiskFacts.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// Facts about the disk under a scan root, read afresh on every call from the
// mount table, statvfs and /sys/block. Snapshots of the APFS kind and purgeable
// space have no Linux source: there are none. Roots are parameters so tests can
// feed fixture trees.
class LensDiskReader {
public:
    explicit LensDiskReader(std::string procRoot = "/proc", std::string sysRoot = "/sys");

    LensDevice device(const std::string& path) const;
    std::optional<LensDiskIdentity> mountIdentity(const std::string& path) const;
    std::optional<LensDiskUsage> observeDisk(const std::string& path) const;
    // (mount point, files in use) of the volume holding path.
    std::optional<std::pair<std::string, int64_t>> volumeFileCount(const std::string& path) const;
    std::optional<int64_t> expectedItemCount(const std::string& root, const std::map<std::string, int64_t>& remembered) const;
    std::vector<LensSnapshotVolume> readSnapshotVolumes(const std::string& path) const;

    // Identity, usage and identity again; throws StorageError when any is missing
    // or the two identities differ, StorageCancelled when cancelled.
    LensDiskObservation checkDiskUnchanged(const std::string& path, const std::function<bool()>& cancelled = {}) const;

private:
    std::string m_procRoot;
    std::string m_sysRoot;
};


} // namespace tarnel
