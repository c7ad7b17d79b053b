/*
 * Decides how a folder's disk usage lens gets on screen: by a fresh scan, by reusing a remembered
 * one, by grafting rescanned folders, or by adopting a scan finished in the background. Foreground
 * jobs start only while the model is idle, and each hands startScan a worker function plus a
 * Completion that says how its result is to be applied. Workers get copies of the model's state
 * and post their results back, where ids, revisions or disk identities are compared before
 * anything shown changes. Remembered scans live in a small map keyed by root. Background scans
 * form a published list that is copied, edited and set as a whole, and their queue is looked at
 * again whenever a disk may have become free.
 */
#include "storage/StorageModelParts.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/ItemSets.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>


namespace tarnel {

using namespace storage_model;

// Leaves rememberedAt unset: rememberShownLens stamps it when storing, while openResolvedLens uses
// the state directly and needs no age. The lens is passed in so that the caller does the null
// check.
RememberedLensScan StorageModel::shownLensState(const SharedLensSnapshot& lens) const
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

// Has to run before the shown lens or its exclusions are replaced, since it reads both. A lens
// without a disk identity is skipped because reuse later depends on comparing that identity, and
// one scanned with other exclusions would never match again as long as the current ones stay.
void StorageModel::rememberShownLens()
{
    const auto& lens = m_lens.get();
    // A handed folder's scan that nothing showed is not kept: the later scan frees it.
    if (!lens || !lens->diskIdentity || m_lensScanIgnored != m_ignored.get() || m_lensUnseen)
        return;
    RememberedLensScan scan = shownLensState(lens);
    scan.rememberedAt = now();
    // One entry per root: remembering the same folder again replaces its older scan.
    m_rememberedLens[lens->root] = std::move(scan);
}

// Drops the oldest scans until at most two are left and their trees together fit the node limit.
// With a limit of 100, two scans of 70 and 60 nodes add up to 130, so the older goes even though
// the count is fine. A single scan above the limit is dropped too, which can leave the map empty.
// The dates are published afterwards because canReuseRememberedLens looks there first.
void StorageModel::applyRememberedLimit()
{
    for (;;) {
        int64_t nodes = 0;
        for (const auto& [root, scan] : m_rememberedLens)
            nodes += int64_t(scan.snapshot->tree.nodeCount());
        if (m_rememberedLens.size() <= 2 && nodes <= m_lensCacheNodeLimit)
            break;
        // The strict comparison means that of two equally old scans the first in map order goes.
        auto oldest = m_rememberedLens.begin();
        for (auto it = m_rememberedLens.begin(); it != m_rememberedLens.end(); ++it)
            if (it->second.rememberedAt < oldest->second.rememberedAt)
                oldest = it;
        m_rememberedLens.erase(oldest);
    }
    syncRememberedDates();
}

// Rebuilds the dates from nothing, so it must follow a change to the remembered map; a root
// missing here is refused by canReuseRememberedLens even if the map still holds its scan.
void StorageModel::syncRememberedDates()
{
    std::map<std::string, Date> dates;
    for (const auto& [root, scan] : m_rememberedLens)
        dates[root] = dateFromSecondsSince1970(scan.snapshot->date);
    // Added last so that the shown lens's date replaces that of a remembered scan of the same
    // root.
    if (const auto& lens = m_lens.get(); lens && lens->diskIdentity)
        dates[lens->root] = dateFromSecondsSince1970(lens->date);
    m_lensRememberedDates.set(std::move(dates));
}

void StorageModel::openLens(const std::string& path, bool volume)
{
    // Tested again once the path is resolved, because another scan can start while the worker
    // waits.
    if (!isIdle())
        return;
    const std::string given = path;
    std::weak_ptr<bool> alive = m_alive;
    // realpath may wait on a dead network mount: resolve on a worker.
    m_lensOpening = true;
    detach([this, post = m_post, alive, given, volume] {
        const std::string root = resolvedPath(given);
        post([this, root, volume] {
            // Background scans held for this one go on once it runs (or does not).
            m_lensOpening = false;
            // The destructor runs on both ways out, after a foreground scan has been started or
            // refused. Looking at the queue earlier would let a background scan on a spinning disk
            // start just ahead of the foreground one.
            struct Resume {
                StorageModel* model;
                ~Resume() { model->startQueuedBackgroundScans(); }
            } resume { this };
            if (!isIdle()) {
                // Another scan started first: the handed folder's does not run.
                m_handedScanPending = false;
                return;
            }
            openResolvedLens(root, volume);
        });
    });
}

// Expects a resolved path, since it is compared as text with lens roots and map keys. A usable
// earlier scan leads to a short job that only checks the disk; otherwise the folder is scanned in
// full.
void StorageModel::openResolvedLens(const std::string& root, bool volume)
{
    setLensRoot(root);
    // Set before the reuse check, so an earlier scan of a volume made without hidden items does
    // not qualify. For other folders the current setting stays.
    if (volume || root == "/")
        m_lensShowHidden.set(true);
    const bool hidden = m_lensShowHidden.get();
    std::optional<RememberedLensScan> reusable;
    if (canReuseRememberedLens(root, hidden)) {
        // Follows the same preference as canReuseRememberedLens: the shown lens first, then the
        // map. That is why at() finds its entry here.
        const auto& lens = m_lens.get();
        if (lens && lens->root == root)
            reusable = shownLensState(lens);
        else
            reusable = m_rememberedLens.at(root);
    }
    // The identity is dereferenced below, so it is tested here as well.
    if (!reusable || !reusable->snapshot->diskIdentity) {
        startLensScan();
        return;
    }
    setLensShowingLocations(false);
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    // Carries the path, selection, tray and other view state along with the snapshot, which the
    // worker's result alone does not contain.
    completion->remembered = reusable;
    auto feed = std::make_shared<LensScanFeed>();
    auto reader = m_services.diskSpaceReader;
    auto scanner = m_services.lensScanner;
    auto expected = m_services.expectedItemCount;
    // A copy, so the worker does not read the member while the main thread may change it.
    auto counts = m_lensItemCounts;
    const auto identity = *reusable->snapshot->diskIdentity;
    startScan(DiskSection::spaceLens,
        [reader, scanner, expected, counts, feed, root, hidden, ignored = completion->ignored, identity,
            remembered = reusable->snapshot](const Progress& progress, std::stop_token stop) mutable {
            progress(0, "Reading disk identity for remembered scan: " + root);
            const LensDiskObservation observation = reader(root);
            // The reader takes no stop token, so a cancel made during the read is noticed only
            // here.
            if (stop.stop_requested())
                throw StorageCancelled();
            // The same disk is still there, so the remembered tree is kept and only the disk
            // figures are brought up to date. The folder itself is not read again on this path.
            if (observation.identity == identity) {
                // Copied here, off the main thread: the remembered scan itself stays as it was.
                SpaceLensSnapshot snapshot = *remembered;
                snapshot.applyDiskObservation(observation);
                StorageScanResult result;
                result.lens = std::move(snapshot);
                result.lensRestored = true;
                return result;
            }
            progress(0, "Disk changed. Reading " + root);
            // Reached only when the identity differs. The expected count is given to the feed
            // before the scanner starts filling it.
            feed->setExpectedCount(expected(root, counts));
            return scanner(root, hidden, ignored, progress, feed, stop);
        },
        feed, completion);
}

// A scan qualifies only if it was made with the same hidden setting and the same exclusions, as
// both change the totals.
bool StorageModel::canReuseRememberedLens(const std::string& root, bool hidden) const
{
    if (!m_lensRememberedDates.get().count(root))
        return false;
    const auto& ignored = m_ignored.get();
    // When the shown lens has this root it decides alone. If it was scanned without hidden items
    // and they are now wanted, the answer is no, even if the map holds a scan with them.
    if (const auto& lens = m_lens.get(); lens && lens->root == root)
        return lens->diskIdentity && lens->includesHidden == hidden && m_lensScanIgnored == ignored;
    const auto it = m_rememberedLens.find(root);
    return it != m_rememberedLens.end() && it->second.snapshot->diskIdentity
        && it->second.snapshot->includesHidden == hidden && it->second.ignored == ignored;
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
    // m_lensRoot can already name another folder, since it is set before a scan has delivered
    // anything. Rescanning means the folder on screen, so the root is put back first.
    if (m_lens.get())
        m_lensRoot.set(m_lens.get()->root);
    startLensScan();
}

// An empty trash hook restores the system service's own. An empty rescan hook is stored as it is,
// and rescanLensRoot tests for it before calling.
void StorageModel::setCloudHooks(std::function<void(const CloudRemoteRef&)> trashItem,
    std::function<void(const std::string&, const std::string&)> rescan)
{
    m_services.trashCloudItem = trashItem ? std::move(trashItem) : Services::system().trashCloudItem;
    m_cloudRescan = std::move(rescan);
}

// Runs a caller's own scan function through the same start and completion path as a disk scan, but
// without a live feed.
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
    // A rescan of the root covers every other folder in the list, so parts would be wasted work.
    if (std::find(folders.begin(), folders.end(), m_lens.get()->root) != folders.end()) {
        rescanLensRoot();
        return;
    }
    const std::string root = m_lens.get()->root;
    const bool hidden = m_lens.get()->includesHidden;
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    // The lens id ties the parts to the tree they were scanned for, so they can be told apart from
    // those of a lens shown later.
    completion->folderBase = std::make_pair(m_lens.get()->id, folders);
    auto scanner = m_services.lensFolderScanner;
    startScan(DiskSection::spaceLens,
        [scanner, root, folders, hidden, ignored = completion->ignored](const Progress& progress, std::stop_token stop) {
            StorageScanResult combined;
            // Folders are scanned one after another and collected into one result. An exception
            // from one of them ends the whole job, so no partial result is returned.
            for (const auto& folder : folders) {
                auto part = scanner(root, folder, hidden, ignored, progress, stop);
                // A scanner may answer with a single lens, a list of parts or both; they are
                // flattened into one list.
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

namespace {

// Around the administrator prompt: the polkit agent's dialog takes the focus, so the
// storage window is raised again once the command is over, whatever its outcome.
class RaiseAfterPrompt {
public:
    RaiseAfterPrompt(std::function<void()> raise, std::function<void(std::function<void()>)> toMain)
        : m_raise(std::move(raise))
        , m_toMain(std::move(toMain))
    {
    }
    // Runs when the scan returns and also when it throws. It is destroyed on the worker, so the
    // raise is handed to the main thread instead of being called here.
    ~RaiseAfterPrompt()
    {
        if (m_raise && m_toMain)
            m_toMain(m_raise);
    }
    // A copy would raise the window a second time when it is destroyed.
    RaiseAfterPrompt(const RaiseAfterPrompt&) = delete;
    RaiseAfterPrompt& operator=(const RaiseAfterPrompt&) = delete;

private:
    std::function<void()> m_raise;
    std::function<void(std::function<void()>)> m_toMain;
};

// Characters of a UTF-8 path: continuation bytes don't count.
size_t characterCount(const std::string& text)
{
    // Counts every byte that is not of the form 10xxxxxx. For "é", stored as C3 A9, C3 & C0 gives
    // C0 and is counted, A9 & C0 gives 80 and is not, so the result is 1.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

} // namespace

// Touches no model state, so it can run on the worker with only its arguments.
StorageScanResult StorageModel::runAdministratorScan(const Progress& progress, const std::string& root, bool hidden,
    const std::set<std::string>& ignored, const std::string& executable, const std::string& runtimeRoot,
    const AdminCommand::Runner& runner)
{
    progress(0, "Waiting for your administrator password, then scanning as administrator\u2026");
    AdminLensScan::Request request;
    request.roots = { root };
    request.hidden = hidden;
    request.ignored = { ignored.begin(), ignored.end() };
    AdminLensScan::Output output = AdminLensScan::runAsAdministrator(request, executable, runtimeRoot, runner,
        "Tarnel needs your password to scan " + root + " as administrator.");
    // Unlike the restricted rescan, this one has no earlier tree to fall back on, so an empty
    // answer is a failure. The first issue, if there is one, becomes the message.
    if (output.snapshots.empty())
        throw AdminCommand::Failure(AdminCommand::Failure::Kind::failed,
            output.issues.empty() ? "The administrator scan found nothing to show." : output.issues.front());
    StorageScanResult result;
    result.visited = output.visited;
    result.issues = std::move(output.issues);
    // One root was requested, so the first snapshot is the one wanted.
    result.lens = std::move(output.snapshots.front());
    return result;
}

StorageScanResult StorageModel::runRestrictedRescan(const Progress& progress, const std::vector<std::string>& folders,
    const std::string& root, bool hidden, const std::set<std::string>& ignored, const std::string& executable,
    const std::string& runtimeRoot, const AdminCommand::Runner& runner)
{
    progress(0, "Waiting for your administrator password, then rescanning " + std::to_string(folders.size())
            + " restricted folder" + (folders.size() == 1 ? "" : "s") + "\u2026");
    AdminLensScan::Request request;
    // The roots are the folders to measure, while the scope is the root of the lens they belong
    // to.
    request.roots = folders;
    request.scope = root;
    request.hidden = hidden;
    request.ignored = { ignored.begin(), ignored.end() };
    AdminLensScan::Output output = AdminLensScan::runAsAdministrator(request, executable, runtimeRoot, runner,
        "Tarnel needs your password to measure restricted folders as administrator.");
    // No snapshot is no error here: the graft then finds nothing and says the folder changed.
    StorageScanResult result;
    result.visited = output.visited;
    result.issues = std::move(output.issues);
    result.lensParts = std::move(output.snapshots);
    return result;
}

// Takes the root and the hidden setting from the model, not from the shown lens. A caller that
// means the shown lens has to set both beforehand.
void StorageModel::scanLensAsAdministrator()
{
    if (!isIdle() || m_options.adminScanExecutable.empty())
        return;
    const std::string root = m_lensRoot.get();
    const bool hidden = m_lensShowHidden.get();
    setLensShowingLocations(false);
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    startScan(DiskSection::spaceLens,
        [runner = m_services.adminRunner, raise = m_services.raiseWindow, toMain = m_services.toMain,
            executable = m_options.adminScanExecutable, runtimeRoot = m_options.runtimeRoot, root, hidden,
            ignored = completion->ignored](const Progress& progress, std::stop_token) {
            // Declared before the scan so that its destructor covers the password prompt and every
            // way out of the scan.
            RaiseAfterPrompt raiseAfter(raise, toMain);
            return runAdministratorScan(progress, root, hidden, ignored, executable, runtimeRoot, runner);
        },
        nullptr, completion);
}

// Reduces the folders that permissions kept the scan out of to the outermost ones. From
// "/data/a/x", "/data/ab" and "/data/a" it returns "/data/a" and "/data/ab", because a scan of
// "/data/a" already includes "/data/a/x".
std::vector<std::string> StorageModel::restrictedFolders() const
{
    const auto& lens = m_lens.get();
    if (!lens)
        return {};
    const auto group = lens->coverage.groups.find(LensScanCoverage::Kind::permission);
    if (group == lens->coverage.groups.end())
        return {};
    std::vector<std::string> folders;
    // Paths that have no node in the tree, or whose node is a file, are left out, as only a folder
    // can be rescanned.
    for (const auto& path : group->second.paths)
        if (const SpaceLensNode* node = lens->node(path); node && node->isDirectory())
            folders.push_back(path);
    // A parent's path is shorter than those of its descendants, so after sorting it is kept before
    // they are tested. Without this order a child could be kept next to its parent.
    std::stable_sort(folders.begin(), folders.end(),
        [](const std::string& a, const std::string& b) { return characterCount(a) < characterCount(b); });
    std::vector<std::string> outermost;
    for (const auto& path : folders) {
        const bool inside = std::any_of(outermost.begin(), outermost.end(), [&](const std::string& kept) {
            // The trailing slash stops "/data/a" from claiming "/data/ab". The root already ends
            // in one, and "//" would match nothing.
            const std::string prefix = kept == "/" ? kept : kept + "/";
            return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
        });
        // The prefix test needs a longer path, so an exact duplicate has to be caught separately.
        if (!inside && std::find(outermost.begin(), outermost.end(), path) == outermost.end())
            outermost.push_back(path);
    }
    return outermost;
}

// Rescans only the restricted folders where it can, and falls back to a scan of everything when
// there are none, when the root itself is restricted, or when the exclusions have changed.
void StorageModel::rescanRestrictedFolders()
{
    // Holds its own reference, so the snapshot stays valid while the model's state is changed
    // below.
    const auto lens = m_lens.get();
    if (!isIdle() || !lens || m_options.adminScanExecutable.empty())
        return;
    const std::vector<std::string> folders = restrictedFolders();
    // Parts measured with the current exclusions would not add up with a tree scanned under
    // different ones.
    if (folders.empty() || m_lensScanIgnored != m_ignored.get()) {
        scanLensAsAdministrator();
        return;
    }
    if (std::find(folders.begin(), folders.end(), lens->root) != folders.end()) {
        // The full scan reads these two values from the model, so they are first made to match the
        // lens on screen.
        setLensRoot(lens->root);
        m_lensShowHidden.set(lens->includesHidden);
        scanLensAsAdministrator();
        return;
    }
    auto completion = std::make_shared<Completion>();
    completion->section = DiskSection::spaceLens;
    completion->ignored = m_ignored.get();
    completion->folderBase = std::make_pair(lens->id, folders);
    startScan(DiskSection::spaceLens,
        [runner = m_services.adminRunner, raise = m_services.raiseWindow, toMain = m_services.toMain,
            executable = m_options.adminScanExecutable, runtimeRoot = m_options.runtimeRoot, folders,
            root = lens->root, hidden = lens->includesHidden,
            ignored = completion->ignored](const Progress& progress, std::stop_token) {
            RaiseAfterPrompt raiseAfter(raise, toMain);
            return runRestrictedRescan(progress, folders, root, hidden, ignored, executable, runtimeRoot, runner);
        },
        nullptr, completion);
}

// ---- Disk-space refresh ----

void StorageModel::refreshLensSpaceIfStale(Date current)
{
    const auto& lens = m_lens.get();
    if (!lens || m_lensShowingLocations.get())
        return;
    // A lens marked as needing new figures is refreshed whatever its age.
    if (lens->diskUsageNeedsRefresh) {
        refreshLensSpace();
        return;
    }
    // Until the disk has been checked separately, the scan's own date counts as the last check.
    // With a last check at 1000, a call at 1029 does nothing and one at 1030 refreshes.
    const double last = lens->diskCheckedAt ? *lens->diskCheckedAt : lens->date;
    if (secondsSince1970(current) - last >= 30.0)
        refreshLensSpace();
}

// Two ids track the work: m_spaceWorkerID says that a worker is running, m_spaceRequestID that its
// answer is still wanted. Cancelling clears only the second, so a new worker does not start beside
// one that is still reading.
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
    // These values describe the lens the question was asked about and are compared with the shown
    // one when the answer arrives.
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
            m_lensSpaceRefreshFinishing.set(false);
            m_lensSpaceRefreshing.set(false);
            // The pending flag matters only if the running request was withdrawn. Otherwise this
            // worker's answer serves the later request too, and no second read is made.
            const bool pending = m_spaceRefreshPending;
            m_spaceRefreshPending = false;
            if (m_spaceRequestID != id) {
                // Withdrawn: only a refresh asked for since then runs.
                if (pending)
                    refreshLensSpace();
                return;
            }
            m_spaceRequestID.reset();
            // Figures for another scan, a rescanned tree or another disk are no answer to give.
            const auto& lens = m_lens.get();
            if (!lens || lens->id != lensID || lens->treeRevision != revision || lens->root != root || !lens->diskIdentity
                || !(*lens->diskIdentity == identity))
                return;
            if (!observation) {
                m_lensSpaceRefreshError.set("Could not refresh disk space. Last checked figures are retained. " + error);
                return;
            }
            if (observation->identity == identity) {
                // Other holders may share the snapshot, so a copy is changed and set in its place.
                auto updated = *lens;
                updated.applyDiskObservation(*observation);
                setLens(std::move(updated));
            } else {
                m_lensSpaceRefreshError.set(std::string("This disk has changed. Scan it again before refreshing space."));
            }
        });
    });
}

// The disk read cannot be interrupted, so its answer is disowned instead. Refreshing then turns
// off and finishing stays on until the worker reports back.
void StorageModel::cancelSpaceRefresh()
{
    m_spaceRequestID.reset();
    m_spaceRefreshPending = false;
    m_lensSpaceRefreshError.set(std::nullopt);
    if (!m_spaceWorkerID)
        return;
    m_spaceRequestID.reset();
    m_lensSpaceRefreshing.set(false);
    m_lensSpaceRefreshFinishing.set(true);
}

// ---- Background scans ----

void StorageModel::startBackgroundLensScan(const std::string& root)
{
    // A queued, running or ready scan of this root makes another one pointless. A failed one does
    // not block a new try.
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
            // The list is read again because it may have changed while the device was looked up.
            // If the scan was dismissed meanwhile, no id matches and nothing is assigned.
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
    // Each start is written to this copy at once, so later entries in the same pass see it. With
    // two scans queued on one disk and a third on another, the first and third start now and the
    // second waits until the first has finished.
    auto scans = m_lensBackgroundScans.get();
    bool changed = false;
    for (auto& scan : scans) {
        // An empty device id means the lookup has not reported yet; its post calls this method
        // again.
        if (scan.state != LensBackgroundScan::State::queued || scan.device.id.empty())
            continue;
        // One scan per disk; a spinning disk also waits for the foreground scan.
        const bool deviceBusy = std::any_of(scans.begin(), scans.end(), [&](const LensBackgroundScan& other) {
            return other.id != scan.id && other.state == LensBackgroundScan::State::scanning
                && other.device.id == scan.device.id;
        });
        // Until the lens scan's own disk is known, it may be this one.
        const bool foregroundUnknown
            = m_lensOpening || (m_scanning.get() == DiskSection::spaceLens && !m_foregroundLensDevice);
        const bool foregroundOnDevice = m_foregroundLensDevice && m_foregroundLensDevice->id == scan.device.id;
        // The foreground scan holds back only spinning disks, where two readers would compete for
        // the head. On other disks both may run together.
        if (deviceBusy || ((foregroundUnknown || foregroundOnDevice) && scan.device.rotational))
            continue;
        scan.state = LensBackgroundScan::State::scanning;
        scan.visited = 0;
        scan.name = StartingText;
        changed = true;
        auto progress = std::make_shared<StorageScanProgress>();
        m_backgroundProgress[scan.id] = progress;
        std::stop_source stop;
        // Copies of a stop source share one state, so stopping through the map reaches the token
        // given to the worker.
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
                    error = "Nothing to show.";
            } catch (const StorageCancelled&) {
                // Nothing is posted for a cancelled scan: dismissBackgroundScan removes the entry,
                // its progress and its stop source itself.
                return;
            } catch (const std::exception& e) {
                error = e.what();
            }
            post([this, id, snapshot = std::move(snapshot), error]() mutable {
                m_backgroundProgress.erase(id);
                m_backgroundStops.erase(id);
                auto scans = m_lensBackgroundScans.get();
                // A scan dismissed just as it finished has no entry any more, so its snapshot is
                // simply dropped.
                for (auto& s : scans) {
                    if (s.id != id)
                        continue;
                    if (snapshot) {
                        s.state = LensBackgroundScan::State::ready;
                        s.snapshot = std::make_shared<const SpaceLensSnapshot>(std::move(*snapshot));
                    } else {
                        s.state = LensBackgroundScan::State::failed;
                        s.message = error;
                    }
                }
                m_lensBackgroundScans.set(std::move(scans));
                // This disk is free again, so the next scan waiting for it can start.
                startQueuedBackgroundScans();
            });
        });
    }
    if (changed) {
        m_lensBackgroundScans.set(std::move(scans));
        // The flag keeps a single chain of timers going, however many scans are started.
        if (!m_backgroundPolling) {
            m_backgroundPolling = true;
            pollBackgroundScans();
        }
    }
}

void StorageModel::pollBackgroundScans()
{
    // The chain ends with the last running scan, and the next start begins a new one.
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
        // The list is set again only if a count or a name has changed, so an idle tick publishes
        // nothing.
        if (value.count != scan.visited || value.name != scan.name) {
            scan.visited = value.count;
            scan.name = value.name;
            changed = true;
        }
    }
    if (changed)
        m_lensBackgroundScans.set(std::move(scans));
    // The timer can outlive the model, so the flag is tested before any member is used.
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
        // The erase makes the iterator invalid, which is why the root is copied first.
        scans.erase(it);
        m_lensBackgroundScans.set(std::move(scans));
        openLens(root, false);
        return;
    }
    // Comes before the exclusions are overwritten below, because it compares them with the current
    // ones to decide whether the old lens is worth keeping.
    rememberShownLens();
    m_lensRoot.set(it->root);
    m_lensShowHidden.set(it->hidden);
    setLensShowingLocations(false);
    m_lensScanIgnored = it->ignored;
    m_lensRestoredFromMemory.set(false);
    // The adopted scan takes the place of an earlier one of the same root, including one that the
    // call above may just have stored.
    if (it->snapshot->root == it->root && !it->snapshot->cloud && it->snapshot->diskIdentity)
        m_rememberedLens.erase(it->root);
    // Moved out before the entry is erased, so the tree is neither copied nor lost.
    SharedLensSnapshot snapshot = std::move(it->snapshot);
    scans.erase(it);
    m_lensBackgroundScans.set(std::move(scans));
    resetLensView();
    setLens(std::move(snapshot));
    m_lensUnseen = false; // the user chose it
    // Comes after the new lens is set, so the published dates include it.
    applyRememberedLimit();
}

// The shown lens is not in this map's care, so it stays on screen and keeps its date if it has a
// disk identity.
void StorageModel::forgetOtherRememberedLens()
{
    m_rememberedLens.clear();
    syncRememberedDates();
}

// Works in any state: a running scan is asked to stop, while for a queued, ready or failed one
// only the entry goes. Erasing the progress also lets the polling end, and the queue is then
// checked because the disk may be free.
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

} // namespace tarnel
