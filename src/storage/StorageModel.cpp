#include "storage/StorageModelParts.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/CategoryScans.h"
#include "storage/ItemSets.h"
#include "storage/StorageSafety.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include <malloc.h>


namespace tarnel {

using namespace storage_model;

namespace storage_model {

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool atOrInside(const std::string& path, const std::string& folder)
{
    return isSameOrInside(normalizedPath(path), normalizedPath(folder));
}

bool atOrInsideAny(const std::string& path, const std::set<std::string>& folders)
{
    for (const auto& folder : folders)
        if (atOrInside(path, folder))
            return true;
    return false;
}

std::string homeFolder(const std::string& given)
{
    if (!given.empty())
        return given;
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "/";
}

std::string resolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

void pruneRemembered(std::map<std::string, RememberedLensScan>& remembered, const std::set<std::string>& removed,
    bool movedToTrash)
{
    for (auto it = remembered.begin(); it != remembered.end();) {
        if (atOrInsideAny(it->second.snapshot->root, removed)) {
            it = remembered.erase(it);
            continue;
        }
        if (std::any_of(removed.begin(), removed.end(),
                [&](const std::string& p) { return it->second.snapshot->node(p) != nullptr; }))
            it->second.removePaths(removed, movedToTrash);
        ++it;
    }
}

// "Inside" for the selection: below the folder, never the folder itself.
bool strictlyInside(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == '/';
}

} // namespace storage_model

std::vector<InstalledApplication> refreshApplicationsAfterRemoval(std::vector<InstalledApplication> apps,
    const std::set<std::string>& removed, const StorageModel::ItemMeasurer& measure)
{
    std::vector<InstalledApplication> refreshed;
    refreshed.reserve(apps.size());
    for (auto& app : apps) {
        // A removed application goes, and so does one that lay inside a removed folder.
        if (removed.count(app.url) || atOrInsideAny(app.url, removed))
            continue;
        std::vector<StorageItem> items;
        items.reserve(app.items.size());
        for (auto& item : app.items) {
            if (removed.count(item.url) || atOrInsideAny(item.url, removed))
                continue;
            const bool holdsRemoved = std::any_of(
                removed.begin(), removed.end(), [&](const std::string& path) { return atOrInside(path, item.url); });
            if (!holdsRemoved || !measure) {
                items.push_back(std::move(item));
                continue;
            }
            // A removed file lay inside this kept folder: its size changed.
            try {
                StorageItem fresh = measure(item.url, item.kind, item.allowedRoot, item.ownerAppPath);
                fresh.blockedReason = item.blockedReason;
                fresh.ownerBundleID = item.ownerBundleID;
                items.push_back(std::move(fresh));
            } catch (const std::exception&) {
                item.blockedReason = "Couldn't refresh these files after removal. Scan again.";
                items.push_back(std::move(item));
            }
        }
        app.items = std::move(items);
        refreshed.push_back(std::move(app));
    }
    return refreshed;
}

std::vector<StorageItem> leftoversAfterRemoval(const std::vector<InstalledApplication>& apps,
    const std::set<std::string>& removed, const StorageModel::ItemMeasurer& measure)
{
    std::vector<StorageItem> leftovers;
    if (!measure)
        return leftovers;
    auto gone = [&](const std::string& path) { return removed.count(path) || atOrInsideAny(path, removed); };
    // A folder another application still keeps is that one's, as a scan has it.
    std::vector<std::string> claimed;
    for (const auto& app : apps)
        if (!gone(app.url))
            for (const auto& item : app.items)
                claimed.push_back(item.url);
    std::set<std::string> listed;
    for (const auto& app : apps) {
        if (!removed.count(app.url))
            continue;
        for (const auto& item : app.items) {
            if (item.kind == StorageKind::application || item.url == app.url || gone(item.url)
                || std::count(app.companions.begin(), app.companions.end(), item.url) || listed.count(item.url))
                continue;
            const bool taken = std::any_of(claimed.begin(), claimed.end(),
                [&](const std::string& path) { return atOrInside(path, item.url) || atOrInside(item.url, path); });
            if (taken)
                continue;
            try {
                StorageItem fresh = measure(item.url, item.kind, item.allowedRoot, app.url);
                fresh.blockedReason = item.blockedReason;
                fresh.ownerBundleID = item.ownerBundleID ? item.ownerBundleID : app.bundleID;
                listed.insert(fresh.url);
                leftovers.push_back(std::move(fresh));
            } catch (const std::exception&) {
            }
        }
    }
    return leftovers;
}

std::vector<StorageItem> refreshTrashAfterRemoval(const std::vector<StorageItem>& cleanup,
    const std::set<std::string>& trashed, const StorageModel::ItemMeasurer& measure)
{
    std::vector<StorageItem> fresh;
    if (!measure)
        return fresh;
    for (const auto& item : cleanup) {
        if (!isTrashCleanupItem(item)
            || std::none_of(trashed.begin(), trashed.end(), [&](const std::string& path) { return atOrInside(path, item.url); }))
            continue;
        try {
            StorageItem measured = measure(item.url, item.kind, item.allowedRoot, item.ownerAppPath);
            measured.blockedReason = item.blockedReason;
            fresh.push_back(std::move(measured));
        } catch (const std::exception&) {
        }
    }
    return fresh;
}

StorageModel::StorageModel(Options options, Services services)
    : m_options(std::move(options))
    , m_services(std::move(services))
{
    const Services system = Services::system();
    auto fill = [](auto& field, const auto& fallback) {
        if (!field)
            field = fallback;
    };
    fill(m_services.trashItem, system.trashItem);
    fill(m_services.deleteItem, system.deleteItem);
    fill(m_services.adminRunner, system.adminRunner);
    fill(m_services.lensDevice, system.lensDevice);
    fill(m_services.diskSpaceReader, system.diskSpaceReader);
    fill(m_services.expectedItemCount, system.expectedItemCount);
    fill(m_services.lensScanner, system.lensScanner);
    fill(m_services.lensFolderScanner, system.lensFolderScanner);
    fill(m_services.applicationsScanner, system.applicationsScanner);
    fill(m_services.filesScanner, system.filesScanner);
    fill(m_services.cleanupScanner, system.cleanupScanner);
    fill(m_services.runningApplicationName, system.runningApplicationName);
    fill(m_services.checkRequest, system.checkRequest);
    fill(m_services.checkItem, system.checkItem);
    fill(m_services.trashCloudItem, system.trashCloudItem);
    fill(m_services.measureItem, system.measureItem);
    fill(m_services.toMain, system.toMain);
    fill(m_services.afterOnMain, system.afterOnMain);
    fill(m_services.runDetached, system.runDetached);
    fill(m_services.now, system.now);

    m_post = [alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain](std::function<void()> work) {
        toMain([alive, work = std::move(work)] {
            if (auto strong = alive.lock(); strong && *strong)
                work();
        });
    };
    m_options.home = homeFolder(m_options.home);
    m_fileRoot.unobserved() = userDownloadsFolder(m_options.home);

    if (UserDefaults* defaults = m_options.defaults) {
        // Each key falls back to empty on its own; one bad element never empties a list.
        if (auto pinned = defaults->stringArray(PinnedKey)) {
            std::set<std::string> canonical;
            for (const auto& path : *pinned)
                canonical.insert(resolvedPath(path));
            m_lensPinnedPaths.unobserved() = { canonical.begin(), canonical.end() };
        }
        if (auto ignoredPaths = defaults->stringArray(IgnoredKey))
            m_ignored.unobserved() = { ignoredPaths->begin(), ignoredPaths->end() };
        if (auto knownApps = defaults->object(KnownAppsKey))
            m_known = decodeKnownApps(*knownApps);
        if (auto history = defaults->object(HistoryKey))
            m_removalRecords.unobserved() = decodeRemovalRecords(*history, &m_undecodableRecords);
        if (auto counts = defaults->dictionary(ItemCountsKey)) {
            std::map<std::string, int64_t> read;
            bool valid = true;
            for (const auto& [key, value] : *counts) {
                if (!value.is_number_integer()) {
                    valid = false;
                    break;
                }
                read[key] = value.get<int64_t>();
            }
            if (valid)
                m_lensItemCounts = std::move(read);
        }
    }
}

StorageModel::~StorageModel()
{
    *m_alive = false;
    if (m_scanStop)
        m_scanStop->request_stop();
    for (auto& [id, stop] : m_backgroundStops)
        stop.request_stop();
    m_lensChangeMonitor.reset();
}

// ---- Plumbing ----

void StorageModel::detach(std::function<void()> work)
{
    m_services.runDetached(std::move(work));
}

void StorageModel::releaseFreedMemory()
{
    detach([] { ::malloc_trim(0); });
}


Date StorageModel::now() const
{
    return m_services.now();
}

// ---- Derived ----

bool StorageModel::isIdle() const
{
    return !m_scanning.get() && !m_scanFinishing.get() && !m_removalBusy.get();
}

const SharedLensSnapshot& StorageModel::shownLens() const
{
    return m_lensPreview.get() ? m_lensPreview.get() : m_lens.get();
}

std::optional<double> StorageModel::scanFraction() const
{
    const auto expected = m_scanExpected.get();
    if (!expected || *expected < 1)
        return std::nullopt;
    return std::min(double(m_visited.get()) / double(*expected), 0.99);
}

bool StorageModel::canRefreshLensSpace() const
{
    const auto& lens = m_lens.get();
    return lens && lens->diskUsage && lens->diskIdentity && !m_scanning.get() && !m_scanFinishing.get()
        && !m_removalBusy.get() && !m_lensSpaceRefreshing.get() && !m_lensSpaceRefreshFinishing.get();
}

// ---- Fields with change hooks ----

void StorageModel::setLens(std::optional<SpaceLensSnapshot> value)
{
    setLens(value ? std::make_shared<const SpaceLensSnapshot>(std::move(*value)) : SharedLensSnapshot());
}

void StorageModel::setLens(SharedLensSnapshot value)
{
    m_lens.set(std::move(value));
    const auto& lens = m_lens.get();
    const std::string id = lens ? lens->id : std::string();
    const std::string root = lens ? lens->root : std::string();
    if (id != m_monitoredLensID || root != m_monitoredLensRoot)
        restartLensChangeMonitor();
}

void StorageModel::setLensRoot(std::string value)
{
    const bool differs = value != m_lensRoot.get();
    m_lensRoot.set(std::move(value));
    if (differs)
        cancelSpaceRefresh();
}

void StorageModel::setLensShowingLocations(bool value)
{
    m_lensShowingLocations.set(value);
    if (value)
        cancelSpaceRefresh();
}

void StorageModel::setIgnored(std::set<std::string> value)
{
    m_ignored.set(std::move(value));
    saveIgnored();
    // Remembered scans were made with the old exclusions.
    m_rememberedLens.clear();
    syncRememberedDates();
    // A selected item that is ignored now, or holds an ignored path, leaves the selection.
    auto selected = m_lensSelected.get();
    std::erase_if(selected, [&](const std::string& p) {
        const auto it = m_lensCollectedItems.find(p);
        return it != m_lensCollectedItems.end() && touchesIgnored(it->second.url, true);
    });
    setLensSelectedAndItems(std::move(selected));
}

void StorageModel::saveIgnored()
{
    if (m_options.defaults) {
        const auto& paths = m_ignored.get();
        m_options.defaults->set(IgnoredKey, std::vector<std::string>(paths.begin(), paths.end()));
    }
}

void StorageModel::savePinned()
{
    if (m_options.defaults)
        m_options.defaults->set(PinnedKey, m_lensPinnedPaths.get());
}

// ---- Change monitor ----

void StorageModel::restartLensChangeMonitor()
{
    m_lensChangeMonitor.reset();
    m_lensMissing.set({});
    m_lensChangedFolders.set({});
    const auto& lens = m_lens.get();
    m_monitoredLensID = lens ? lens->id : std::string();
    m_monitoredLensRoot = lens ? lens->root : std::string();
    m_lensMonitorPending = false;
    if (!lens || lens->cloud || lens->root.empty())
        return;
    // Started once the chart is drawn, or at the latest this long after the scan is shown.
    constexpr double LatestStart = 1.0;
    m_lensMonitorPending = true;
    std::weak_ptr<bool> alive = m_alive;
    m_services.afterOnMain(LatestStart, [this, alive, lensID = lens->id] {
        auto strong = alive.lock();
        if (strong && *strong && m_monitoredLensID == lensID)
            startLensChangeMonitor();
    });
}

void StorageModel::noteLensChartDrawn()
{
    if (!m_lensMonitorPending && !m_lensItemCountsUnsaved)
        return;
    // After the frame that drew it has gone out.
    std::weak_ptr<bool> alive = m_alive;
    m_services.toMain([this, alive, lensID = m_monitoredLensID] {
        auto strong = alive.lock();
        if (!strong || !*strong)
            return;
        saveLensItemCounts();
        if (m_monitoredLensID == lensID)
            startLensChangeMonitor();
    });
}

void StorageModel::scheduleLensItemCountsSave()
{
    if (!m_options.defaults)
        return;
    // Written once the finished chart is drawn, or at the latest this long after the scan
    // is shown: the write is synced to the disk, and a busy disk held the chart up on this
    // thread by a quarter of a second while it did.
    constexpr double LatestSave = 1.0;
    m_lensItemCountsUnsaved = true;
    std::weak_ptr<bool> alive = m_alive;
    m_services.afterOnMain(LatestSave, [this, alive] {
        if (auto strong = alive.lock(); strong && *strong)
            saveLensItemCounts();
    });
}

void StorageModel::saveLensItemCounts()
{
    if (!std::exchange(m_lensItemCountsUnsaved, false) || !m_options.defaults)
        return;
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [key, value] : m_lensItemCounts)
        counts[key] = value;
    m_options.defaults->set(ItemCountsKey, counts);
}

void StorageModel::startLensChangeMonitor()
{
    const auto& lens = m_lens.get();
    if (!std::exchange(m_lensMonitorPending, false) || !lens)
        return;
    std::weak_ptr<bool> alive = m_alive;
    auto toMain = m_services.toMain;
    const std::string lensID = lens->id;
    auto handler = [this, alive, toMain, lensID](std::vector<LensChange> changes) {
        toMain([this, alive, lensID, changes = std::move(changes)] {
            auto strong = alive.lock();
            if (!strong || !*strong || m_monitoredLensID != lensID)
                return;
            applyLensChanges(changes);
        });
    };
    // What changed while the scan walked, and since, is looked for as the watches are placed.
    std::optional<LensChangeMonitor::Recheck> recheck;
    if (lens->walkStarted > 0) {
        recheck.emplace();
        recheck->since = lens->walkStarted;
        recheck->scannedEntries = [scan = std::weak_ptr<const SpaceLensSnapshot>(lens)](const std::string& folder) {
            std::vector<std::string> entries;
            const auto held = scan.lock();
            if (!held)
                return entries;
            const LensTree& tree = held->tree;
            const PathId id = tree.find(folder);
            if (const auto* children = id == NoPath ? nullptr : tree.children(id))
                for (PathId child : *children)
                    if (tree.hasNode(child))
                        entries.push_back(tree.childPath(id, folder, child));
            return entries;
        };
    }
    const size_t budget
        = m_services.monitorWatchBudget ? m_services.monitorWatchBudget : LensChangeMonitor::defaultWatchBudget();
    m_lensChangeMonitor
        = LensChangeMonitor::start(lens->root, m_services.monitorLatency, std::move(handler), budget, std::move(recheck));
}

void StorageModel::applyLensChanges(const std::vector<LensChange>& changes)
{
    const auto& lens = m_lens.get();
    if (!lens)
        return;
    auto missing = m_lensMissing.get();
    auto changed = m_lensChangedFolders.get();
    const std::string root = normalizedPath(lens->root);
    std::vector<std::string> own;
    for (const auto& folder : m_options.ownFolders)
        if (!folder.empty())
            own.push_back(normalizedPath(folder));
    for (const auto& change : changes) {
        const std::string path = normalizedPath(change.path);
        if (!isSameOrInside(path, root))
            continue;
        // This program's settings, history and logs change as it runs, most of all
        // right after a scan: telling the user their folders changed would mean nothing.
        // So does a folder it made after the scan to hold them (~/.local/state for its
        // state folder); one the scan saw is the user's, changed or deleted.
        const SpaceLensNode* node = lens->node(path);
        if (std::any_of(own.begin(), own.end(), [&](const std::string& folder) {
                return isSameOrInside(path, folder) || (change.stamp && !node && isSameOrInside(folder, path));
            }))
            continue;
        if (node) {
            if (!change.stamp) {
                missing.insert(path);
                continue;
            }
            missing.erase(path);
            const auto& stamp = *change.stamp;
            if (stamp.inode != node->stamp.inode) {
                changed.insert(parentPath(path));
            } else if (!node->isDirectory()) {
                const auto& old = node->stamp;
                if (stamp.device != old.device || stamp.size != old.size || stamp.modified != old.modified
                    || stamp.modifiedNanos != old.modifiedNanos || stamp.changed != old.changed
                    || stamp.changedNanos != old.changedNanos || stamp.mode != old.mode)
                    changed.insert(parentPath(path));
            }
        } else if (change.stamp && path != "/" && lens->node(parentPath(path))) {
            changed.insert(parentPath(path));
        }
    }
    m_lensMissing.set(std::move(missing));
    m_lensChangedFolders.set(std::move(changed));
}

void StorageModel::clearLensChanges(const std::string& folder)
{
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    auto keep = [&](std::set<std::string> set) {
        std::erase_if(set, [&](const std::string& p) { return p == folder || p.compare(0, prefix.size(), prefix) == 0; });
        return set;
    };
    m_lensMissing.set(keep(m_lensMissing.get()));
    m_lensChangedFolders.set(keep(m_lensChangedFolders.get()));
}

bool StorageModel::isLensPathMissing(const std::string& path) const
{
    const auto& missing = m_lensMissing.get();
    if (missing.empty())
        return false;
    std::string at = path;
    for (;;) {
        if (missing.count(at))
            return true;
        if (m_lens.get() && at == m_lens.get()->root)
            return false;
        if (at == "/" || at.find('/') == std::string::npos)
            return false;
        at = parentPath(at);
    }
}

// ---- Password prompts ----

void StorageModel::noteApplicationResigned()
{
    if (m_promptFocus)
        m_promptFocus->applicationResigned(now());
}

void StorageModel::noteWindowActivated(const std::optional<std::string>& windowClass,
    const std::optional<std::string>& ownClass)
{
    if (m_promptFocus)
        m_promptFocus->applicationActivated(windowClass, ownClass, now());
}

// ---- Entry points ----

void StorageModel::setWindowHooks(std::function<std::optional<std::string>(const std::string&)> chooseFolder,
    std::function<void()> raiseWindow, std::function<bool()> windowVisible)
{
    m_services.chooseFolder = std::move(chooseFolder);
    m_services.raiseWindow = std::move(raiseWindow);
    m_services.windowVisible = std::move(windowVisible);
}

void StorageModel::openFolders(const std::vector<std::string>& paths)
{
    m_section.set(DiskSection::spaceLens);
    // The first folder is shown when nothing else runs; every other one (and the first, while
    // a scan or a removal runs) is scanned in the background, to be shown from the list.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i == 0 && isIdle()) {
            m_handedScanPending = true;
            // The scan's view from the first frame on: not the list of locations until the
            // folder is resolved and its scan shows a first preview.
            setLensShowingLocations(false);
            // The caller has just found the folder on this thread (its stat answered), so
            // its real path is read here too: the scan starts now, while the window is
            // still being built, rather than once the event loop turns.
            openResolvedLens(resolvedPath(paths[i]), false);
        } else {
            startBackgroundLensScan(paths[i]);
        }
    }
}

void StorageModel::revealAppInFiles()
{
    // The user looks for the program itself, for instance to grant it access.
    if (m_services.revealInFiles && !m_options.adminScanExecutable.empty())
        m_services.revealInFiles({ m_options.adminScanExecutable });
}

void StorageModel::chooseFileRoot()
{
    if (!m_services.chooseFolder)
        return;
    if (auto chosen = m_services.chooseFolder(m_fileRoot.get()))
        m_fileRoot.set(*chosen);
}

void StorageModel::chooseLensFolder()
{
    if (!m_services.chooseFolder || !isIdle())
        return;
    if (auto chosen = m_services.chooseFolder(m_lensRoot.get()))
        openLens(*chosen, false);
}

void StorageModel::openPrivacySettings()
{
    m_removalMessage.set(
        std::string("Some folders can only be read as administrator. Use Scan as Administrator to measure them."));
}

// ---- Scans ----

} // namespace tarnel
