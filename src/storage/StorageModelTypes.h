#pragma once

#include "base/Uuid.h"
#include "model/Date.h"
#include "storage/LensDiskFacts.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageItem.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The records the storage model keeps: sections, progress boxes, removal
// requests and history, remembered and background lens scans.
namespace tarnel {

enum class DiskSection { activity, applications, files, cleanup, spaceLens };

const char* rawValue(DiskSection section);
std::optional<DiskSection> diskSectionFromRaw(std::string_view raw);
std::string title(DiskSection section);
inline constexpr DiskSection AllDiskSections[] = { DiskSection::activity, DiskSection::applications,
    DiskSection::files, DiskSection::cleanup, DiskSection::spaceLens };

// Shared by a scan's worker (update) and the main thread's poller (read).
class StorageScanProgress {
public:
    struct Value {
        int64_t count = 0;
        std::string name = "Starting\u2026";
        Date updated = currentDate();
    };
    void update(int64_t count, std::string name);
    Value value() const;

private:
    mutable std::mutex m_lock;
    Value m_value;
};

struct StorageRemovalRecord {
    Uuid id = Uuid::random();
    Date date = currentDate();
    std::string originalPath;
    std::string trashPath; // empty when the item did not go to the Trash
    uint64_t bytes = 0;
};

struct StorageRemovalRequest {
    Uuid id = Uuid::random();
    std::string title;
    std::vector<StorageItem> items;
    std::set<std::string> applicationPaths;

    std::vector<StorageItem> syncedItems() const;
    std::vector<std::string> syncServices() const; // each once, ascending
};

// One earlier lens scan of a root with the view state it was left in.
struct RememberedLensScan {
    // Shared with the lens that was shown and never changed in place: remembering a scan of
    // millions of nodes, or handing the remembered scans to a worker, copies no tree.
    SharedLensSnapshot snapshot;
    std::optional<std::string> path;
    std::optional<std::string> focused;
    std::set<std::string> selected;
    std::map<std::string, StorageItem> items;
    bool trayExpanded = false;
    LensSizeBasis basis = LensSizeBasis::allocated;
    std::set<std::string> ignored;
    Date rememberedAt = currentDate();

    // Drops the removed paths' nodes (counted as moved to the Trash) and the view
    // state that pointed at them.
    void removePaths(const std::set<std::string>& paths, bool movedToTrash);
};

struct LensBackgroundScan {
    enum class State { scanning, ready, failed, queued };

    std::string id;
    std::string root;
    bool hidden = true;
    std::set<std::string> ignored;
    LensDevice device;
    State state = State::queued;
    int64_t visited = 0;        // scanning
    std::string name;           // scanning
    SharedLensSnapshot snapshot; // ready; shared, so the list is copied without its trees
    std::string message;        // failed
};

// The history's stored form: an array of objects with id, date (seconds since
// 2001-01-01), originalPath, trashPath and bytes.
nlohmann::json encodeRemovalRecords(const std::vector<StorageRemovalRecord>& records);
// Element by element: a record that can't be read is left out (and kept in
// undecodable, when given) instead of emptying the whole history.
std::vector<StorageRemovalRecord> decodeRemovalRecords(const nlohmann::json& json,
    std::vector<nlohmann::json>* undecodable = nullptr);

// "the cloud", "A", "A and B", "A, B and C".
std::string joinedServiceNames(const std::vector<std::string>& names);
// The display name of a cloud service's raw value.
std::string cloudServiceName(const std::string& raw);
// The text under a scan's progress bar.
std::string scanRemainingText(std::optional<double> secondsLeft, bool finishing);


// The remaining-time estimate of a running scan: a 20-second window of samples
// and a smoothed rate.
class ScanTimeEstimator {
public:
    std::optional<double> estimate(int64_t count, std::optional<int64_t> expected, double now);

private:
    std::vector<std::pair<double, int64_t>> m_samples;
    std::optional<double> m_rate;
};

} // namespace tarnel
