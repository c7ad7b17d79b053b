#pragma once

#include "storage/StorageStamp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnel {

// One changed path as the monitor saw it when the batch closed: its lstat stamp,
// or none when it is gone. The stamps are read on the monitor's thread, so the
// model folds a batch without touching the disk.
struct LensChange {
    std::string path;
    std::optional<StorageStamp> stamp;
};

// Watches a folder tree with inotify: one watch per folder (folders created later
// are added), events gathered for `latency` seconds and handed over in one batch
// on the monitor's own thread ("Tarnel.LensChangeMonitor"). The tree is watched
// breadth first; once the watch budget is spent, deeper folders go unwatched.
class LensChangeMonitor {
public:
    using Handler = std::function<void(std::vector<LensChange>)>;

    // What changed between a scan and the monitor's start is looked for once, as the first
    // walk places its watches (each folder is listed after its watch holds, so nothing falls
    // between the two): every entry whose status changed at or after `since` (seconds since
    // 1970, the scan's start) is handed over with the first batch, as is every entry the scan
    // found in a folder whose entries changed since then (a gone one without a stamp).
    struct Recheck {
        double since = 0;
        std::function<std::vector<std::string>(const std::string& folder)> scannedEntries;
    };

    // The default budget: a quarter of the user's inotify watches, leaving the
    // rest to editors and file managers.
    static size_t defaultWatchBudget();

    // None when inotify can't be used or the root can't be watched.
    static std::unique_ptr<LensChangeMonitor> start(const std::string& root, double latency, Handler handler,
        size_t watchBudget = defaultWatchBudget(), std::optional<Recheck> recheck = std::nullopt);
    ~LensChangeMonitor();
    LensChangeMonitor(const LensChangeMonitor&) = delete;
    LensChangeMonitor& operator=(const LensChangeMonitor&) = delete;

    const std::string& root() const { return m_root; }
    // Waits until the first walk has placed its watches; false on timeout.
    bool waitUntilWatching(std::chrono::milliseconds timeout) const;
    size_t watchCount() const { return m_watchCount.load(); }
    // Some folders went unwatched because the budget was spent.
    bool budgetReached() const { return m_budgetReached.load(); }

private:
    LensChangeMonitor(std::string root, double latency, Handler handler, size_t budget, std::optional<Recheck> recheck,
        int inotifyFd, int wakeFd);
    void run();
    // A watched folder: its name below its parent folder's (a top, with no parent, by its
    // whole path). Paths are put together only when an event needs one.
    struct Folder {
        int wd = -1;
        int parent = NoParent;
        std::string name;
    };
    static constexpr int NoParent = -1;
    static constexpr int Dropped = -2; // a watch that ended, left in place until the table is compacted

    // Paths of what lies in the new folders go to created; with a recheck, those changed
    // since the scan go to rechecked.
    void watchTree(const std::string& top, int parent, std::vector<std::string>* created,
        std::vector<std::string>* rechecked = nullptr);
    bool changedSinceScan(const struct stat& st) const;
    void forgetTree(int parent, std::string_view name);
    void readEvents(std::vector<std::string>& pending);
    Folder* folder(int wd);
    std::optional<std::string> pathOf(const Folder& folder);
    // Marks the folder's watch as ended; drop() also compacts the table once ended ones abound.
    void markEnded(Folder& folder);
    void drop(Folder& folder);

    std::string m_root;
    double m_latency;
    Handler m_handler;
    size_t m_budget;
    std::optional<Recheck> m_recheck;
    int m_inotify;
    int m_wake;
    // Ordered by watch: the kernel hands out rising numbers. Each folder holds only its own
    // name, so a tree of many thousand folders takes a few hundred kilobytes.
    std::vector<Folder> m_folders;
    size_t m_live = 0;
    std::atomic<size_t> m_watchCount { 0 };
    std::atomic<bool> m_budgetReached { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_watchingChanged;
    bool m_watching = false;
    std::thread m_thread;
};

} // namespace tarnel
