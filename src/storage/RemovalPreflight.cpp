/*
 * Two checks to run before a removal, which answer by throwing: a normal return means nothing was
 * found against it. The first turns the application paths into targets once, then compares the
 * listed processes with them by executable, APPIMAGE value and Flatpak id. The second walks the
 * application folders for an AppImage that has the owner's id but another path. Both poll the
 * cancel callback as they go.
 */
#include "storage/RemovalPreflight.h"

#include "platform/ProcFs.h"
#include "platform/ProcessEnvironment.h"
#include "storage/ApplicationRules.h"
#include "storage/ItemTreeWalk.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"

namespace tarnel {
namespace {

struct Target {
    std::string path; // normalized, raw bytes
    std::string name; // shown in the refusal
    std::optional<std::string> flatpakId;
    std::optional<std::string> snapFolder; // "/snap/NAME"
};

// Takes the last component and cuts its last extension: "/opt/Foo.AppImage" gives "Foo". A name
// whose only dot comes first, such as ".tool", stays whole because of the dot > 0 test.
std::string displayName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace

void ensureNotRunning(const std::set<std::string>& applicationPaths, const StorageCancelCheck& cancelled,
    const std::string& procRoot)
{
    if (applicationPaths.empty())
        return;
    std::vector<Target> targets;
    for (const auto& path : applicationPaths) {
        Target t { normalizedPath(path), displayName(normalizedPath(path)), std::nullopt, std::nullopt };
        if (auto bundle = openApplicationBundle(t.path, "/")) {
            if (bundle->origin == ApplicationOrigin::flatpak)
                t.flatpakId = bundle->packageName;
            else if (bundle->origin == ApplicationOrigin::snap)
                t.snapFolder = "/snap/" + bundle->packageName;
        }
        targets.push_back(std::move(t));
    }
    ProcFs proc(procRoot);
    const std::vector<int32_t> pids = proc.listPids();
    // An empty list is taken as a failed read, not as an idle system: passing here would report
    // the applications as not running without having looked at a single process.
    if (pids.empty())
        throw StorageError(StorageError::Kind::unreadable, "running processes");
    for (const int32_t pid : pids) {
        if (cancelled && cancelled())
            throw StorageCancelled();
        if (pid <= 0)
            continue;
        const auto exe = proc.exe(pid);
        std::optional<std::string> appImage;
        std::optional<std::string> flatpak;
        // The environment and the Flatpak id are read at most once per process, for the first
        // target that needs them, however many targets there are. The flags also remember a read
        // that found nothing.
        bool environmentRead = false, flatpakRead = false;
        for (const auto& t : targets) {
            if (exe && isSameOrInside(*exe, t.path))
                throw StorageError(StorageError::Kind::running, t.name);
            if (t.snapFolder && exe && isSameOrInside(*exe, *t.snapFolder))
                throw StorageError(StorageError::Kind::running, t.name);
            // A running AppImage executes from its own mount; the runtime leaves
            // the file's path in APPIMAGE.
            if (!environmentRead) {
                appImage = processEnvironmentValue(pid, "APPIMAGE", procRoot);
                environmentRead = true;
            }
            if (appImage && normalizedPath(*appImage) == t.path)
                throw StorageError(StorageError::Kind::running, t.name);
            if (t.flatpakId) {
                if (!flatpakRead) {
                    flatpak = flatpakApplicationOf(pid, procRoot);
                    flatpakRead = true;
                }
                if (flatpak && *flatpak == *t.flatpakId)
                    throw StorageError(StorageError::Kind::running, t.name);
            }
        }
    }
}

void ensureNoOtherAppCopy(const StorageItem& item, const std::string& home,
    const std::optional<std::vector<std::string>>& folders, const StorageCancelCheck& cancelled)
{
    // Without a known owner there is no id to search for and no path to leave out.
    if (!item.ownerBundleID || !item.ownerAppPath)
        return;
    const std::vector<std::string> searched = folders ? *folders : std::vector<std::string> { home + "/Applications" };
    for (const auto& folder : searched) {
        if (!readStorageStamp(folder))
            continue;
        bool failed = false;
        // Set inside the walk's stop callback, by an assignment within its condition, so that a
        // stop asked for through cancelled can be told from one caused by a found conflict.
        bool stopped = false;
        std::optional<std::string> conflict;
        ItemTreeWalk walk(
            [&](const ItemTreeWalk::Entry& e) {
                if (!e.name.empty() && e.name[0] == '.')
                    return false;
                if (e.stamp.isRegular() && e.path != *item.ownerAppPath && !conflict) {
                    auto bundle = openApplicationBundle(e.path, home);
                    if (bundle && bundle->origin == ApplicationOrigin::appImage && bundle->id == item.ownerBundleID)
                        conflict = e.path;
                }
                return true;
            },
            [&](const std::string&, int) { failed = true; },
            [&] { return (cancelled && cancelled() && (stopped = true)) || conflict.has_value(); });
        int rootError = 0;
        walk.walk(folder, &rootError);
        if (stopped)
            throw StorageCancelled();
        if (conflict) {
            const size_t slash = conflict->rfind('/');
            throw StorageError(
                StorageError::Kind::unsafe, item.url + " (shared by " + conflict->substr(slash + 1) + ")");
        }
        // Tested after the conflict: a copy already found refuses the removal whatever else
        // failed, while without one an unreadable spot could still hold a copy, so that refuses
        // too.
        if (rootError || failed)
            throw StorageError(StorageError::Kind::unreadable, folder);
    }
}

} // namespace tarnel
