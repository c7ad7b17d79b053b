#pragma once

#include "base/Observed.h"
#include "storage/AdminCommand.h"
#include "storage/LensChangeMonitor.h"
#include "storage/LensDiskFacts.h"
#include "storage/LensScanFeed.h"
#include "storage/PromptFocusKeeper.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageModelTypes.h"
#include "storage/StorageScanResult.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnel {

class UserDefaults;

// The storage explorer's engine: one foreground scan at a time with progress and
// time left, the space lens with its change marks, remembered and background lens
// scans, administrator rescans, and removals that are checked again, moved to the
// Trash (or deleted) and recorded. Every field belongs to the main thread; the
// work runs on worker threads that hand their result back through `toMain` and
// is dropped when the model no longer expects it (a newer scan id, a withdrawn
// request).
class StorageModel {
public:
    using Progress = std::function<void(int64_t, const std::string&)>;
    using LensScanner = std::function<StorageScanResult(const std::string& root, bool hidden,
        const std::set<std::string>& ignored, const Progress&, const std::shared_ptr<LensScanFeed>&, std::stop_token)>;
    using LensFolderScanner = std::function<StorageScanResult(const std::string& root, const std::string& folder,
        bool hidden, const std::set<std::string>& ignored, const Progress&, std::stop_token)>;
    using CategoryScanner = std::function<StorageScanResult(const Progress&, std::stop_token)>;
    // Measures an item again from its path, kind, allowed root and owner; throws when it cannot.
    using ItemMeasurer = std::function<StorageItem(const std::string& path, StorageKind kind,
        const std::string& allowedRoot, const std::optional<std::string>& ownerAppPath)>;

    // What the model calls for file, disk and privileged work; tests hand their own.
    struct Services {
        // The freedesktop Trash and permanent deletion of a path, reached from the
        // root it was chosen in (the item's allowed root).
        // Given the stamp the item was checked with: another entry at the path is refused.
        std::function<std::string(const std::string& path, const std::string& root, const StorageStamp& measured)>
            trashItem;
        std::function<void(const std::string& path, const std::string& root, const StorageStamp& measured)> deleteItem;
        AdminCommand::Runner adminRunner;                          // pkexec
        std::function<LensDevice(const std::string&)> lensDevice;
        std::function<LensDiskObservation(const std::string&)> diskSpaceReader;
        std::function<std::optional<int64_t>(const std::string&, const std::map<std::string, int64_t>&)>
            expectedItemCount;
        LensScanner lensScanner;
        LensFolderScanner lensFolderScanner;
        // The category scans; given the model's inputs at the start.
        std::function<StorageScanResult(const std::vector<KnownStorageApp>&, const std::set<std::string>&,
            const Progress&, std::stop_token)>
            applicationsScanner;
        std::function<StorageScanResult(const std::string& root, uint64_t minimum, bool projects,
            const std::set<std::string>&, const Progress&, std::stop_token)>
            filesScanner;
        std::function<StorageScanResult(const std::set<std::string>&, const Progress&, std::stop_token)>
            cleanupScanner;
        // The name of a running application among the paths, or none (/proc).
        std::function<std::optional<std::string>(const std::set<std::string>&)> runningApplicationName;
        // The whole-request check and one item's checks before it goes.
        std::function<void(const StorageRemovalRequest&, const std::set<std::string>& excluded)> checkRequest;
        std::function<void(const StorageItem&)> checkItem;
        // Measures an application's kept folder again after something inside it went.
        ItemMeasurer measureItem;
        // The file manager shows the paths selected.
        std::function<void(const std::vector<std::string>&)> revealInFiles;
        // Cloud removal; until cloud accounts exist it fails as not signed in.
        std::function<void(const CloudRemoteRef&)> trashCloudItem;
        // Main-thread hand-off and timer.
        std::function<void(std::function<void()>)> toMain;
        std::function<void(double seconds, std::function<void()>)> afterOnMain;
        // Runs work off the main thread (a detached thread when empty).
        std::function<void(std::function<void()>)> runDetached;
        // The storage window's hooks: raise it after a password prompt, choose a folder.
        std::function<void()> raiseWindow;
        std::function<bool()> windowVisible;
        std::function<std::optional<std::string>(const std::string& start)> chooseFolder;
        std::function<Date()> now;
        double monitorLatency = 1.0;
        size_t monitorWatchBudget = 0; // the monitor's default when 0

        // The running system's services.
        static Services system();
    };

    struct Options {
        UserDefaults* defaults = nullptr; // nothing is read or written when null
        std::string home;                 // the user's home (HOME when empty)
        std::string adminScanExecutable;  // this program's executable
        std::string runtimeRoot = "/run/user";
        // The folders this program writes to as it runs (its settings, history, logs and
        // cache): their changes are its own, not changes to what the user scanned.
        std::vector<std::string> ownFolders;
    };

    StorageModel(Options options, Services services);
    ~StorageModel();
    StorageModel(const StorageModel&) = delete;
    StorageModel& operator=(const StorageModel&) = delete;

    // ---- Sections and the foreground scan ----
    DiskSection section() const { return m_section.get(); }
    void setSection(DiskSection value) { m_section.set(value); }
    Signal<>& sectionChanged() { return m_section.changed(); }
    std::optional<DiskSection> scanning() const { return m_scanning.get(); }
    Signal<>& scanningChanged() { return m_scanning.changed(); }
    bool scanFinishing() const { return m_scanFinishing.get(); }
    bool scanWaitingForSystem() const { return m_scanWaitingForSystem.get(); }
    const std::string& scanningName() const { return m_scanningName.get(); }
    int64_t visited() const { return m_visited.get(); }
    Signal<>& visitedChanged() { return m_visited.changed(); }
    std::optional<int64_t> scanExpected() const { return m_scanExpected.get(); }
    std::optional<double> scanRemaining() const { return m_scanRemaining.get(); }
    // Scans are published whole and never changed after: a view may keep the one it
    // shows for as long as it paints it, whatever the model holds by then.
    const SharedLensSnapshot& lensPreview() const { return m_lensPreview.get(); }
    Signal<>& lensPreviewChanged() { return m_lensPreview.changed(); }
    // The running lens scan has walked everything and builds its result: the shown preview
    // will not change again before the result replaces it.
    Signal<>& lensWalkEnded() { return m_lensWalkEnded; }
    // Lets the shown preview go down to the contents of the `open` folders (those the screen
    // shows): the rest waits for the result, which is built now.
    void keepShownPreviewPart(const std::vector<std::string>& open);
    // Hands the memory of a dropped scan back to the system, off the main thread: the
    // allocator would keep it for this process otherwise.
    void releaseFreedMemory();
    const Uuid& scanID() const { return m_scanID; }
    std::optional<DiskSection> pendingAutomaticScan() const { return m_pendingAutomaticScan; }
    const std::map<std::string, int64_t>& lensItemCounts() const { return m_lensItemCounts; }

    // ---- Category results ----
    const std::vector<InstalledApplication>& apps() const { return m_apps.get(); }
    Signal<>& appsChanged() { return m_apps.changed(); }
    const std::vector<StorageItem>& leftovers() const { return m_leftovers.get(); }
    std::optional<Date> appScanDate() const { return m_appScanDate.get(); }
    const std::vector<std::string>& appIssues() const { return m_appIssues.get(); }
    const std::vector<KnownStorageApp>& known() const { return m_known; }
    const std::vector<StorageItem>& files() const { return m_files.get(); }
    Signal<>& filesChanged() { return m_files.changed(); }
    std::optional<Date> fileScanDate() const { return m_fileScanDate.get(); }
    const std::vector<std::string>& fileIssues() const { return m_fileIssues.get(); }
    const std::string& fileRoot() const { return m_fileRoot.get(); }
    void setFileRoot(std::string value) { m_fileRoot.set(std::move(value)); }
    bool includeProjects() const { return m_includeProjects.get(); }
    void setIncludeProjects(bool value) { m_includeProjects.set(value); }
    const std::optional<std::string>& scannedFileRoot() const { return m_scannedFileRoot.get(); }
    uint64_t scannedMinimum() const { return m_scannedMinimum.get(); }
    bool scannedProjects() const { return m_scannedProjects.get(); }
    const std::vector<StorageItem>& cleanupItems() const { return m_cleanupItems.get(); }
    const std::vector<std::string>& cleanupIssues() const { return m_cleanupIssues.get(); }
    std::optional<Date> cleanupDate() const { return m_cleanupDate.get(); }

    // ---- Space lens ----
    const SharedLensSnapshot& lens() const { return m_lens.get(); }
    void setLens(std::optional<SpaceLensSnapshot> value);
    void setLens(SharedLensSnapshot value);
    Signal<>& lensChanged() { return m_lens.changed(); }
    const std::string& lensRoot() const { return m_lensRoot.get(); }
    Signal<>& lensRootChanged() { return m_lensRoot.changed(); }
    void setLensRoot(std::string value);
    bool lensShowingLocations() const { return m_lensShowingLocations.get(); }
    Signal<>& lensShowingLocationsChanged() { return m_lensShowingLocations.changed(); }
    void setLensShowingLocations(bool value);
    bool lensShowHidden() const { return m_lensShowHidden.get(); }
    Signal<>& lensShowHiddenChanged() { return m_lensShowHidden.changed(); }
    void setLensShowHidden(bool value) { m_lensShowHidden.set(value); }
    LensSizeBasis lensSizeBasis() const { return m_lensSizeBasis.get(); }
    Signal<>& lensSizeBasisChanged() { return m_lensSizeBasis.changed(); }
    void setLensSizeBasis(LensSizeBasis value) { m_lensSizeBasis.set(value); }
    const std::optional<std::string>& lensPath() const { return m_lensPath.get(); }
    Signal<>& lensPathChanged() { return m_lensPath.changed(); }
    const std::optional<std::string>& lensFocused() const { return m_lensFocused.get(); }
    Signal<>& lensFocusedChanged() { return m_lensFocused.changed(); }
    void setLensFocused(std::optional<std::string> value) { m_lensFocused.set(std::move(value)); }
    const std::vector<std::string>& lensBackStack() const { return m_lensBackStack.get(); }
    Signal<>& lensBackStackChanged() { return m_lensBackStack.changed(); }
    const std::vector<std::string>& lensForwardStack() const { return m_lensForwardStack.get(); }
    Signal<>& lensForwardStackChanged() { return m_lensForwardStack.changed(); }
    const std::set<std::string>& lensSelected() const { return m_lensSelected.get(); }
    Signal<>& lensSelectedChanged() { return m_lensSelected.changed(); }
    const std::map<std::string, StorageItem>& lensCollectedItems() const { return m_lensCollectedItems; }
    bool lensTrayExpanded() const { return m_lensTrayExpanded.get(); }
    void setLensTrayExpanded(bool value) { m_lensTrayExpanded.set(value); }
    const std::set<std::string>& lensMissing() const { return m_lensMissing.get(); }
    Signal<>& lensMissingChanged() { return m_lensMissing.changed(); }
    const std::set<std::string>& lensChangedFolders() const { return m_lensChangedFolders.get(); }
    Signal<>& lensChangedFoldersChanged() { return m_lensChangedFolders.changed(); }
    const LensChangeMonitor* lensChangeMonitor() const { return m_lensChangeMonitor.get(); }
    // The chart of the shown scan is on screen. Its change monitor starts then (or a moment
    // later at the latest, with nothing on screen), so that the monitor's first walk over the
    // tree does not take turns with building and drawing the chart; what changed since the
    // scan began is looked for once as the monitor starts. The scan's item count is written
    // to the settings file then too.
    void noteLensChartDrawn();
    const std::vector<std::string>& lensPinnedPaths() const { return m_lensPinnedPaths.get(); }
    Signal<>& lensPinnedPathsChanged() { return m_lensPinnedPaths.changed(); }
    const std::set<std::string>& lensScanIgnored() const { return m_lensScanIgnored; }
    bool lensRestoredFromMemory() const { return m_lensRestoredFromMemory.get(); }
    Signal<>& lensRestoredFromMemoryChanged() { return m_lensRestoredFromMemory.changed(); }
    const std::map<std::string, RememberedLensScan>& rememberedLens() const { return m_rememberedLens; }
    const std::map<std::string, Date>& lensRememberedDates() const { return m_lensRememberedDates.get(); }
    Signal<>& lensRememberedDatesChanged() { return m_lensRememberedDates.changed(); }
    int64_t lensCacheNodeLimit() const { return m_lensCacheNodeLimit; }
    void setLensCacheNodeLimit(int64_t value) { m_lensCacheNodeLimit = value; }
    const std::optional<LensDevice>& foregroundLensDevice() const { return m_foregroundLensDevice; }

    // ---- Disk-space refresh ----
    bool lensSpaceRefreshing() const { return m_lensSpaceRefreshing.get(); }
    bool lensSpaceRefreshFinishing() const { return m_lensSpaceRefreshFinishing.get(); }
    const std::optional<std::string>& lensSpaceRefreshError() const { return m_lensSpaceRefreshError.get(); }
    Signal<>& lensSpaceRefreshingChanged() { return m_lensSpaceRefreshing.changed(); }
    Signal<>& lensSpaceRefreshFinishingChanged() { return m_lensSpaceRefreshFinishing.changed(); }
    Signal<>& lensSpaceRefreshErrorChanged() { return m_lensSpaceRefreshError.changed(); }
    const std::optional<Uuid>& spaceWorkerID() const { return m_spaceWorkerID; }
    bool spaceRefreshPending() const { return m_spaceRefreshPending; }

    // ---- Background lens scans ----
    const std::vector<LensBackgroundScan>& lensBackgroundScans() const { return m_lensBackgroundScans.get(); }
    Signal<>& lensBackgroundScansChanged() { return m_lensBackgroundScans.changed(); }

    // ---- Administrator commands ----
    const std::optional<std::string>& lensAdminRunning() const { return m_lensAdminRunning.get(); }
    const std::optional<std::string>& lensAdminMessage() const { return m_lensAdminMessage.get(); }
    Signal<>& lensAdminRunningChanged() { return m_lensAdminRunning.changed(); }
    Signal<>& lensAdminMessageChanged() { return m_lensAdminMessage.changed(); }
    const std::string& adminScanExecutable() const { return m_options.adminScanExecutable; }

    // ---- Removal ----
    bool removalBusy() const { return m_removalBusy.get(); }
    Signal<>& removalBusyChanged() { return m_removalBusy.changed(); }
    const std::optional<std::string>& removalMessage() const { return m_removalMessage.get(); }
    Signal<>& removalMessageChanged() { return m_removalMessage.changed(); }
    const std::vector<StorageRemovalRecord>& removalRecords() const { return m_removalRecords.get(); }
    Signal<>& removalRecordsChanged() { return m_removalRecords.changed(); }
    const std::optional<StorageRemovalRequest>& removalRequest() const { return m_removalRequest.get(); }
    Signal<>& removalRequestChanged() { return m_removalRequest.changed(); }
    void setRemovalRequest(std::optional<StorageRemovalRequest> value) { m_removalRequest.set(std::move(value)); }
    const std::set<std::string>& ignored() const { return m_ignored.get(); }
    void setIgnored(std::set<std::string> value);

    // ---- Cloud drives ----
    // Handed in by the cloud accounts: an item's removal at its service, and a
    // rescan of the account a cloud lens came from (service raw value, account id).
    void setCloudHooks(std::function<void(const CloudRemoteRef&)> trashItem,
        std::function<void(const std::string& service, const std::string& accountID)> rescan);
    // A space-lens scan whose worker is given (a cloud account's listing): the
    // start, progress and finish of every scan, without previews. Nothing while busy.
    void startWorkerLensScan(std::function<StorageScanResult(const Progress&, std::stop_token)> worker);

    // ---- Change signals the storage screens follow ----
    Signal<>& scanFinishingChanged() { return m_scanFinishing.changed(); }
    Signal<>& scanWaitingForSystemChanged() { return m_scanWaitingForSystem.changed(); }
    Signal<>& scanningNameChanged() { return m_scanningName.changed(); }
    Signal<>& scanExpectedChanged() { return m_scanExpected.changed(); }
    Signal<>& scanRemainingChanged() { return m_scanRemaining.changed(); }
    Signal<>& leftoversChanged() { return m_leftovers.changed(); }
    Signal<>& appScanDateChanged() { return m_appScanDate.changed(); }
    Signal<>& appIssuesChanged() { return m_appIssues.changed(); }
    Signal<>& fileScanDateChanged() { return m_fileScanDate.changed(); }
    Signal<>& fileIssuesChanged() { return m_fileIssues.changed(); }
    Signal<>& fileRootChanged() { return m_fileRoot.changed(); }
    Signal<>& includeProjectsChanged() { return m_includeProjects.changed(); }
    Signal<>& scannedFileRootChanged() { return m_scannedFileRoot.changed(); }
    Signal<>& scannedMinimumChanged() { return m_scannedMinimum.changed(); }
    Signal<>& scannedProjectsChanged() { return m_scannedProjects.changed(); }
    Signal<>& cleanupItemsChanged() { return m_cleanupItems.changed(); }
    Signal<>& cleanupIssuesChanged() { return m_cleanupIssues.changed(); }
    Signal<>& cleanupDateChanged() { return m_cleanupDate.changed(); }
    Signal<>& ignoredChanged() { return m_ignored.changed(); }
    // The folder a files scan starts in: the home's Downloads.
    std::string defaultFileRoot() const { return m_options.home + "/Downloads"; }
    // The status message is dismissed (none) by the user.
    void setRemovalMessage(std::optional<std::string> value) { m_removalMessage.set(std::move(value)); }

    // ---- Derived ----
    bool isIdle() const;
    const SharedLensSnapshot& shownLens() const;
    std::optional<double> scanFraction() const;
    bool canRefreshLensSpace() const;

    // ---- Entry points ----
    // The storage window, once it exists, hands in its folder chooser and its
    // raising (used around password prompts).
    void setWindowHooks(std::function<std::optional<std::string>(const std::string&)> chooseFolder,
        std::function<void()> raiseWindow, std::function<bool()> windowVisible);
    // Folders opened with the app, each one just found to be a folder on the main thread:
    // the first folder is opened in the space lens at once, the others scanned behind it.
    void openFolders(const std::vector<std::string>& paths);
    // A view has shown the current lens scan to the user. A scan of a handed folder that
    // no view showed before a later scan replaced it is freed, never remembered.
    void noteLensSeen() { m_lensUnseen = false; }
    bool lensUnseen() const { return m_lensUnseen; }
    // A folder handed to the program opens in the lens: its scan is about to start or runs.
    bool lensOpeningHandedFolder() const { return m_handedScanPending; }
    void chooseFileRoot();
    void chooseLensFolder();
    void openPrivacySettings();
    // The file manager shows this program's executable selected.
    void revealAppInFiles();

    // ---- Scans ----
    void scanIfNeeded(DiskSection section);
    void scanApplications();
    void scanFiles(uint64_t minimum);
    void scanCleanup();
    void startLensScan();
    void openLens(const std::string& root, bool hidden);
    void rescanLensRoot();
    void rescanLensFolders(const std::vector<std::string>& folders);
    // The shown scan's root (lensRoot) measured whole as root, through the
    // administrator prompt; its snapshot replaces the shown one.
    void scanLensAsAdministrator();
    // Only the restricted folders of the shown scan measured as root and grafted into
    // it; a whole administrator scan when that can't be done.
    void rescanRestrictedFolders();
    // The outermost folders the shown scan was refused, shortest path first.
    std::vector<std::string> restrictedFolders() const;
    void cancelScan();
    void refreshLensSpaceIfStale(Date now);
    void refreshLensSpace();
    void cancelSpaceRefresh();

    // ---- Background scans ----
    void startBackgroundLensScan(const std::string& root);
    void startQueuedBackgroundScans();
    void adoptBackgroundScan(const std::string& id);
    void dismissBackgroundScan(const std::string& id);
    // Forgets every remembered lens scan but the shown one.
    void forgetOtherRememberedLens();
    // Opening root with hidden would show the shown or a remembered scan again (after
    // its disk is checked) instead of scanning: same hidden setting, same ignored paths.
    bool canReuseRememberedLens(const std::string& root, bool hidden) const;

    // ---- Administrator scan work (run on the scan's worker) ----
    // The whole root as root; fails with the reason when the child delivered no snapshot.
    static StorageScanResult runAdministratorScan(const Progress& progress, const std::string& root, bool hidden,
        const std::set<std::string>& ignored, const std::string& executable, const std::string& runtimeRoot,
        const AdminCommand::Runner& runner);
    // The folders as root, limited to the scan's root; its parts are for grafting.
    static StorageScanResult runRestrictedRescan(const Progress& progress, const std::vector<std::string>& folders,
        const std::string& root, bool hidden, const std::set<std::string>& ignored, const std::string& executable,
        const std::string& runtimeRoot, const AdminCommand::Runner& runner);

    // ---- Ignored paths and pins ----
    void ignorePath(const std::string& path);
    void unignorePath(const std::string& path);
    // Pins the folder (its real path) or, when pinned, unpins it; the list is saved.
    // The path is resolved off the main thread; the list changes when that is done.
    void togglePinnedFolder(const std::string& path);
    // The path is ignored, lies inside an ignored path or (a folder) holds one.
    bool touchesIgnored(const std::string& path, bool isFolder) const;
    // The path is ignored or lies inside an ignored path.
    bool isIgnored(const std::string& path) const;

    // ---- Selection and navigation ----
    // Selects what the shown scan holds and the removal rules allow; a folder
    // takes the place of what was selected inside it. True when at least one
    // path is covered by the selection afterwards.
    bool selectLensPath(const std::vector<std::string>& paths);
    void deselectLensPath(const std::string& path);
    void clearLensSelection();
    // The selected folder the path lies inside (the path itself does not count).
    std::optional<std::string> selectedAncestor(const std::string& path) const;
    // The selected items still in the shown scan and not ignored, in file-manager order.
    std::vector<StorageItem> lensSelectionItems() const;
    void openLensFolder(const std::string& path);
    void lensGoBack();
    void lensGoForward();
    void resetLensView();
    void pruneLensHistory();

    // ---- Password prompts ----
    // The storage window reports focus changes while a scan runs (on X11 the
    // active window's class), so the keeper can bring it back after the prompt.
    void noteApplicationResigned();
    void noteWindowActivated(const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass);
    const PromptFocusKeeper* promptFocus() const { return m_promptFocus.get(); }

    // ---- Change tracking ----
    void applyLensChanges(const std::vector<LensChange>& changes);
    void clearLensChanges(const std::string& folder);
    bool isLensPathMissing(const std::string& path) const;

    // ---- Removal ----
    void requestRemoval(const std::vector<StorageItem>& items, const std::string& title,
        const std::set<std::string>& applicationPaths);
    // Runs the removal; done (when given) is called on the main thread at the end.
    void remove(const StorageRemovalRequest& request, bool acknowledgedCloud, bool permanently,
        std::function<void()> done = {});

    // The name of a running application among the paths, looked up off the main
    // thread (a walk of /proc); answer runs on the main thread while the model lives.
    void findRunningApplication(const std::set<std::string>& applicationPaths,
        std::function<void(std::optional<std::string>)> answer);

    // The summary line of a removal run.
    static std::string removalSummary(const StorageRemovalRequest& request,
        const std::vector<StorageRemovalRecord>& records, const std::vector<std::string>& failures, bool permanently);

private:
    // The item counts go to the file after the chart that a scan brought is drawn.
    void scheduleLensItemCountsSave();
    void saveLensItemCounts();
    // openLens with the root's real path already read.
    void openResolvedLens(const std::string& root, bool volume);
    struct Completion;
    struct RemovalRun;

    void startScan(DiskSection section, std::function<StorageScanResult(const Progress&, std::stop_token)> scan,
        std::shared_ptr<LensScanFeed> feed, std::shared_ptr<Completion> completion);
    // Shows the feed's latest preview when it is newer than the one taken last.
    void takeLensPreview(LensScanFeed& feed, int64_t& lastRevision);
    void pollProgress(Uuid id, std::shared_ptr<StorageScanProgress> progress, std::shared_ptr<LensScanFeed> feed,
        std::shared_ptr<ScanTimeEstimator> estimator, std::shared_ptr<int64_t> lastRevision);
    void finishScan(const std::shared_ptr<Completion>& completion, StorageScanResult result);
    void failScan(const std::shared_ptr<Completion>& completion, const std::string& message, bool cancelled);
    void windDown(const Uuid& id);
    void clearScanFields(bool finishing);
    void applyLensResult(const std::shared_ptr<Completion>& completion, StorageScanResult result);
    void rememberShownLens();
    RememberedLensScan shownLensState(const SharedLensSnapshot& lens) const;
    void applyRememberedLimit();
    void syncRememberedDates();
    void restartLensChangeMonitor();
    void startLensChangeMonitor();
    void removeNext(std::shared_ptr<RemovalRun> run);
    void endRemoval(std::shared_ptr<RemovalRun> run);
    // Adds the record at once and saves the history off the main thread: one save at a
    // time, the next taking every record added meanwhile, so a removal of hundreds of items
    // goes at the disk's pace rather than one settings-file sync per item.
    void addRemovalRecord(StorageRemovalRecord record);
    void saveRemovalHistory();
    // Runs next once every record added so far is saved.
    void afterHistorySaved(std::function<void()> next);
    void refreshTrash(const std::vector<StorageRemovalRecord>& records);
    void applyRemoval(const std::shared_ptr<RemovalRun>& run, std::function<void()> next);
    void finishAfterLens(const std::set<std::string>& removed);
    void finishRemoval(bool lensTouched);
    void setLensSelectedAndItems(std::set<std::string> selected);
    void stepLensHistory(Observed<std::vector<std::string>>& from, Observed<std::vector<std::string>>& to);
    std::string currentLensFolder(const SpaceLensSnapshot& shown) const;
    void toggleResolvedPin(const std::string& folder);
    void saveIgnored();
    void savePinned();
    void pollBackgroundScans();
    void detach(std::function<void()> work);
    Date now() const;

    Options m_options;
    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Hands work to the main thread; it runs only while the model lives. Workers copy it.
    std::function<void(std::function<void()>)> m_post;

    Observed<DiskSection> m_section { DiskSection::activity };
    Observed<std::optional<DiskSection>> m_scanning;
    Observed<bool> m_scanFinishing;
    Observed<bool> m_scanWaitingForSystem;
    Observed<std::string> m_scanningName;
    Observed<int64_t> m_visited;
    Observed<std::optional<int64_t>> m_scanExpected;
    Observed<std::optional<double>> m_scanRemaining;
    Observed<SharedLensSnapshot, true> m_lensPreview;
    Signal<> m_lensWalkEnded;
    Uuid m_scanID = Uuid::random();
    std::optional<std::stop_source> m_scanStop;
    bool m_progressRunning = false;
    std::optional<DiskSection> m_pendingAutomaticScan;
    std::unique_ptr<PromptFocusKeeper> m_promptFocus;
    std::map<std::string, int64_t> m_lensItemCounts;
    bool m_lensItemCountsUnsaved = false; // the file has not had the latest counts yet

    Observed<std::vector<InstalledApplication>, true> m_apps;
    // An item is equal to another at the same path with the same stamp, and a folder's
    // stamp stays when something deep inside it grows: a measured folder list tells
    // every assignment, or a new measurement of the same folders would be dropped.
    Observed<std::vector<StorageItem>, true> m_leftovers;
    Observed<std::optional<Date>> m_appScanDate;
    Observed<std::vector<std::string>> m_appIssues;
    std::vector<KnownStorageApp> m_known;
    Observed<std::vector<StorageItem>> m_files;
    Observed<std::optional<Date>> m_fileScanDate;
    Observed<std::vector<std::string>> m_fileIssues;
    Observed<std::string> m_fileRoot;
    Observed<bool> m_includeProjects;
    Observed<std::optional<std::string>> m_scannedFileRoot;
    Observed<uint64_t> m_scannedMinimum;
    Observed<bool> m_scannedProjects;
    Observed<std::vector<StorageItem>, true> m_cleanupItems; // as m_leftovers
    Observed<std::vector<std::string>> m_cleanupIssues;
    Observed<std::optional<Date>> m_cleanupDate;

    Observed<SharedLensSnapshot, true> m_lens;
    Observed<std::string> m_lensRoot { "/" };
    Observed<bool> m_lensShowingLocations { true };
    Observed<bool> m_lensShowHidden { true };
    Observed<LensSizeBasis> m_lensSizeBasis { LensSizeBasis::allocated };
    Observed<std::optional<std::string>> m_lensPath;
    Observed<std::optional<std::string>> m_lensFocused;
    Observed<std::vector<std::string>> m_lensBackStack;
    Observed<std::vector<std::string>> m_lensForwardStack;
    Observed<std::set<std::string>> m_lensSelected;
    std::map<std::string, StorageItem> m_lensCollectedItems;
    Observed<std::set<std::string>> m_lensMissing;
    Observed<std::set<std::string>> m_lensChangedFolders;
    Observed<bool> m_lensTrayExpanded;
    std::unique_ptr<LensChangeMonitor> m_lensChangeMonitor;
    std::string m_monitoredLensID;
    std::string m_monitoredLensRoot;
    bool m_lensMonitorPending = false; // the shown scan's monitor waits for its chart
    Observed<std::vector<std::string>> m_lensPinnedPaths;
    std::set<std::string> m_lensScanIgnored;
    Observed<bool> m_lensRestoredFromMemory;
    std::map<std::string, RememberedLensScan> m_rememberedLens;
    Observed<std::map<std::string, Date>> m_lensRememberedDates;
    int64_t m_lensCacheNodeLimit = 500000;
    bool m_handedScanPending = false; // the next lens scan is of a folder handed to the program
    bool m_lensUnseen = false;        // the shown lens came from a handed folder no view showed yet
    std::optional<LensDevice> m_foregroundLensDevice;
    bool m_lensOpening = false; // a lens scan starts once its folder is resolved

    Observed<bool> m_lensSpaceRefreshing;
    Observed<bool> m_lensSpaceRefreshFinishing;
    Observed<std::optional<std::string>> m_lensSpaceRefreshError;
    std::optional<Uuid> m_spaceWorkerID;
    std::optional<Uuid> m_spaceRequestID;
    bool m_spaceRefreshPending = false;

    Observed<std::vector<LensBackgroundScan>, true> m_lensBackgroundScans;
    std::map<std::string, std::shared_ptr<StorageScanProgress>> m_backgroundProgress;
    std::map<std::string, std::stop_source> m_backgroundStops;
    bool m_backgroundPolling = false;

    Observed<std::optional<std::string>> m_lensAdminRunning;
    Observed<std::optional<std::string>> m_lensAdminMessage;

    Observed<bool> m_removalBusy;
    Observed<std::optional<std::string>> m_removalMessage;
    Observed<std::vector<StorageRemovalRecord>, true> m_removalRecords;
    std::vector<nlohmann::json> m_undecodableRecords;
    bool m_historySaving = false;
    bool m_historyStale = false; // records were added while a save ran
    std::vector<std::function<void()>> m_afterHistorySaved;
    Observed<std::optional<StorageRemovalRequest>, true> m_removalRequest;
    Observed<std::set<std::string>> m_ignored;

    std::function<void(const std::string&, const std::string&)> m_cloudRescan;
};

// The applications after a removal: removed applications and items leave, a kept
// folder that held a removed path is measured again (or, when that fails, kept and
// blocked until the next scan). Off the main thread.
std::vector<InstalledApplication> refreshApplicationsAfterRemoval(std::vector<InstalledApplication> apps,
    const std::set<std::string>& removed, const StorageModel::ItemMeasurer& measure);

// The files a removed application kept that are still there and that no remaining
// application claims: its leftovers from now on, measured again (one that cannot be
// measured is gone and left out). Off the main thread.
std::vector<StorageItem> leftoversAfterRemoval(const std::vector<InstalledApplication>& apps,
    const std::set<std::string>& removed, const StorageModel::ItemMeasurer& measure);

// The cleanup list's Trash items that now hold something a removal moved there,
// measured again (an item that cannot be measured is left out, keeping its old
// size). Off the main thread.
std::vector<StorageItem> refreshTrashAfterRemoval(const std::vector<StorageItem>& cleanup,
    const std::set<std::string>& trashed, const StorageModel::ItemMeasurer& measure);

} // namespace tarnel
