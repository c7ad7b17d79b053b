/*
 * Lists files and folders that take up space, either as the larger files of a chosen folder or as
 * cleanup candidates across a home folder. scanFolderFiles checks its root, walks the tree with
 * one set of filters and returns the files sorted by size. scanCleanupItems first maps application
 * ids to installed applications, then measures caches, log folders, tool caches and the Trash, and
 * finally reuses scanFolderFiles to find installers in Downloads. Candidates without a certain
 * owner stay in the list but carry a blocked reason. Cancellation leaves both scans as an
 * exception, while trouble with a single entry is collected in the result's issues.
 */
#include "storage/CategoryScans.h"

#include "base/XdgDirs.h"
#include "platform/DesktopIndex.h"
#include "platform/MountTable.h"
#include "storage/InstalledApplications.h"
#include "storage/ItemMeasurement.h"
#include "storage/ItemSets.h"
#include "storage/ItemTreeWalk.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"
#include "storage/StorageSafety.h"
#include "storage/StorageText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

std::string lowerExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    // A dot at the start marks a hidden file and not an extension, so ".deb" gives an empty
    // string. Only the last part counts: "archive.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ext(name.substr(dot + 1));
    // The cast matters because tolower is undefined for negative values, which bytes of non-ASCII
    // names can be where char is signed.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string currentHome(const std::string& given)
{
    return normalizedPath(given.empty() ? xdg::homeDir().string() : given);
}

struct ToolCache {
    const char* tool;
    const char* relative; // below the cache folder ("~" prefix: below home)
};

// Caches that a developer tool fills and refills by itself.
constexpr std::array<ToolCache, 7> ToolCaches { { { "pip", "pip" }, { "npm", "~/.npm/_cacache" }, { "yarn", "yarn" },
    { "go-build", "go-build" }, { "cargo registry", "~/.cargo/registry" }, { "gradle", "~/.gradle/caches" },
    { "thumbnails", "thumbnails" } } };

// lstat looks at the entry itself, so a link is judged by its own owner and not by its target's. A
// path that cannot be examined counts as not owned.
bool ownedByUser(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

} // namespace

bool isRemoteFileSystem(const std::string& fsType)
{
    // fuseblk carries local disks (NTFS, exFAT): those are walked like any disk.
    if (fsType == "fuse" || fsType.rfind("fuse.", 0) == 0)
        return true;
    return fsType == "nfs" || fsType == "nfs4" || fsType == "cifs" || fsType == "smb3" || fsType == "smbfs"
        || fsType == "sshfs";
}

StorageScanResult scanFolderFiles(const FolderFileScanInput& input)
{
    throwIfCancelled(input.cancelled);
    const std::string root = normalizedPath(input.root);
    auto unsafe = [&] { return StorageError(StorageError::Kind::unsafe, input.root); };
    // Not every desktop makes a Downloads folder: a missing root is not a protected one.
    int missing = 0;
    // This test must come before the next one, which would otherwise report a missing folder as a
    // protected one. Errors other than ENOENT fall through to that check.
    if (!input.root.empty() && input.root[0] == '/' && !readStorageStamp(root, &missing) && missing == ENOENT)
        throw StorageError(StorageError::Kind::failed, input.root + " doesn't exist. Choose another folder.");
    if (input.root.empty() || input.root[0] != '/' || !isLinkFreePath(root) || root == "/" || isSystemLocation(root))
        throw unsafe();
    // The root is absolute and not "/" by now, so a slash is always found and a name follows it.
    const size_t slash = root.rfind('/');
    if (isPackageName(std::string_view(root).substr(slash + 1)))
        throw unsafe();
    StorageScanResult result;
    // A project folder as the root is not an error: the caller gets an empty result with an
    // explanation in its issues.
    if (!input.includeProjects && isProjectFolder(root)) {
        result.issues.push_back("This is a project folder. Enable Include project folders to scan it.");
        return result;
    }
    const std::string home = currentHome(input.home);
    const std::string snapData = home + "/snap";
    // Mount points are normalised like the walked paths, so that the lookup by entry path below
    // can match them.
    std::set<std::string> remoteMounts;
    for (const auto& m : platform::readMountTable()) {
        if (isRemoteFileSystem(m.fsType))
            remoteMounts.insert(normalizedPath(m.mountPoint));
    }
    const auto syncRoots = readSyncRoots(home);
    bool stopped = false;
    std::set<std::pair<uint64_t, uint64_t>> listedFiles; // device, inode
    // True is returned only for a folder that should be entered. Files are recorded as a side
    // effect and return false like everything that is skipped.
    ItemTreeWalk walk(
        [&](const ItemTreeWalk::Entry& e) {
            if (e.name[0] == '.')
                return false; // hidden entries are not part of the listing
            // Counted before the filters below, so the number covers ignored entries, links and
            // skipped folders as well, but not hidden ones. Progress is reported at every
            // hundredth entry to keep the callback cheap.
            ++result.visited;
            if (input.progress && result.visited % 100 == 0)
                input.progress(result.visited, std::string(e.name));
            if (isIgnoredPath(e.path, input.ignored) || isSameOrInside(e.path, snapData) || e.stamp.isSymlink())
                return false;
            if (e.stamp.isDirectory()) {
                // Packages and remote mounts are neither listed nor entered, so one slow or
                // unreachable network folder does not hold up the scan.
                if (isPackageName(e.name) || remoteMounts.count(e.path))
                    return false;
                return input.includeProjects || !isProjectFolder(e.path);
            }
            // A file bind-mounted into the tree (or linked twice) is one file: listed once.
            if (e.stamp.isRegular() && uint64_t(std::max<int64_t>(e.stamp.size, 0)) >= input.minimum
                && listedFiles.insert({ e.stamp.device, e.stamp.inode }).second)
                result.files.push_back(measuredFileItem(e.path, e.stamp, StorageKind::file, root, syncRoots));
            return false;
        },
        [&](const std::string& path, int error) {
            result.issues.push_back("Couldn't read " + path + ": " + std::strerror(error) + ".");
        },
        [&] { return stopped || (input.cancelled && input.cancelled() && (stopped = true)); });
    int rootError = 0;
    walk.walk(root, &rootError);
    // Cancellation is checked before anything else, so a partial list is never returned as a
    // finished result.
    if (stopped)
        throw StorageCancelled();
    // An unreadable root fails the scan, whereas unreadable entries further down were only added
    // to the issues.
    if (rootError)
        throw StorageError(StorageError::Kind::unreadable, input.root);
    sortStorageItemsBySize(result.files);
    if (input.progress)
        input.progress(result.visited, "Finished");
    return result;
}

StorageScanResult scanCleanupItems(const CleanupScanInput& input)
{
    StorageScanResult result;
    const std::string home = currentHome(input.home);
    const std::vector<std::string> desktopFolders
        = input.desktopFolders.empty() ? ApplicationScanInput::applicationDesktopFolders() : input.desktopFolders;
    const std::string appImageFolder = input.appImageFolder.empty() ? home + "/Applications" : input.appImageFolder;

    // Who owns which id: every installed application's.
    std::map<std::string, std::vector<std::string>> bundlesById;
    auto index = makeApplicationIndex(desktopFolders);
    const ApplicationPaths apps = collectApplicationPaths(*index, desktopFolders, appImageFolder, input.cancelled);
    // An id may collect several paths, for instance an AppImage and a desktop entry with the same
    // id. Such an id has no single owner, and `offer` below treats it as unconfirmed.
    for (const auto& a : apps.appImages) {
        if (auto b = openApplicationBundle(a, home, index.get()); b && b->id)
            bundlesById[*b->id].push_back(a);
    }
    for (const auto& [path, folder] : apps.desktopEntries) {
        if (auto b = openApplicationBundle(path, home, index.get()); b && b->id)
            bundlesById[*b->id].push_back(path);
    }
    const bool appsComplete = apps.complete;
    const auto syncRoots = readSyncRoots(home);
    const UserDataFolders data = userDataFolders(home);

    std::map<std::string, std::string> toolOf; // cache path → tool
    std::vector<std::pair<std::string, std::string>> outside; // tool caches outside the cache folder
    for (const auto& t : ToolCaches) {
        const std::string rel = t.relative;
        // "~/.npm/_cacache" loses its "~" and becomes home + "/.npm/_cacache". Entries without the
        // prefix, such as "pip", are keyed by their full path below the cache folder, where the
        // folder search looks them up.
        if (rel.rfind("~/", 0) == 0)
            outside.emplace_back(home + rel.substr(1), t.tool);
        else
            toolOf[data.cache + "/" + rel] = t.tool;
    }

    auto offer = [&](const std::string& path, StorageKind kind, const std::string& allowedRoot, const std::string& name,
                     const std::optional<std::string>& tool) {
        // This stands outside the try block, so a cancellation noticed here ends the scan and does
        // not become an issue.
        throwIfCancelled(input.cancelled);
        if (isIgnoredPath(path, input.ignored) || !isLinkFreePath(path))
            return;
        auto owners = bundlesById.find(name);
        // The folder name must equal an installed application's id exactly, and just one installed
        // path may have that id.
        const bool one = owners != bundlesById.end() && owners->second.size() == 1;
        try {
            StorageItem item = measureStorageItem(path, kind, allowedRoot,
                one ? std::optional<std::string>(owners->second.front()) : std::nullopt, input.cancelled, &syncRoots);
            // The order decides the owner. A known tool cache is attributed to its tool only if
            // the current user owns it. Otherwise a single matching application is accepted, but
            // only when the application list is complete, since a missing entry could be a second
            // owner. Everything else is listed with a blocked reason.
            if (tool && ownedByUser(path))
                item.ownerBundleID = *tool;
            else if (one && appsComplete)
                item.ownerBundleID = name;
            else
                item.blockedReason = OwnershipNote;
            result.files.push_back(std::move(item));
        } catch (const StorageError& e) {
            result.issues.push_back(e.what());
        }
        ++result.visited;
        if (input.progress)
            input.progress(result.visited, name);
    };

    // The visible entries of a searched folder, each handed to `each`.
    auto searchFolder = [&](const std::string& folder, const std::function<void(const std::string&)>& each) {
        // A folder that does not exist is normal and passes without a message, while one behind a
        // link or one that cannot be listed adds an issue.
        if (!readStorageStamp(folder))
            return;
        if (!isLinkFreePath(folder)) {
            result.issues.push_back("Couldn't safely read " + folder);
            return;
        }
        bool failed = false;
        auto names = listFolderNames(folder, &failed);
        if (failed) {
            result.issues.push_back(StorageError(StorageError::Kind::unreadable, folder).what());
            return;
        }
        // Sorting makes the order of offers, progress calls and issues independent of the order in
        // which the folder is listed.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (name[0] != '.')
                each(name);
        }
    };
    // Caches, then program log folders ($XDG_STATE_HOME/NAME/log or logs).
    searchFolder(data.cache, [&](const std::string& name) {
        const std::string path = data.cache + "/" + name;
        auto tool = toolOf.find(path);
        offer(path, StorageKind::cache, data.cache, name,
            tool == toolOf.end() ? std::nullopt : std::optional<std::string>(tool->second));
    });
    searchFolder(data.state, [&](const std::string& name) {
        for (const char* logs : { "/logs", "/log" }) {
            const std::string path = data.state + "/" + name + logs;
            // Most programs have neither folder, so existence is tested first to keep `offer` from
            // adding an issue for each.
            auto stamp = readStorageStamp(path);
            if (stamp && stamp->isDirectory())
                offer(path, StorageKind::logs, data.state + "/" + name, name, std::nullopt);
        }
    });
    for (const auto& [path, tool] : outside) {
        auto stamp = readStorageStamp(path);
        // These caches lie outside the cache folder, so each one's own parent serves as the
        // allowed root. The tool name is passed twice: as the name to look up and report, and as
        // the tool that may own it.
        if (stamp && stamp->isDirectory())
            offer(path, StorageKind::cache, parentPath(path).value_or("/"), tool, tool);
    }
    // The Trash: shown for its size, emptied in the file manager.
    const std::string trash = data.data + "/Trash";
    if (readStorageStamp(trash) && isLinkFreePath(trash) && !isIgnoredPath(trash, input.ignored)) {
        try {
            StorageItem item = measureStorageItem(trash, StorageKind::file, data.data, std::nullopt, input.cancelled, &syncRoots);
            // The reason is set without any owner check, so the Trash is always blocked.
            // isTrashCleanupItem recognises the item by this same note, so the two must change
            // together.
            item.blockedReason = TrashNote;
            result.files.push_back(std::move(item));
        } catch (const StorageError& e) {
            result.issues.push_back(e.what());
        }
    }
    // Installers in Downloads.
    const std::string downloads = userDownloadsFolder(home);
    // scanFolderFiles throws for a missing root, so Downloads is scanned only when it exists.
    if (readStorageStamp(downloads)) {
        FolderFileScanInput files;
        files.root = downloads;
        // No minimum size, because an installer such as a flatpakref can be a very small file.
        files.minimum = 0;
        files.includeProjects = false;
        files.ignored = input.ignored;
        files.home = home;
        files.progress = input.progress;
        files.cancelled = input.cancelled;
        StorageScanResult found = scanFolderFiles(files);
        for (auto& f : found.files) {
            const size_t slash = f.url.rfind('/');
            // All files of Downloads were measured, but only installers are kept. The issues and
            // the visited count of the whole walk are added below.
            if (isInstallerName(std::string_view(f.url).substr(slash + 1)))
                result.files.push_back(std::move(f));
        }
        result.issues.insert(result.issues.end(), found.issues.begin(), found.issues.end());
        result.visited += found.visited;
    }
    result.files = outermostStorageItems(result.files);
    sortStorageItemsBySize(result.files);
    return result;
}

bool isTrashCleanupItem(const StorageItem& item)
{
    constexpr std::string_view Trash = "/Trash";
    // All conditions must hold: the kind, the note and a path ending in "/Trash". The strict size
    // test excludes a url that is just "/Trash" and keeps the compare position in range.
    return item.kind == StorageKind::file && item.blockedReason == TrashNote && item.url.size() > Trash.size()
        && item.url.compare(item.url.size() - Trash.size(), Trash.size(), Trash) == 0;
}

bool isInstallerName(std::string_view name)
{
    // The entries must be lowercase because lowerExtension lowers the name's extension first, so
    // "Setup.DEB" matches "deb". A name without an extension gives an empty string, which is not
    // in the set.
    static const std::set<std::string> Installers { "deb", "rpm", "snap", "flatpak", "flatpakref", "run" };
    return Installers.count(lowerExtension(name)) > 0;
}

} // namespace tarnel
