#include "storage/StorageModel.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/ItemSets.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace tarnel {

namespace {

constexpr const char* IgnoredKey = "storageIgnoredPaths";
constexpr const char* PinnedKey = "storagePinnedFolders";
constexpr const char* ItemCountsKey = "storageLensItemCounts";
constexpr const char* KnownAppsKey = "storageKnownApps";
constexpr const char* HistoryKey = "storageRemovalHistory";
constexpr size_t HistoryLimit = 200;
constexpr const char* CancelledText = "Scan cancelled. Previous results are unchanged.";
constexpr const char* StartingText = "Starting\u2026";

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

// Remembered scans after a removal: a root that went is forgotten, the others
// lose the removed nodes.
void pruneRemembered(std::map<std::string, RememberedLensScan>& remembered, const std::set<std::string>& removed,
    bool movedToTrash)
{
    for (auto it = remembered.begin(); it != remembered.end();) {
        if (atOrInsideAny(it->second.snapshot.root, removed)) {
            it = remembered.erase(it);
            continue;
        }
        if (std::any_of(removed.begin(), removed.end(),
                [&](const std::string& p) { return it->second.snapshot.node(p) != nullptr; }))
            it->second.removePaths(removed, movedToTrash);
        ++it;
    }
}

} // namespace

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

namespace {

template <typename T>
std::vector<T> without(const std::vector<T>& items, const std::function<bool(const T&)>& drop)
{
    std::vector<T> kept;
    kept.reserve(items.size());
    for (const auto& item : items)
        if (!drop(item))
            kept.push_back(item);
    return kept;
}

} // namespace

// What a scan's completion needs, noted at its start.
struct StorageModel::Completion {
    Uuid id;
    DiskSection section = DiskSection::activity;
    std::optional<RememberedLensScan> remembered;
    std::optional<std::pair<std::string, std::vector<std::string>>> folderBase; // lens id, folders
    std::set<std::string> ignored;
    std::optional<std::string> scannedRoot;
    uint64_t minimum = 0;
    bool includeProjects = false;
    std::stop_source stop;
    bool cancelled() const { return stop.stop_requested(); }
};

// One removal run, from the first check to the summary.
struct StorageModel::RemovalRun {
    StorageRemovalRequest request;
    bool permanently = false;
    std::set<std::string> excluded;
    std::vector<StorageItem> order;
    size_t next = 0;
    std::vector<StorageRemovalRecord> records;
    std::vector<std::string> failures;
    std::set<std::string> failedApplications;
    bool lensTouched = false;
    std::function<void()> done;
};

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
    m_fileRoot.unobserved() = m_options.home + "/Downloads";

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


Date StorageModel::now() const
{
    return m_services.now();
}

// ---- Derived ----

bool StorageModel::isIdle() const
{
    return !m_scanning.get() && !m_scanFinishing.get() && !m_removalBusy.get();
}

const std::optional<SpaceLensSnapshot>& StorageModel::shownLens() const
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
    if (!lens || lens->cloud || lens->root.empty())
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
    const size_t budget
        = m_services.monitorWatchBudget ? m_services.monitorWatchBudget : LensChangeMonitor::defaultWatchBudget();
    m_lensChangeMonitor = LensChangeMonitor::start(lens->root, m_services.monitorLatency, std::move(handler), budget);
}

void StorageModel::applyLensChanges(const std::vector<LensChange>& changes)
{
    const auto& lens = m_lens.get();
    if (!lens)
        return;
    auto missing = m_lensMissing.get();
    auto changed = m_lensChangedFolders.get();
    const std::string root = normalizedPath(lens->root);
    for (const auto& change : changes) {
        const std::string path = normalizedPath(change.path);
        if (!isSameOrInside(path, root))
            continue;
        const SpaceLensNode* node = lens->node(path);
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
    if (paths.empty())
        return;
    openLens(paths.front(), false);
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

void StorageModel::scanIfNeeded(DiskSection section)
{
    m_pendingAutomaticScan.reset();
    switch (section) {
    case DiskSection::activity: return;
    case DiskSection::applications:
        if (m_appScanDate.get())
            return;
        break;
    case DiskSection::files:
        if (m_fileScanDate.get())
            return;
        break;
    case DiskSection::cleanup:
        if (m_cleanupDate.get())
            return;
        break;
    case DiskSection::spaceLens:
        if (!m_lensShowingLocations.get())
            refreshLensSpaceIfStale(now());
        return;
    }
    if (m_scanning.get() == section)
        return;
    if (!isIdle()) {
        m_pendingAutomaticScan = section;
        return;
    }
    switch (section) {
    case DiskSection::applications: scanApplications(); break;
    case DiskSection::files: scanFiles(50'000'000); break;
    case DiskSection::cleanup: scanCleanup(); break;
    default: break;
    }
}

void StorageModel::scanApplications()
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::applications;
    completion->ignored = m_ignored.get();
    auto scanner = m_services.applicationsScanner;
    auto known = m_known;
    auto ignored = m_ignored.get();
    startScan(DiskSection::applications,
        [scanner, known, ignored](const Progress& progress, std::stop_token stop) {
            return scanner(known, ignored, progress, stop);
        },
        nullptr, completion);
}

void StorageModel::scanFiles(uint64_t minimum)
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::files;
    completion->ignored = m_ignored.get();
    completion->scannedRoot = m_fileRoot.get();
    completion->minimum = minimum;
    completion->includeProjects = m_includeProjects.get();
    auto scanner = m_services.filesScanner;
    startScan(DiskSection::files,
        [scanner, root = m_fileRoot.get(), minimum, projects = m_includeProjects.get(), ignored = m_ignored.get()](
            const Progress& progress, std::stop_token stop) {
            return scanner(root, minimum, projects, ignored, progress, stop);
        },
        nullptr, completion);
}

void StorageModel::scanCleanup()
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::cleanup;
    completion->ignored = m_ignored.get();
    auto scanner = m_services.cleanupScanner;
    startScan(DiskSection::cleanup,
        [scanner, ignored = m_ignored.get()](const Progress& progress, std::stop_token stop) {
            return scanner(ignored, progress, stop);
        },
        nullptr, completion);
}

void StorageModel::startLensScan()
{
    if (!isIdle())
        return;
    setLensShowingLocations(false);
    const std::string root = m_lensRoot.get();
    const bool hidden = m_lensShowHidden.get();
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    auto feed = std::make_shared<LensScanFeed>();
    auto scanner = m_services.lensScanner;
    auto lensDevice = m_services.lensDevice;
    auto expected = m_services.expectedItemCount;
    auto counts = m_lensItemCounts;
    std::weak_ptr<bool> alive = m_alive;
    startScan(DiskSection::spaceLens,
        [this, post = m_post, alive, root, hidden, ignored = completion->ignored, feed, scanner, lensDevice, expected, counts,
            completion](const Progress& progress, std::stop_token stop) {
            progress(0, "Reading " + root);
            // The device lookup reads the mount table: never on the main thread.
            const LensDevice device = lensDevice(root);
            post([this, device, id = completion->id] {
                if (m_scanID == id && m_scanning.get())
                    m_foregroundLensDevice = device;
            });
            feed->setExpectedCount(expected(root, counts));
            return scanner(root, hidden, ignored, progress, feed, stop);
        },
        feed, completion);
}

void StorageModel::startScan(DiskSection section,
    std::function<StorageScanResult(const Progress&, std::stop_token)> scan, std::shared_ptr<LensScanFeed> feed,
    std::shared_ptr<Completion> completion)
{
    cancelSpaceRefresh();
    m_scanID = Uuid::random();
    completion->id = m_scanID;
    m_scanStop = completion->stop;
    m_scanning.set(section);
    m_visited.set(0);
    m_scanningName.set(StartingText);
    m_scanWaitingForSystem.set(false);
    m_lensPreview.set(std::nullopt);
    m_scanExpected.set(std::nullopt);
    m_scanRemaining.set(std::nullopt);
    m_removalMessage.set(std::nullopt);
    if (m_promptFocus)
        m_promptFocus->stop();
    m_promptFocus.reset();
    if (m_services.raiseWindow)
        m_promptFocus = std::make_unique<PromptFocusKeeper>(
            PromptFocusKeeper::Window { m_services.windowVisible, m_services.raiseWindow });

    auto progress = std::make_shared<StorageScanProgress>();
    const std::stop_token stop = completion->stop.get_token();
    std::weak_ptr<bool> alive = m_alive;
    auto toMain = m_services.toMain;
    detach([this, post = m_post, alive, toMain, scan = std::move(scan), progress, stop, completion] {
        std::optional<StorageScanResult> result;
        std::string error;
        bool cancelled = stop.stop_requested();
        if (!cancelled) {
            try {
                result = scan([progress](int64_t count, const std::string& name) { progress->update(count, name); },
                    stop);
            } catch (const StorageCancelled&) {
                cancelled = true;
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (stop.stop_requested())
            cancelled = true;
        toMain([this, alive, completion, result = std::move(result), error, cancelled]() mutable {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            if (cancelled || completion->cancelled())
                failScan(completion, CancelledText, true);
            else if (result)
                finishScan(completion, std::move(*result));
            else
                failScan(completion, error, false);
        });
    });
    m_progressRunning = true;
    pollProgress(m_scanID, progress, std::move(feed), std::make_shared<ScanTimeEstimator>(),
        std::make_shared<int64_t>(0));
}

void StorageModel::pollProgress(Uuid id, std::shared_ptr<StorageScanProgress> progress,
    std::shared_ptr<LensScanFeed> feed, std::shared_ptr<ScanTimeEstimator> estimator,
    std::shared_ptr<int64_t> lastRevision)
{
    if (!m_progressRunning || m_scanID != id || !m_scanning.get())
        return;
    const auto value = progress->value();
    m_visited.set(value.count);
    m_scanningName.set(value.name);
    const bool reading = value.name.rfind("Reading ", 0) == 0;
    const Date current = now();
    m_scanWaitingForSystem.set(reading && current - value.updated >= std::chrono::seconds(5));
    if (feed) {
        feed->setFocusPath(m_lensPath.get());
        if (feed->revision() > *lastRevision) {
            if (auto latest = feed->latest()) {
                *lastRevision = feed->revision();
                if (!m_lensPreview.get() && (!m_lens.get() || m_lens.get()->root != latest->root))
                    resetLensView();
                m_lensPreview.set(*latest);
            }
        }
        m_scanExpected.set(feed->expectedCount());
        std::optional<double> remaining;
        if (reading || value.name == StartingText)
            remaining = estimator->estimate(value.count, feed->expectedCount(), secondsSince1970(current));
        m_scanRemaining.set(remaining);
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.afterOnMain(0.2, [this, alive, id, progress, feed, estimator, lastRevision] {
        if (auto strong = alive.lock(); strong && *strong)
            pollProgress(id, progress, feed, estimator, lastRevision);
    });
}

void StorageModel::cancelScan()
{
    if (!m_scanning.get())
        return;
    if (m_scanStop)
        m_scanStop->request_stop();
    m_pendingAutomaticScan.reset();
    clearScanFields(true);
    m_removalMessage.set(std::string(CancelledText));
}

// The fields a scan's end and its cancel reset alike.
void StorageModel::clearScanFields(bool finishing)
{
    m_progressRunning = false;
    m_lensPreview.set(std::nullopt);
    m_scanExpected.set(std::nullopt);
    m_scanRemaining.set(std::nullopt);
    if (m_promptFocus)
        m_promptFocus->stop();
    m_promptFocus.reset();
    m_scanning.set(std::nullopt);
    m_scanFinishing.set(finishing);
    m_scanWaitingForSystem.set(false);
}

void StorageModel::failScan(const std::shared_ptr<Completion>& completion, const std::string& message, bool)
{
    if (m_scanID != completion->id)
        return;
    if (!m_scanFinishing.get())
        m_removalMessage.set(message);
    windDown(completion->id);
}

void StorageModel::windDown(const Uuid& id)
{
    if (m_scanID != id)
        return;
    clearScanFields(false);
    m_scanStop.reset();
    m_foregroundLensDevice.reset();
    startQueuedBackgroundScans();
    if (m_pendingAutomaticScan)
        scanIfNeeded(*m_pendingAutomaticScan);
}

void StorageModel::finishScan(const std::shared_ptr<Completion>& completion, StorageScanResult result)
{
    if (m_scanID != completion->id)
        return;
    if (result.lensRestored && !(completion->remembered && completion->remembered->ignored == m_ignored.get())) {
        failScan(completion, "Exclusions changed while checking the remembered scan. Scan again.", false);
        return;
    }
    switch (completion->section) {
    case DiskSection::applications: {
        m_apps.set(result.apps);
        m_leftovers.set(result.leftovers);
        auto issues = result.issues;
        for (const auto& app : result.apps)
            issues.insert(issues.end(), app.issues.begin(), app.issues.end());
        for (const auto& app : result.apps)
            if (std::any_of(app.items.begin(), app.items.end(), [](const StorageItem& i) { return !i.complete; }))
                issues.push_back("Some files in " + app.name + " couldn't be read; these items can't be removed.");
        m_appIssues.set(std::move(issues));
        m_appScanDate.set(now());
        std::map<std::string, KnownStorageApp> known;
        for (const auto& app : m_known)
            known[app.path] = app;
        for (const auto& app : result.apps)
            if (!app.protectedReason && app.bundleID)
                known[app.url] = KnownStorageApp { app.url, *app.bundleID, app.name };
        m_known.clear();
        for (auto& [path, app] : known)
            m_known.push_back(std::move(app));
        if (m_options.defaults)
            m_options.defaults->set(KnownAppsKey, encodeKnownApps(m_known));
        break;
    }
    case DiskSection::cleanup: {
        m_cleanupItems.set(result.files);
        auto issues = result.issues;
        for (const auto& item : result.files)
            if (!item.complete)
                issues.push_back("Couldn't fully read " + item.url);
        m_cleanupIssues.set(std::move(issues));
        m_cleanupDate.set(now());
        break;
    }
    case DiskSection::spaceLens:
        applyLensResult(completion, std::move(result));
        return;
    default:
        m_files.set(result.files);
        m_fileIssues.set(result.issues);
        m_fileScanDate.set(now());
        m_scannedFileRoot.set(completion->scannedRoot);
        m_scannedMinimum.set(completion->minimum);
        m_scannedProjects.set(completion->includeProjects);
        break;
    }
    m_visited.set(result.visited);
    m_scanningName.set("Finished");
    windDown(completion->id);
}

void StorageModel::applyLensResult(const std::shared_ptr<Completion>& completion, StorageScanResult result)
{
    if (completion->folderBase) {
        const auto& [lensID, folders] = *completion->folderBase;
        const std::string named = folders.empty() ? std::string() : folders.front();
        const std::string changedText = StorageError::describe(StorageError::Kind::changed, named);
        std::vector<SpaceLensSnapshot> parts = result.lensParts;
        if (parts.empty() && result.lens)
            parts.push_back(*result.lens);
        if (!m_lens.get() || m_lens.get()->id != lensID || parts.empty()) {
            failScan(completion, changedText, false);
            return;
        }
        auto copy = std::make_shared<SpaceLensSnapshot>(*m_lens.get());
        auto toMain = m_services.toMain;
        std::weak_ptr<bool> alive = m_alive;
        detach([this, post = m_post, alive, toMain, copy, parts, completion, changedText, result = std::move(result)]() mutable {
            bool grafted = false;
            for (const auto& part : parts)
                grafted = copy->graft(part) || grafted;
            toMain([this, alive, copy, parts, completion, changedText, grafted, result = std::move(result)] {
                auto strong = alive.lock();
                if (!strong || !*strong || m_scanID != completion->id)
                    return;
                // A cancel during the graft drops it: the message already said "unchanged".
                if (completion->cancelled()) {
                    failScan(completion, CancelledText, true);
                    return;
                }
                const auto& [lensID, folders] = *completion->folderBase;
                if (!grafted || !m_lens.get() || m_lens.get()->id != lensID) {
                    failScan(completion, changedText, false);
                    return;
                }
                for (const auto& part : parts)
                    if (part.scannedAsAdministrator)
                        copy->scannedAsAdministrator = true;
                setLens(*copy);
                for (const auto& folder : folders) {
                    clearLensChanges(folder);
                    auto selected = m_lensSelected.get();
                    for (auto it = selected.begin(); it != selected.end();) {
                        if (it->size() > folder.size() + 1 && it->compare(0, folder.size() + 1, folder + "/") == 0) {
                            const auto item = m_lensCollectedItems.find(*it);
                            const SpaceLensNode* node = copy->node(*it);
                            const std::optional<StorageStamp> before
                                = item == m_lensCollectedItems.end() ? std::nullopt
                                                                     : std::optional<StorageStamp>(item->second.stamp);
                            const std::optional<StorageStamp> after
                                = node ? std::optional<StorageStamp>(node->stamp) : std::nullopt;
                            if (before != after) {
                                m_lensCollectedItems.erase(*it);
                                it = selected.erase(it);
                                continue;
                            }
                        }
                        ++it;
                    }
                    m_lensSelected.set(selected);
                }
                if (!result.issues.empty()) {
                    std::string joined;
                    for (const auto& issue : result.issues)
                        joined += (joined.empty() ? "" : "\n") + issue;
                    m_removalMessage.set(joined);
                }
                if (m_lensFocused.get() && !copy->node(*m_lensFocused.get()))
                    m_lensFocused.set(std::nullopt);
                if (m_lensPath.get() && !copy->node(*m_lensPath.get()))
                    m_lensPath.set(std::nullopt);
                pruneLensHistory();
                m_visited.set(result.visited);
                m_scanningName.set("Finished");
                windDown(completion->id);
            });
        });
        return;
    }

    // The folder to keep showing: the current one when the new scan has it.
    std::optional<std::string> retained;
    if (m_lensPath.get() && result.lens && result.lens->node(*m_lensPath.get()))
        retained = m_lensPath.get();
    if (!result.lensRestored && result.lens && !result.lens->cloud && result.visited >= 1) {
        const std::string root = result.lens->root;
        m_lensItemCounts[root] = result.visited;
        if (m_lensItemCounts.size() >= 65) {
            for (auto it = m_lensItemCounts.begin(); it != m_lensItemCounts.end(); ++it) {
                if (it->first != root) {
                    m_lensItemCounts.erase(it);
                    break;
                }
            }
        }
        if (m_options.defaults) {
            nlohmann::json counts = nlohmann::json::object();
            for (const auto& [key, value] : m_lensItemCounts)
                counts[key] = value;
            m_options.defaults->set(ItemCountsKey, counts);
        }
    }
    rememberShownLens();
    m_lensPreview.set(std::nullopt);
    setLens(result.lens);
    if (result.lens)
        m_rememberedLens.erase(result.lens->root);
    m_lensRestoredFromMemory.set(result.lensRestored);
    const auto& remembered = completion->remembered;
    if (result.lensRestored && remembered && result.lens && remembered->snapshot.id == result.lens->id) {
        m_lensPath.set(remembered->path);
        m_lensFocused.set(remembered->focused);
        m_lensCollectedItems = remembered->items;
        m_lensSelected.set(remembered->selected);
        m_lensTrayExpanded.set(remembered->trayExpanded);
        m_lensSizeBasis.set(remembered->basis);
        m_lensScanIgnored = remembered->ignored;
    } else {
        resetLensView();
        m_lensPath.set(retained);
        m_lensScanIgnored = completion->ignored;
    }
    applyRememberedLimit();
    m_visited.set(result.visited);
    m_scanningName.set("Finished");
    windDown(completion->id);
}

// ---- Remembered scans ----

// The shown lens scan with where the user was in it, as a remembered scan keeps it.
RememberedLensScan StorageModel::shownLensState(const SpaceLensSnapshot& lens) const
{
    RememberedLensScan scan;
    scan.snapshot = lens;
    scan.path = m_lensPath.get();
    scan.focused = m_lensFocused.get();
    scan.selected = m_lensSelected.get();
    scan.items = m_lensCollectedItems;
    scan.trayExpanded = m_lensTrayExpanded.get();
    scan.basis = m_lensSizeBasis.get();
    scan.ignored = m_lensScanIgnored;
    return scan;
}

void StorageModel::rememberShownLens()
{
    const auto& lens = m_lens.get();
    if (!lens || !lens->diskIdentity || m_lensScanIgnored != m_ignored.get())
        return;
    RememberedLensScan scan = shownLensState(*lens);
    scan.rememberedAt = now();
    m_rememberedLens[lens->root] = std::move(scan);
}

void StorageModel::applyRememberedLimit()
{
    for (;;) {
        int64_t nodes = 0;
        for (const auto& [root, scan] : m_rememberedLens)
            nodes += int64_t(scan.snapshot.tree.nodeCount());
        if (m_rememberedLens.size() <= 2 && nodes <= m_lensCacheNodeLimit)
            break;
        auto oldest = m_rememberedLens.begin();
        for (auto it = m_rememberedLens.begin(); it != m_rememberedLens.end(); ++it)
            if (it->second.rememberedAt < oldest->second.rememberedAt)
                oldest = it;
        m_rememberedLens.erase(oldest);
    }
    syncRememberedDates();
}

void StorageModel::syncRememberedDates()
{
    std::map<std::string, Date> dates;
    for (const auto& [root, scan] : m_rememberedLens)
        dates[root] = dateFromSecondsSince1970(scan.snapshot.date);
    if (const auto& lens = m_lens.get(); lens && lens->diskIdentity)
        dates[lens->root] = dateFromSecondsSince1970(lens->date);
    m_lensRememberedDates.set(std::move(dates));
}

void StorageModel::openLens(const std::string& path, bool volume)
{
    if (!isIdle())
        return;
    const std::string given = path;
    auto scanner = m_services.lensScanner;
    auto reader = m_services.diskSpaceReader;
    auto expected = m_services.expectedItemCount;
    std::weak_ptr<bool> alive = m_alive;
    // realpath may wait on a dead network mount: resolve on a worker.
    detach([this, post = m_post, alive, given, volume] {
        const std::string root = resolvedPath(given);
        post([this, root, volume] {
            if (!isIdle())
                return;
            setLensRoot(root);
            if (volume || root == "/")
                m_lensShowHidden.set(true);
            const bool hidden = m_lensShowHidden.get();
            std::optional<RememberedLensScan> reusable;
            const auto sameSets = [&](bool includesHidden, const std::set<std::string>& ignored) {
                return includesHidden == hidden && ignored == m_ignored.get();
            };
            if (m_lensRememberedDates.get().count(root)) {
                const auto& lens = m_lens.get();
                if (lens && lens->root == root) {
                    if (lens->diskIdentity && sameSets(lens->includesHidden, m_lensScanIgnored)) {
                        reusable = shownLensState(*lens);
                    }
                } else if (auto it = m_rememberedLens.find(root);
                           it != m_rememberedLens.end() && sameSets(it->second.snapshot.includesHidden, it->second.ignored)) {
                    reusable = it->second;
                }
            }
            if (!reusable || !reusable->snapshot.diskIdentity) {
                startLensScan();
                return;
            }
            setLensShowingLocations(false);
            auto completion = std::make_shared<Completion>();
            completion->section = DiskSection::spaceLens;
            completion->ignored = m_ignored.get();
            completion->remembered = reusable;
            auto feed = std::make_shared<LensScanFeed>();
            auto reader = m_services.diskSpaceReader;
            auto scanner = m_services.lensScanner;
            auto expected = m_services.expectedItemCount;
            auto counts = m_lensItemCounts;
            const auto identity = *reusable->snapshot.diskIdentity;
            startScan(DiskSection::spaceLens,
                [reader, scanner, expected, counts, feed, root, hidden, ignored = completion->ignored, identity,
                    snapshot = reusable->snapshot](const Progress& progress, std::stop_token stop) mutable {
                    progress(0, "Reading disk identity for remembered scan: " + root);
                    const LensDiskObservation observation = reader(root);
                    if (stop.stop_requested())
                        throw StorageCancelled();
                    if (observation.identity == identity) {
                        snapshot.applyDiskObservation(observation);
                        StorageScanResult result;
                        result.lens = std::move(snapshot);
                        result.lensRestored = true;
                        return result;
                    }
                    progress(0, "Disk changed. Reading " + root);
                    feed->setExpectedCount(expected(root, counts));
                    return scanner(root, hidden, ignored, progress, feed, stop);
                },
                feed, completion);
        });
    });
}

void StorageModel::rescanLensRoot()
{
    if (!isIdle())
        return;
    // A cloud lens has no folder on disk: its account is listed again.
    if (m_lens.get() && m_lens.get()->cloud) {
        if (m_cloudRescan)
            m_cloudRescan(m_lens.get()->cloud->service, m_lens.get()->cloud->accountID);
        return;
    }
    if (m_lens.get())
        m_lensRoot.set(m_lens.get()->root);
    startLensScan();
}

void StorageModel::setCloudHooks(std::function<void(const CloudRemoteRef&)> trashItem,
    std::function<void(const std::string&, const std::string&)> rescan)
{
    m_services.trashCloudItem = trashItem ? std::move(trashItem) : Services::system().trashCloudItem;
    m_cloudRescan = std::move(rescan);
}

void StorageModel::startWorkerLensScan(std::function<StorageScanResult(const Progress&, std::stop_token)> worker)
{
    if (!isIdle())
        return;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    startScan(DiskSection::spaceLens, std::move(worker), nullptr, completion);
}

void StorageModel::rescanLensFolders(const std::vector<std::string>& folders)
{
    if (!isIdle() || !m_lens.get() || folders.empty())
        return;
    if (m_lens.get()->cloud) {
        rescanLensRoot();
        return;
    }
    if (std::find(folders.begin(), folders.end(), m_lens.get()->root) != folders.end()) {
        rescanLensRoot();
        return;
    }
    const std::string root = m_lens.get()->root;
    const bool hidden = m_lens.get()->includesHidden;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    completion->folderBase = std::make_pair(m_lens.get()->id, folders);
    auto scanner = m_services.lensFolderScanner;
    startScan(DiskSection::spaceLens,
        [scanner, root, folders, hidden, ignored = completion->ignored](const Progress& progress, std::stop_token stop) {
            StorageScanResult combined;
            for (const auto& folder : folders) {
                auto part = scanner(root, folder, hidden, ignored, progress, stop);
                if (part.lens)
                    combined.lensParts.push_back(std::move(*part.lens));
                combined.lensParts.insert(combined.lensParts.end(), part.lensParts.begin(), part.lensParts.end());
                combined.issues.insert(combined.issues.end(), part.issues.begin(), part.issues.end());
                combined.visited += part.visited;
            }
            return combined;
        },
        nullptr, completion);
}

void StorageModel::scanLensAsAdministrator()
{
    if (!isIdle())
        return;
    const std::string root = m_lensRoot.get();
    const bool hidden = m_lensShowHidden.get();
    setLensShowingLocations(false);
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    auto runner = m_services.adminRunner;
    auto raise = m_services.raiseWindow;
    const std::string executable = m_options.adminScanExecutable;
    const std::string runtimeRoot = m_options.runtimeRoot;
    auto toMain = m_services.toMain;
    startScan(DiskSection::spaceLens,
        [runner, raise, toMain, executable, runtimeRoot, root, hidden, ignored = completion->ignored](
            const Progress& progress, std::stop_token) {
            progress(0, "Waiting for administrator approval\u2026");
            AdminLensScan::Request request;
            request.roots = { root };
            request.hidden = hidden;
            request.ignored = { ignored.begin(), ignored.end() };
            struct Raise {
                std::function<void()> raise;
                std::function<void(std::function<void()>)> toMain;
                // The polkit agent's prompt took the focus: bring the window back.
                ~Raise()
                {
                    if (raise)
                        toMain(raise);
                }
            } raiseAfter { raise, toMain };
            AdminLensScan::Output output;
            try {
                output = AdminLensScan::runAsAdministrator(request, executable, runtimeRoot, runner,
                    "Tarnel needs your password to measure " + root + " as administrator.");
            } catch (const StorageError& error) {
                if (std::string(error.what()) == "The administrator scan was cancelled.")
                    throw StorageCancelled();
                throw;
            }
            StorageScanResult result;
            result.visited = output.visited;
            result.issues = output.issues;
            if (!output.snapshots.empty())
                result.lens = std::move(output.snapshots.front());
            return result;
        },
        nullptr, completion);
}

// ---- Disk-space refresh ----

void StorageModel::refreshLensSpaceIfStale(Date current)
{
    const auto& lens = m_lens.get();
    if (!lens || m_lensShowingLocations.get())
        return;
    if (lens->diskUsageNeedsRefresh) {
        refreshLensSpace();
        return;
    }
    const double last = lens->diskCheckedAt ? *lens->diskCheckedAt : lens->date;
    if (secondsSince1970(current) - last >= 30.0)
        refreshLensSpace();
}

void StorageModel::refreshLensSpace()
{
    if (!canRefreshLensSpace())
        return;
    if (m_spaceWorkerID) {
        m_spaceRefreshPending = true;
        return;
    }
    const Uuid id = Uuid::random();
    m_spaceWorkerID = id;
    m_spaceRequestID = id;
    m_lensSpaceRefreshing.set(true);
    m_lensSpaceRefreshError.set(std::nullopt);
    const auto& lens = *m_lens.get();
    const std::string lensID = lens.id;
    const int64_t revision = lens.treeRevision;
    const std::string root = lens.root;
    const auto identity = *lens.diskIdentity;
    auto reader = m_services.diskSpaceReader;
    detach([this, post = m_post, id, lensID, revision, root, identity, reader] {
        std::optional<LensDiskObservation> observation;
        std::string error;
        try {
            observation = reader(root);
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, id, lensID, revision, root, identity, observation, error] {
            if (m_spaceWorkerID != id)
                return;
            m_spaceWorkerID.reset();
            const bool wanted = m_spaceRequestID == id;
            m_lensSpaceRefreshFinishing.set(false);
            m_lensSpaceRefreshing.set(false);
            if (wanted) {
                m_spaceRequestID.reset();
                const auto& lens = m_lens.get();
                if (!observation) {
                    m_lensSpaceRefreshError.set(error);
                } else if (lens && lens->id == lensID && lens->treeRevision == revision && lens->root == root) {
                    if (observation->identity == identity) {
                        auto updated = *lens;
                        updated.applyDiskObservation(*observation);
                        setLens(std::move(updated));
                    } else {
                        m_lensSpaceRefreshError.set(std::string("The disk changed. Scan again for current totals."));
                    }
                }
            }
            if (m_spaceRefreshPending) {
                m_spaceRefreshPending = false;
                refreshLensSpace();
            }
        });
    });
}

void StorageModel::cancelSpaceRefresh()
{
    m_spaceRefreshPending = false;
    if (!m_spaceWorkerID)
        return;
    m_spaceRequestID.reset();
    m_lensSpaceRefreshing.set(false);
    m_lensSpaceRefreshFinishing.set(true);
}

// ---- Background scans ----

void StorageModel::startBackgroundLensScan(const std::string& root)
{
    for (const auto& scan : m_lensBackgroundScans.get())
        if (scan.root == root && scan.state != LensBackgroundScan::State::failed)
            return;
    LensBackgroundScan scan;
    scan.id = Uuid::random().text();
    scan.root = root;
    scan.hidden = true;
    scan.ignored = m_ignored.get();
    scan.state = LensBackgroundScan::State::queued;
    auto scans = m_lensBackgroundScans.get();
    scans.push_back(scan);
    m_lensBackgroundScans.set(std::move(scans));
    // The device is read off the main thread; the queue starts once it is known.
    auto lensDevice = m_services.lensDevice;
    detach([this, post = m_post, id = scan.id, root, lensDevice] {
        const LensDevice device = lensDevice(root);
        post([this, id, device] {
            auto scans = m_lensBackgroundScans.get();
            for (auto& s : scans)
                if (s.id == id)
                    s.device = device;
            m_lensBackgroundScans.set(std::move(scans));
            startQueuedBackgroundScans();
        });
    });
}

void StorageModel::startQueuedBackgroundScans()
{
    auto scans = m_lensBackgroundScans.get();
    bool changed = false;
    for (auto& scan : scans) {
        if (scan.state != LensBackgroundScan::State::queued || scan.device.id.empty())
            continue;
        // One scan per disk; a spinning disk also waits for the foreground scan.
        const bool deviceBusy = std::any_of(scans.begin(), scans.end(), [&](const LensBackgroundScan& other) {
            return other.id != scan.id && other.state == LensBackgroundScan::State::scanning
                && other.device.id == scan.device.id;
        });
        const bool foregroundOnDevice = m_foregroundLensDevice && m_foregroundLensDevice->id == scan.device.id;
        if (deviceBusy || (foregroundOnDevice && scan.device.rotational))
            continue;
        scan.state = LensBackgroundScan::State::scanning;
        scan.visited = 0;
        scan.name = StartingText;
        changed = true;
        auto progress = std::make_shared<StorageScanProgress>();
        m_backgroundProgress[scan.id] = progress;
        std::stop_source stop;
        m_backgroundStops[scan.id] = stop;
        auto scanner = m_services.lensScanner;
        detach([this, post = m_post, id = scan.id, root = scan.root, hidden = scan.hidden, ignored = scan.ignored, scanner, progress,
                   token = stop.get_token()] {
            std::optional<SpaceLensSnapshot> snapshot;
            std::string error;
            try {
                auto result = scanner(root, hidden, ignored,
                    [progress](int64_t count, const std::string& name) { progress->update(count, name); }, nullptr,
                    token);
                snapshot = std::move(result.lens);
                if (!snapshot)
                    error = "The scan found nothing to show.";
            } catch (const StorageCancelled&) {
                return;
            } catch (const std::exception& e) {
                error = e.what();
            }
            post([this, id, snapshot = std::move(snapshot), error]() mutable {
                m_backgroundProgress.erase(id);
                m_backgroundStops.erase(id);
                auto scans = m_lensBackgroundScans.get();
                for (auto& s : scans) {
                    if (s.id != id)
                        continue;
                    if (snapshot) {
                        s.state = LensBackgroundScan::State::ready;
                        s.snapshot = std::move(snapshot);
                    } else {
                        s.state = LensBackgroundScan::State::failed;
                        s.message = error;
                    }
                }
                m_lensBackgroundScans.set(std::move(scans));
                startQueuedBackgroundScans();
            });
        });
    }
    if (changed) {
        m_lensBackgroundScans.set(std::move(scans));
        if (!m_backgroundPolling) {
            m_backgroundPolling = true;
            pollBackgroundScans();
        }
    }
}

void StorageModel::pollBackgroundScans()
{
    if (m_backgroundProgress.empty()) {
        m_backgroundPolling = false;
        return;
    }
    auto scans = m_lensBackgroundScans.get();
    bool changed = false;
    for (auto& scan : scans) {
        const auto progress = m_backgroundProgress.find(scan.id);
        if (progress == m_backgroundProgress.end() || scan.state != LensBackgroundScan::State::scanning)
            continue;
        const auto value = progress->second->value();
        if (value.count != scan.visited || value.name != scan.name) {
            scan.visited = value.count;
            scan.name = value.name;
            changed = true;
        }
    }
    if (changed)
        m_lensBackgroundScans.set(std::move(scans));
    std::weak_ptr<bool> alive = m_alive;
    m_services.afterOnMain(0.5, [this, alive] {
        if (auto strong = alive.lock(); strong && *strong)
            pollBackgroundScans();
    });
}

void StorageModel::adoptBackgroundScan(const std::string& id)
{
    if (!isIdle())
        return;
    auto scans = m_lensBackgroundScans.get();
    const auto it = std::find_if(scans.begin(), scans.end(), [&](const LensBackgroundScan& s) { return s.id == id; });
    if (it == scans.end() || it->state != LensBackgroundScan::State::ready || !it->snapshot)
        return;
    if (it->ignored != m_ignored.get()) {
        // Scanned with other exclusions: scan again instead of showing stale totals.
        const std::string root = it->root;
        scans.erase(it);
        m_lensBackgroundScans.set(std::move(scans));
        openLens(root, false);
        return;
    }
    rememberShownLens();
    m_lensRoot.set(it->root);
    m_lensShowHidden.set(it->hidden);
    setLensShowingLocations(false);
    m_lensScanIgnored = it->ignored;
    m_lensRestoredFromMemory.set(false);
    if (it->snapshot->root == it->root && !it->snapshot->cloud && it->snapshot->diskIdentity)
        m_rememberedLens.erase(it->root);
    SpaceLensSnapshot snapshot = std::move(*it->snapshot);
    scans.erase(it);
    m_lensBackgroundScans.set(std::move(scans));
    resetLensView();
    setLens(std::move(snapshot));
    applyRememberedLimit();
}

void StorageModel::dismissBackgroundScan(const std::string& id)
{
    if (auto stop = m_backgroundStops.find(id); stop != m_backgroundStops.end())
        stop->second.request_stop();
    m_backgroundStops.erase(id);
    m_backgroundProgress.erase(id);
    auto scans = m_lensBackgroundScans.get();
    std::erase_if(scans, [&](const LensBackgroundScan& s) { return s.id == id; });
    m_lensBackgroundScans.set(std::move(scans));
    startQueuedBackgroundScans();
}

// ---- Ignored paths and pins ----

void StorageModel::ignorePath(const std::string& path)
{
    auto ignoredPaths = m_ignored.get();
    ignoredPaths.insert(normalizedPath(path));
    setIgnored(std::move(ignoredPaths));
}

void StorageModel::unignorePath(const std::string& path)
{
    auto ignoredPaths = m_ignored.get();
    if (ignoredPaths.erase(normalizedPath(path)) == 0 && ignoredPaths.erase(path) == 0)
        return;
    setIgnored(std::move(ignoredPaths));
}

void StorageModel::togglePinnedFolder(const std::string& path)
{
    // Pinned under the real folder, so a link and its target are one pin. The
    // links are resolved on a worker: a dead network mount must not freeze the window.
    detach([post = m_post, this, path] {
        std::string folder = resolvedPath(path);
        post([this, folder = std::move(folder)] { toggleResolvedPin(folder); });
    });
}

void StorageModel::toggleResolvedPin(const std::string& folder)
{
    auto pinned = m_lensPinnedPaths.get();
    if (std::find(pinned.begin(), pinned.end(), folder) == pinned.end()) {
        pinned.push_back(folder);
        std::sort(pinned.begin(), pinned.end());
    } else {
        std::erase(pinned, folder);
    }
    m_lensPinnedPaths.set(std::move(pinned));
    savePinned();
}

bool StorageModel::touchesIgnored(const std::string& path, bool isFolder) const
{
    const std::string a = normalizedPath(path);
    const std::string inside = a == "/" ? a : a + "/";
    for (const auto& entry : m_ignored.get()) {
        const std::string b = normalizedPath(entry);
        if (isSameOrInside(a, b))
            return true;
        // An ignored path inside this folder makes the folder as a whole ignored.
        if (isFolder && b.starts_with(inside))
            return true;
    }
    return false;
}

bool StorageModel::isIgnored(const std::string& path) const
{
    return touchesIgnored(path, false);
}

// ---- Selection and navigation ----

void StorageModel::setLensSelectedAndItems(std::set<std::string> selected)
{
    for (auto it = m_lensCollectedItems.begin(); it != m_lensCollectedItems.end();)
        it = selected.count(it->first) ? std::next(it) : m_lensCollectedItems.erase(it);
    m_lensSelected.set(std::move(selected));
}

namespace {

// "Inside" for the selection: below the folder, never the folder itself.
bool strictlyInside(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == '/';
}

} // namespace

std::optional<std::string> StorageModel::selectedAncestor(const std::string& path) const
{
    for (const auto& selected : m_lensSelected.get())
        if (strictlyInside(path, selected))
            return selected;
    return std::nullopt;
}

bool StorageModel::selectLensPath(const std::vector<std::string>& paths)
{
    if (m_scanning.get() || m_removalBusy.get() || !m_lens.get())
        return false;
    const SpaceLensSnapshot& lens = *m_lens.get();
    // Shortest first, so a folder is handled before anything inside it.
    std::vector<std::string> order(paths.begin(), paths.end());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::stable_sort(order.begin(), order.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    bool covered = false;
    for (const auto& path : order) {
        const SpaceLensNode* node = lens.node(path);
        if (!node || lens.selectionBlockedReason(path, m_options.home))
            continue;
        if (touchesIgnored(path, node->isDirectory()))
            continue;
        if (m_lensSelected.get().count(path) || selectedAncestor(path)) {
            covered = true;
            continue;
        }
        auto item = lens.storageItem(path, m_options.home);
        if (!item)
            continue;
        // A folder takes the place of what was selected inside it.
        auto selected = m_lensSelected.get();
        std::erase_if(selected, [&](const std::string& p) { return strictlyInside(p, path); });
        selected.insert(path);
        m_lensCollectedItems[path] = std::move(*item);
        setLensSelectedAndItems(std::move(selected));
        covered = true;
    }
    return covered;
}

void StorageModel::deselectLensPath(const std::string& path)
{
    auto selected = m_lensSelected.get();
    selected.erase(path);
    m_lensCollectedItems.erase(path);
    if (!m_lensSelected.set(std::move(selected)))
        m_lensSelected.changed().emit();
}

void StorageModel::clearLensSelection()
{
    m_lensCollectedItems.clear();
    if (!m_lensSelected.set({}))
        m_lensSelected.changed().emit();
}

std::vector<StorageItem> StorageModel::lensSelectionItems() const
{
    std::vector<StorageItem> items;
    const auto& lens = m_lens.get();
    if (!lens)
        return items;
    for (const auto& path : m_lensSelected.get()) {
        const auto it = m_lensCollectedItems.find(path);
        if (it == m_lensCollectedItems.end() || !lens->node(it->second.url))
            continue;
        if (touchesIgnored(it->second.url, it->second.stamp.isDirectory()))
            continue;
        items.push_back(it->second);
    }
    std::sort(items.begin(), items.end(), [](const StorageItem& a, const StorageItem& b) {
        return localizedStandardCompare(a.url, b.url) < 0;
    });
    return items;
}

std::string StorageModel::currentLensFolder(const SpaceLensSnapshot& shown) const
{
    return m_lensPath.get().value_or(shown.root);
}

void StorageModel::openLensFolder(const std::string& path)
{
    const auto& shown = shownLens();
    if (!shown || path == currentLensFolder(*shown))
        return;
    // Only a real folder opens: not a file, a package or an online-only folder.
    const SpaceLensNode* node = shown->node(path);
    if (!node || !node->isDirectory() || node->has(SpaceLensNode::Package)
        || node->has(SpaceLensNode::InspectionOnly))
        return;
    auto back = m_lensBackStack.get();
    back.push_back(currentLensFolder(*shown));
    m_lensBackStack.set(std::move(back));
    m_lensForwardStack.set({});
    m_lensPath.set(path == shown->root ? std::nullopt : std::optional<std::string>(path));
}

void StorageModel::lensGoBack()
{
    stepLensHistory(m_lensBackStack, m_lensForwardStack);
}

void StorageModel::lensGoForward()
{
    stepLensHistory(m_lensForwardStack, m_lensBackStack);
}

// Moves to the last usable folder of one stack, keeping the shown one on the
// other; entries the shown scan no longer holds, or that name the shown folder,
// are dropped on the way. Both stacks tell their observers of every step.
void StorageModel::stepLensHistory(Observed<std::vector<std::string>>& from, Observed<std::vector<std::string>>& to)
{
    const auto& shown = shownLens();
    if (!shown)
        return;
    const std::string current = currentLensFolder(*shown);
    auto source = from.get();
    auto other = to.get();
    std::optional<std::string> target;
    while (!source.empty()) {
        std::string entry = std::move(source.back());
        source.pop_back();
        if (shown->node(entry) && entry != current) {
            target = std::move(entry);
            break;
        }
    }
    if (target) {
        other.push_back(current);
        m_lensPath.set(*target == shown->root ? std::nullopt : target);
    }
    if (!from.set(std::move(source)))
        from.changed().emit();
    if (!to.set(std::move(other)))
        to.changed().emit();
}

void StorageModel::resetLensView()
{
    m_lensPath.set(std::nullopt);
    m_lensFocused.set(std::nullopt);
    clearLensSelection();
    m_lensTrayExpanded.set(false);
    m_lensBackStack.set({});
    m_lensForwardStack.set({});
}

void StorageModel::pruneLensHistory()
{
    const auto& lens = m_lens.get();
    auto keep = [&](std::vector<std::string> stack) {
        std::erase_if(stack, [&](const std::string& p) { return !lens || !lens->node(p); });
        return stack;
    };
    m_lensBackStack.set(keep(m_lensBackStack.get()));
    m_lensForwardStack.set(keep(m_lensForwardStack.get()));
}

// ---- Removal ----

void StorageModel::requestRemoval(const std::vector<StorageItem>& items, const std::string& title,
    const std::set<std::string>& applicationPaths)
{
    if (m_scanning.get() || m_removalBusy.get())
        return;
    auto outermost = outermostStorageItems(items);
    if (outermost.empty())
        return;
    StorageRemovalRequest request;
    request.title = title;
    request.applicationPaths = applicationPaths;
    for (const auto& item : outermost)
        if (item.ownerAppPath)
            request.applicationPaths.insert(*item.ownerAppPath);
    request.items = std::move(outermost);
    m_removalRequest.set(std::move(request));
}

void StorageModel::remove(const StorageRemovalRequest& request, bool acknowledgedCloud, bool permanently,
    std::function<void()> done)
{
    auto finish = [&] {
        if (done)
            done();
    };
    if (m_removalBusy.get() || m_scanning.get())
        return finish();
    const auto synced = request.syncedItems();
    if (!acknowledgedCloud && !synced.empty()) {
        const std::string services = joinedServiceNames(request.syncServices());
        const bool one = synced.size() == 1;
        m_removalMessage.set("Nothing was moved. " + (one ? std::string("One item syncs") : std::to_string(synced.size()) + " items sync")
            + " with " + services + ", so removing " + (one ? "it deletes it" : "them deletes them")
            + " on all your devices. Confirm the cloud warning to continue.");
        return finish();
    }
    cancelSpaceRefresh();
    m_removalBusy.set(true);
    m_removalMessage.set(std::nullopt);
    auto run = std::make_shared<RemovalRun>();
    run->request = request;
    run->permanently = permanently;
    run->excluded = m_ignored.get();
    run->done = std::move(done);
    // Related files before the application bundles they belong to.
    run->order = request.items;
    std::stable_partition(run->order.begin(), run->order.end(),
        [](const StorageItem& item) { return item.kind != StorageKind::application; });

    auto running = m_services.runningApplicationName;
    auto check = m_services.checkRequest;
    detach([this, post = m_post, run, running, check] {
        std::optional<std::string> failure;
        try {
            if (auto name = running(run->request.applicationPaths))
                failure = StorageError::describe(StorageError::Kind::running, *name);
            else
                check(run->request, run->excluded);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, run, failure] {
            if (failure) {
                run->failures.push_back(*failure);
                run->next = run->order.size();
                endRemoval(run);
                return;
            }
            removeNext(run);
        });
    });
}

void StorageModel::removeNext(std::shared_ptr<RemovalRun> run)
{
    if (run->next >= run->order.size()) {
        endRemoval(run);
        return;
    }
    const StorageItem item = run->order[run->next++];
    if (item.kind == StorageKind::application && run->failedApplications.count(item.url)) {
        run->failures.push_back(
            "Kept " + lastComponent(item.url) + " because one of its related files couldn't be moved.");
        removeNext(run);
        return;
    }
    auto services = m_services;
    detach([this, post = m_post, run, item, services] {
        std::optional<StorageRemovalRecord> record;
        std::string failure;
        try {
            if (auto name = services.runningApplicationName(run->request.applicationPaths))
                throw StorageError(StorageError::Kind::running, *name);
            StorageRemovalRecord made;
            if (item.cloudRemote) {
                services.trashCloudItem(*item.cloudRemote);
            } else {
                services.checkItem(item);
                if (run->permanently)
                    services.deleteItem(item.url);
                else
                    made.trashPath = services.trashItem(item.url);
            }
            made.id = Uuid::random();
            made.date = services.now();
            made.originalPath = item.url;
            made.bytes = item.bytes;
            record = std::move(made);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, run, item, record = std::move(record), failure] {
            if (record) {
                run->records.push_back(*record);
                addRemovalRecord(*record);
            } else {
                run->failures.push_back(failure);
                if (item.ownerAppPath)
                    run->failedApplications.insert(*item.ownerAppPath);
            }
            removeNext(run);
        });
    });
}

void StorageModel::addRemovalRecord(StorageRemovalRecord record)
{
    auto records = m_removalRecords.get();
    records.insert(records.begin(), std::move(record));
    if (records.size() > HistoryLimit)
        records.resize(HistoryLimit);
    m_removalRecords.set(std::move(records));
    if (m_options.defaults) {
        auto stored = encodeRemovalRecords(m_removalRecords.get());
        // Entries this version could not read are kept for a version that can.
        for (const auto& kept : m_undecodableRecords)
            stored.push_back(kept);
        m_options.defaults->set(HistoryKey, stored);
    }
}

void StorageModel::endRemoval(std::shared_ptr<RemovalRun> run)
{
    applyRemoval(run, [this, run] {
        m_removalMessage.set(removalSummary(run->request, run->records, run->failures, run->permanently));
        finishRemoval(run->lensTouched);
        if (run->done)
            run->done();
    });
}

std::string StorageModel::removalSummary(const StorageRemovalRequest& request,
    const std::vector<StorageRemovalRecord>& records, const std::vector<std::string>& failures, bool permanently)
{
    std::string headline;
    if (records.empty()) {
        headline = "Nothing was moved.";
    } else {
        // Each destination is counted and named on its own.
        std::map<std::string, size_t> cloud; // service → removed items
        size_t local = 0;
        std::map<std::string, const StorageItem*> byPath;
        for (const auto& item : request.items)
            byPath[item.url] = &item;
        for (const auto& record : records) {
            const auto it = byPath.find(record.originalPath);
            if (it != byPath.end() && it->second->cloudRemote)
                ++cloud[it->second->cloudRemote->service];
            else
                ++local;
        }
        auto count = [](size_t n) { return n == 1 ? std::string("1 item") : std::to_string(n) + " items"; };
        std::vector<std::string> parts;
        if (local > 0) {
            if (permanently)
                parts.push_back(count(local)
                    + " deleted permanently. Its space is free now, unless a file system snapshot still holds it.");
            else
                parts.push_back(count(local) + " moved to Trash. Space is reclaimed when Trash is emptied.");
        }
        for (const auto& [service, n] : cloud)
            parts.push_back(
                count(n) + " moved to " + cloudServiceName(service) + "'s trash, where it can be restored for a while.");
        for (const auto& part : parts)
            headline += (headline.empty() ? "" : " ") + part;
    }
    for (const auto& failure : failures)
        headline += "\n" + failure;
    return headline;
}

void StorageModel::applyRemoval(const std::shared_ptr<RemovalRun>& run, std::function<void()> next)
{
    std::set<std::string> removed;
    for (const auto& record : run->records)
        removed.insert(record.originalPath);
    m_files.set(without<StorageItem>(m_files.get(), [&](const StorageItem& i) { return removed.count(i.url) > 0; }));
    m_cleanupItems.set(
        without<StorageItem>(m_cleanupItems.get(), [&](const StorageItem& i) { return atOrInsideAny(i.url, removed); }));
    m_leftovers.set(
        without<StorageItem>(m_leftovers.get(), [&](const StorageItem& i) { return removed.count(i.url) > 0; }));

    auto finishApps = [this, removed, next = std::move(next)] {
        auto apps = m_apps.get();
        detach([this, post = m_post, apps = std::move(apps), removed, next, measure = m_services.measureItem]() mutable {
            auto refreshed = refreshApplicationsAfterRemoval(std::move(apps), removed, measure);
            post([this, refreshed = std::move(refreshed), next] {
                m_apps.set(refreshed);
                next();
            });
        });
    };
    if (removed.empty()) {
        finishApps();
        return;
    }
    run->lensTouched = true;
    const auto& lens = m_lens.get();
    if (lens && atOrInsideAny(lens->root, removed)) {
        setLens(std::nullopt);
    } else if (lens) {
        auto copy = std::make_shared<SpaceLensSnapshot>(*lens);
        auto remembered = m_rememberedLens;
        const bool permanently = run->permanently;
        detach([this, post = m_post, copy, removed, permanently, remembered = std::move(remembered), finishApps]() mutable {
            copy->removeNodes(removed, !permanently);
            pruneRemembered(remembered, removed, !permanently);
            post([this, copy, removed, remembered = std::move(remembered), finishApps]() mutable {
                const auto& shown = m_lens.get();
                if (shown && shown->id == copy->id)
                    setLens(std::move(*copy));
                m_rememberedLens = std::move(remembered);
                finishAfterLens(removed);
                finishApps();
            });
        });
        return;
    }
    // No lens: only the remembered scans need pruning.
    auto remembered = m_rememberedLens;
    detach([this, post = m_post, removed, remembered = std::move(remembered), finishApps,
               permanently = run->permanently]() mutable {
        pruneRemembered(remembered, removed, !permanently);
        post([this, removed, remembered = std::move(remembered), finishApps]() mutable {
            m_rememberedLens = std::move(remembered);
            finishAfterLens(removed);
            finishApps();
        });
    });
}

void StorageModel::finishAfterLens(const std::set<std::string>& removed)
{
    const auto& lens = m_lens.get();
    auto selected = m_lensSelected.get();
    std::erase_if(selected, [&](const std::string& p) { return !lens || !lens->node(p); });
    setLensSelectedAndItems(std::move(selected));
    if (m_lensFocused.get() && (!lens || !lens->node(*m_lensFocused.get())))
        m_lensFocused.set(std::nullopt);
    if (m_lensPath.get() && (!lens || !lens->node(*m_lensPath.get())))
        m_lensPath.set(std::nullopt);
    pruneLensHistory();
    // Something inside a listed cleanup folder went: the cleanup list is stale as a whole.
    const auto& cleanup = m_cleanupItems.get();
    const bool stale = std::any_of(removed.begin(), removed.end(), [&](const std::string& path) {
        return std::any_of(cleanup.begin(), cleanup.end(), [&](const StorageItem& item) { return atOrInside(path, item.url); });
    });
    if (stale) {
        m_cleanupDate.set(std::nullopt);
        m_cleanupItems.set({});
    }
    syncRememberedDates();
}

void StorageModel::finishRemoval(bool lensTouched)
{
    m_removalBusy.set(false);
    if (m_pendingAutomaticScan)
        scanIfNeeded(*m_pendingAutomaticScan);
    if (lensTouched) {
        if (!m_spaceWorkerID)
            refreshLensSpace();
        else
            m_spaceRefreshPending = true;
    }
}

} // namespace tarnel
