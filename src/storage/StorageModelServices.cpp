/*
 * Fills the table of functions through which the storage model scans, measures, checks and removes
 * items and moves work between threads. Scan entries pack their arguments into one request or
 * input struct, turn the stop token into a polled callback and return the scan's result. Removal
 * is guarded by checkRequest for a whole request and checkItem for one item; both refuse by
 * throwing. The thread entries post work to the main thread or start a detached thread, so nothing
 * here waits for that work to end.
 */
#include "storage/StorageModel.h"

#include "base/MainThread.h"
#include "storage/CategoryScans.h"
#include "storage/InstalledApplications.h"
#include "storage/ItemMeasurement.h"
#include "storage/LensDiskReader.h"
#include "storage/LensScanDriver.h"
#include "storage/RemovalPreflight.h"
#include "storage/StoragePaths.h"
#include "storage/StorageTrash.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarnel {

namespace {

// Falls back to "/" when HOME is unset, empty or relative, so callers get an absolute path in
// every case.
std::string currentHome()
{
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "/";
}

// The stop token is captured by value: copies share one stop state, so a stop requested by the
// caller is seen here even after the caller's own token is gone.
LensScanRequest lensRequest(const std::string& root, bool hidden, const std::set<std::string>& ignored,
    const StorageModel::Progress& progress, std::stop_token stop)
{
    LensScanRequest request;
    request.root = root;
    request.includeHidden = hidden;
    request.ignored = ignored;
    request.progress = progress;
    request.cancelled = [stop] { return stop.stop_requested(); };
    return request;
}

} // namespace

// Checks a whole removal before anything is touched: no application of the
// request runs, no space-lens folder holds or lies in an excluded path (both
// sides normalized), and every local item is still what was measured.
static void checkRemovalRequest(const StorageRemovalRequest& request, const std::set<std::string>& excluded)
{
    ensureNotRunning(request.applicationPaths);
    for (const auto& item : request.items) {
        if (item.explorerFolder) {
            const std::string path = normalizedPath(item.url);
            for (const auto& raw : excluded) {
                const std::string e = normalizedPath(raw);
                // Tested both ways, as removing a folder also takes what lies below it. With
                // /data/keep excluded, both /data and /data/keep/old are refused, while
                // /data/keep2 passes.
                if (isSameOrInside(path, e) || isSameOrInside(e, path))
                    throw StorageError(StorageError::Kind::unsafe, item.url + " (contains excluded items)");
            }
        }
        if (!item.cloudRemote) {
            verifyRemovable(item);
            ensureNoOtherAppCopy(item, currentHome());
        }
    }
}

StorageModel::Services StorageModel::Services::system()
{
    Services services;
    // The tarnel:: prefix is needed: inside this member function the bare name would find the
    // trashItem member of Services, not the free function. The same holds for deleteItem below.
    services.trashItem = [](const std::string& path, const std::string& root, const StorageStamp& measured) {
        return tarnel::trashItem(path, root, measured);
    };
    services.deleteItem = [](const std::string& path, const std::string& root, const StorageStamp& measured) {
        tarnel::deleteItem(path, root, measured);
    };
    services.adminRunner = AdminCommand::defaultRunner();
    services.lensDevice = [](const std::string& path) { return LensDiskReader().device(path); };
    services.diskSpaceReader = [](const std::string& path) { return LensDiskReader().checkDiskUnchanged(path); };
    services.expectedItemCount = [](const std::string& root, const std::map<std::string, int64_t>& counts) {
        return LensDiskReader().expectedItemCount(root, counts);
    };
    services.lensScanner = [](const std::string& root, bool hidden, const std::set<std::string>& ignored,
                               const Progress& progress, const std::shared_ptr<LensScanFeed>& feed,
                               std::stop_token stop) {
        LensScanRequest request = lensRequest(root, hidden, ignored, progress, stop);
        // The feed is optional. When given, it has to be bound before scanLensRoot is called,
        // since the scan is handed nothing but the request.
        if (feed)
            LensScanFeed::bind(feed, request);
        return scanLensRoot(request);
    };
    services.lensFolderScanner = [](const std::string& root, const std::string& folder, bool hidden,
                                     const std::set<std::string>& ignored, const Progress& progress,
                                     std::stop_token stop) {
        // The folder is walked; the scan's root is the scope its part is measured within.
        LensScanRequest request = lensRequest(folder, hidden, ignored, progress, stop);
        request.scope = root;
        return scanLensRoot(request);
    };
    services.applicationsScanner = [](const std::vector<KnownStorageApp>& known, const std::set<std::string>& ignored,
                                       const Progress& progress, std::stop_token stop) {
        ApplicationScanInput input;
        input.known = known;
        input.ignored = ignored;
        input.progress = progress;
        input.cancelled = [stop] { return stop.stop_requested(); };
        return scanInstalledApplications(input);
    };
    services.filesScanner = [](const std::string& root, uint64_t minimum, bool projects,
                                const std::set<std::string>& ignored, const Progress& progress, std::stop_token stop) {
        FolderFileScanInput input;
        input.root = root;
        input.minimum = minimum;
        input.includeProjects = projects;
        input.ignored = ignored;
        input.progress = progress;
        input.cancelled = [stop] { return stop.stop_requested(); };
        return scanFolderFiles(input);
    };
    services.cleanupScanner = [](const std::set<std::string>& ignored, const Progress& progress,
                                  std::stop_token stop) {
        CleanupScanInput input;
        input.ignored = ignored;
        input.progress = progress;
        input.cancelled = [stop] { return stop.stop_requested(); };
        return scanCleanupItems(input);
    };
    // Turns the exception of ensureNotRunning into an answer. A running application gives the
    // error's subject; a StorageError of another kind gives nullopt, the same as when nothing was
    // thrown, and other exceptions pass through.
    services.runningApplicationName = [](const std::set<std::string>& paths) -> std::optional<std::string> {
        try {
            ensureNotRunning(paths);
        } catch (const StorageError& error) {
            if (error.kind() == StorageError::Kind::running)
                return error.subject();
        }
        return std::nullopt;
    };
    services.checkRequest = checkRemovalRequest;
    // Runs the same two local checks as checkRemovalRequest, but looks at neither running
    // applications, excluded paths nor cloudRemote.
    services.checkItem = [](const StorageItem& item) {
        verifyRemovable(item);
        ensureNoOtherAppCopy(item, currentHome());
    };
    services.measureItem = [](const std::string& path, StorageKind kind, const std::string& allowedRoot,
                               const std::optional<std::string>& ownerAppPath) {
        return measureStorageItem(path, kind, allowedRoot, ownerAppPath);
    };
    services.trashCloudItem = [](const CloudRemoteRef&) {
        throw StorageError(StorageError::Kind::failed, "Sign in to this cloud drive again to remove its items.");
    };
    services.toMain = [](std::function<void()> work) { postToMain(std::move(work)); };
    // Only the waiting happens on the new thread; work itself is posted to the main thread once
    // the seconds have passed. There is no handle to cancel it, so work must check for itself
    // whether it is still wanted.
    services.afterOnMain = [](double seconds, std::function<void()> work) {
        // Without mutable the captured function would be const, and std::move would copy it
        // instead of moving it.
        std::thread([seconds, work = std::move(work)]() mutable {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            postToMain(std::move(work));
        }).detach();
    };
    // An exception that leaves work on this thread ends the program through std::terminate, so
    // work has to catch its own errors. Nobody joins the thread, so whatever work refers to must
    // stay alive without the caller's help.
    services.runDetached = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    services.now = [] { return currentDate(); };
    return services;
}

} // namespace tarnel
