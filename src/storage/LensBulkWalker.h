#pragma once

#include "storage/LensScanCoverage.h"
#include "storage/SpaceLensSnapshot.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnel {

namespace platform {
struct EntryFacts;
}

// The allocation of one entry as the walker records it (files and folders).
PackedAllocation ownAllocation(const platform::EntryFacts& facts);

// The multi-threaded folder walker of the space lens. Workers share one queue of
// folders by depth (shallowest first, last in first out within a depth), read
// each folder in bulk (getdents64, one statx per entry) outside the lock and
// record the results under it. Opens that stall on a permission refusal gate their
// parent: its other subfolders are then read one at a time, and given up when the
// stalls go on.
class LensBulkWalker {
public:
    using Progress = std::function<void(int64_t visited, const std::string& text)>;

    struct Settings {
        std::string root;
        bool showHidden = false;
        std::vector<std::string> excludedRoots; // outermost only, prepared by the driver
        std::set<uint64_t> allowedDevices;
        std::string scanRoot;
        Progress progress;
    };

    struct Entry {
        std::string name;
        SpaceLensNode node;
        bool descend = false;
        std::optional<LensScanCoverage::Kind> failure;
    };

    struct Parsed {
        enum class Verdict { entry, excluded, failed, hidden } verdict = Verdict::hidden;
        Entry entry;
        std::string excludedRoot;
        std::string failedPath;
        LensScanCoverage::Kind kind = LensScanCoverage::Kind::readFailure;
    };

    struct Handout {
        std::string path;
        PathId id = NoPath;
        int depth = 0;
        bool deferred = false;
        // Taken under the same lock: the folder's recorded node and the count.
        std::optional<SpaceLensNode> recorded;
        int64_t visited = 0;
        // A folder above this one that is still open (its parent when it can be),
        // lent until the next call to nextDirectory, and the way down from it:
        // opening relative to it spares looking up every component of the path.
        int baseFd = -1;
        PathId baseId = NoPath;
        std::string below;
    };

    // What the reader learnt about the folder itself, recorded with its entries.
    struct FolderUpdate {
        StorageStamp stamp;
        bool unstable = false;
        bool syncthing = false;
    };

    struct Collected {
        LensTree tree;
        std::vector<std::string> issues;
        std::unordered_set<std::string> unreadable;
        std::set<std::string> unstable;
        LensScanCoverage coverage;
        int64_t visited = 0;
        PathId root = NoPath; // the walk's root in tree
    };

    explicit LensBulkWalker(Settings settings);
    ~LensBulkWalker();
    LensBulkWalker(const LensBulkWalker&) = delete;
    LensBulkWalker& operator=(const LensBulkWalker&) = delete;

    void reserve(size_t count);
    void seed(const SpaceLensNode& rootNode);

    // Runs `threads` workers (at least one) with the calling thread as coordinator:
    // previews every previewInterval seconds while publish is given, cancellation
    // noticed within 0.1 s. Throws StorageCancelled; returns when all workers left.
    void run(int threads, double previewInterval, const std::function<void(SpaceLensSnapshot)>& publish,
        const std::function<std::optional<std::string>()>& focus, const std::function<bool()>& cancelled);
    Collected collect();
    SpaceLensSnapshot preview(const std::optional<std::string>& focus, int depth, size_t limit);

    // The folder a worker read last, kept open: its subfolders, most often the
    // next ones the worker takes, open relative to it, whatever their path's length.
    struct HeldFolder {
        std::string path;
        int fd = -1;
        HeldFolder() = default;
        HeldFolder(const HeldFolder&) = delete;
        HeldFolder& operator=(const HeldFolder&) = delete;
        ~HeldFolder();
    };

    // The steps of one worker, public so the gating and recording rules can be
    // driven directly.
    void work();
    // done: the folder this worker has just finished, if any.
    std::optional<Handout> nextDirectory(const Handout* done = nullptr);
    // With next given, the folder's successor is taken as the folder is recorded and
    // true returned; false when it was not (the folder could not be read).
    bool readDirectory(const Handout& folder, std::vector<char>& buffer, HeldFolder* held = nullptr,
        std::optional<Handout>* next = nullptr);
    Parsed parseEntry(int folderFd, const std::string& parentPath, std::string_view name,
        const std::optional<std::string>& parentSync) const;
    // A folder whose listing holds a ".stfolder" folder is kept in sync by Syncthing.
    static bool hasSyncthingMarker(int folderFd);
    void recordOpen(const std::string& path, bool stalled, double seconds);
    void recordFailure(const std::string& issue, const std::string& path, LensScanCoverage::Kind kind);
    // folderFd: the folder's open descriptor, offered for opening its subfolders;
    // true when the walker took it (it then closes it itself). With next given, the
    // next folder is taken under the same lock as nextDirectory(done) would.
    bool absorbDirectory(const std::string& path, PathId folder, int depth, std::vector<Entry>& entries,
        const std::vector<std::string>& excluded, const std::vector<std::pair<std::string, LensScanCoverage::Kind>>& failed,
        const FolderUpdate* update = nullptr, int folderFd = -1, const Handout* done = nullptr,
        std::optional<Handout>* next = nullptr);
    void cancel();

    // Read access for tests and the coordinator (takes the lock).
    struct GateState {
        int tries = 0;
        int stalls = 0;
    };
    std::map<std::string, GateState> gated() const;
    std::vector<std::string> issues() const;
    int64_t queued() const;
    bool finished() const;

private:
    std::unique_lock<std::mutex> takeLock() const;
    std::optional<Handout> takeNext(std::unique_lock<std::mutex>& lock, const Handout* done);
    void recordUnreadable(const std::string& path, LensScanCoverage::Kind kind);

    const Settings m_settings;
    const std::string m_previewID;
    const double m_previewDate;

    mutable std::mutex m_lock;
    std::condition_variable m_condition;   // idle workers wait here
    std::condition_variable m_coordinator; // the coordinator waits here for the end
    int m_waiting = 0;
    LensTree m_tree;
    PathId m_rootId = NoPath;
    std::vector<std::string> m_issues;
    std::unordered_set<std::string> m_unreadable;
    std::set<std::string> m_unstable;
    LensScanCoverage m_coverage;
    int64_t m_visited = 0;
    std::unordered_set<std::string> m_recordedExclusions;
    // Device and inode of every folder queued on this walk: a bind mount of a folder
    // inside itself shows the same folder again, and is not entered twice.
    struct FolderKeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& key) const
        {
            return std::hash<uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
        }
    };
    std::unordered_set<std::pair<uint64_t, uint64_t>, FolderKeyHash> m_seenFolders;
    std::vector<std::vector<PathId>> m_queue;
    int64_t m_queued = 0;
    int64_t m_active = 0;
    bool m_cancelled = false;
    bool m_finished = false;
    std::map<std::string, GateState> m_gated;
    std::atomic<bool> m_anyGated { false };
    std::vector<std::pair<PathId, int>> m_slow;
    size_t m_slowNext = 0;
    bool m_slowBusy = false;
    std::vector<std::string> m_skippedForPrivacy;
    // Folders kept open while subfolders of theirs wait in the queue: lent to
    // workers (users), closed when no subfolder waits and none is borrowed. The
    // walk's root stays open to the end; the others take their places from the
    // pool every walk of this process shares, at most m_openLimit in all.
    struct OpenFolder {
        int fd = -1;
        int users = 0;
        int64_t waiting = 0;
        bool pooled = false;
    };
    std::unordered_map<PathId, OpenFolder> m_openFolders;
    size_t m_openLimit = 0;
    void releaseOpenFolder(PathId id);
    void closeOpenFolders();
    // What a preview copies out of the walk under the lock, in lists kept between
    // previews (their pages are faulted in once): every path it takes, as a name below
    // an earlier entry or (parent NoPath) a whole path, with its node when it has one,
    // and the child lists it carries, as runs of entries.
    struct PreviewStage {
        struct Entry {
            PathId parent = NoPath;
            uint32_t nameOffset = 0;
            uint32_t nameLength = 0;
            bool hasNode = false;
            SpaceLensNode node;
        };
        std::vector<Entry> entries;
        std::string names;
        std::vector<std::pair<PathId, uint32_t>> lists;
        std::vector<PathId> members;
    };
    PreviewStage m_previewStage;
    int64_t m_previewCount = 0;
    std::atomic<size_t> m_lastPreviewNodes { 0 };
    size_t m_trimMark = 0; // the name tables' size when memory was last handed back
};

} // namespace tarnel
