#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What one scan hands back. The space-lens scan fills the lens fields; the lists
// of the category scans join this record when those scans are built.
struct StorageScanResult {
    std::vector<std::string> issues;
    int64_t visited = 0;
    std::optional<SpaceLensSnapshot> lens;
    std::vector<SpaceLensSnapshot> lensParts;
    bool lensRestored = false;
};

} // namespace tarnel
