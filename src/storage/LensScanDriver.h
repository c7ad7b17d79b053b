#pragma once

#include "storage/LensDiskReader.h"
#include "storage/StorageScanResult.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

struct LensScanRequest {
    std::string root;                  // the folder measured
    bool includeHidden = false;
    std::set<std::string> ignored;
    std::optional<std::string> scope;  // the lens root of a part scan
    std::optional<int> threads;
    std::optional<int64_t> expectedCount;
    double previewInterval = 0.6;
    std::function<void(SpaceLensSnapshot)> publish;
    // Called once the walk is over: the result built next replaces every preview it published.
    std::function<void()> walkEnded;
    std::function<std::optional<std::string>()> focus;
    std::function<void(int64_t, const std::string&)> progress;
    std::function<bool()> cancelled;   // the owner's cancellation; true ends the scan
};

// Measures one folder tree into a snapshot. Throws StorageError for a refused or
// unreadable root and StorageCancelled when cancelled; everything inside the tree
// that cannot be read becomes issues and coverage.
StorageScanResult scanLensRoot(const LensScanRequest& request, const LensDiskReader& disks = LensDiskReader());
// The same scan for the privileged child: no progress reports at all.
StorageScanResult scanLensRootForAdmin(LensScanRequest request, const LensDiskReader& disks = LensDiskReader());

// The walker thread count: the given one, else 1 on a spinning disk, else 2 below
// six processors and min(processors / 3, 4) from there; never below 1.
// `cores` is the processors the scan may run on.
int chooseLensThreadCount(std::optional<int> given, bool rotational, int cores);
// The walker thread count a scan of the (normalized) root with this request uses on this machine.
int lensThreadCount(const LensScanRequest& request, const std::string& root,
    const LensDiskReader& disks = LensDiskReader());
// The outermost ignored paths related to the root, shortest first.
std::vector<std::string> outermostExclusions(const std::string& root, const std::set<std::string>& ignored);
// Node-table room for an expected count: n + n/10, capped at 50,000,000.
size_t lensReserveCount(std::optional<int64_t> expected);

// The passes after the walk (folder totals and completeness).
void markIncompleteFolders(LensTree& tree, const std::vector<std::string>& marked, const std::string& root,
    const std::function<bool()>& cancelled);
// Folder byte totals and the whole-folder rule, bottom-up.
void sumFolderSizes(LensTree& tree, const std::string& root, const std::function<bool()>& cancelled);
std::optional<std::string> unstableFoldersIssue(size_t count);

} // namespace tarnel
