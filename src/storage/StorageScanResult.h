#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What one scan hands back. The category scans fill apps, files, leftovers, issues
// and visited; the space-lens scan fills the lens fields.
struct StorageScanResult {
    std::vector<InstalledApplication> apps;
    std::vector<StorageItem> files;
    std::vector<StorageItem> leftovers;
    std::vector<std::string> issues;
    int64_t visited = 0;
    std::optional<SpaceLensSnapshot> lens;
    LensNodeCounts lensCounts; // lens's nodes by kind as the scan hands it back
    std::vector<SpaceLensSnapshot> lensParts;
    bool lensRestored = false;
};

} // namespace tarnel
