/*
 * Finds the installed applications, gives each a version, a size and its related files, and lists
 * what known applications that are gone left behind. The scan collects AppImages and desktop
 * entries, drops duplicates and ignored paths, and opens the rest as bundles. The version source
 * must be prepared with those bundles before any is read, because package versions and package
 * sizes both come from the path-to-package map filled there. Leftovers are looked for after the
 * reading, once it is known which ids and paths are still in use; files shared between
 * applications are marked last.
 */
#include "storage/InstalledApplications.h"

#include "base/LocalizedCompare.h"
#include "base/XdgDirs.h"
#include "platform/DesktopIndex.h"
#include "platform/ToolRunner.h"
#include "storage/ItemMeasurement.h"
#include "storage/ItemSets.h"
#include "storage/ItemTreeWalk.h"
#include "storage/StorageError.h"
#include "storage/StoragePaths.h"
#include "storage/StorageText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tarnel {
namespace {

constexpr const char* Dash = "\u2014";
// The limit is handed to each tool run, not to the scan as a whole. Flatpak versions take one run
// per application, so their waits can add up.
constexpr double ToolTimeout = 20.0;

std::string fileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last extension goes: "Foo-1.2.AppImage" becomes "Foo-1.2". A name whose only dot comes
// first, such as ".foo", stays whole instead of becoming empty.
std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isExecutableFile(const char* path) { return ::access(path, X_OK) == 0; }

} // namespace

std::map<std::string, std::string> parseDpkgSearch(std::string_view text)
{
    std::map<std::string, std::string> out;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        // Diversion lines also hold a colon and a path, so without this skip their opening words
        // would be stored as a package name.
        if (line.rfind("diversion by", 0) == 0)
            continue;
        // The colon counts only with a space after it, because a package name may carry its
        // architecture: "libfoo:amd64: /usr/share/x" splits into "libfoo:amd64" and the path.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string packages = line.substr(0, colon);
        const std::string path = line.substr(colon + 2);
        // When several packages own a path, as in "foo, bar: /usr/share/x", the first one stands
        // for it. A path that appears on more than one line likewise keeps its first package.
        const std::string first = trimmedText(packages.substr(0, packages.find(',')));
        if (!first.empty() && !path.empty() && path[0] == '/')
            out.emplace(path, first);
    }
    return out;
}

std::map<std::string, std::string> parseDpkgVersions(std::string_view text)
{
    std::map<std::string, std::string> out;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size())
            continue;
        const std::string package = line.substr(0, tab);
        const std::string version = trimmedText(line.substr(tab + 1));
        out[package] = version;
        // The version is also stored under the name without its architecture, so either form finds
        // it. With "foo:amd64" at 1.0 followed by "foo:i386" at 2.0, plain "foo" stays 1.0, since
        // emplace keeps the first entry. For a name without a colon this changes nothing.
        out.emplace(package.substr(0, package.find(':')), version);
    }
    return out;
}

std::optional<std::string> parseFlatpakInfoVersion(std::string_view text)
{
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        // The field names may be indented, so the line is trimmed before its start is compared. An
        // empty value doesn't end the search; none is returned when no line gives a version.
        const std::string t = trimmedText(line);
        if (t.rfind("Version:", 0) == 0) {
            std::string v = trimmedText(t.substr(8));
            if (!v.empty())
                return v;
        }
    }
    return std::nullopt;
}

std::map<std::string, std::string> parseSnapList(std::string_view text)
{
    std::map<std::string, std::string> out;
    std::istringstream lines { std::string(text) };
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        // Only the first line can be the header. If it doesn't start with "Name" it is read as
        // data, and a later line that does is not dropped.
        if (header) {
            header = false;
            if (line.rfind("Name", 0) == 0)
                continue;
        }
        std::istringstream words(line);
        std::string name, version;
        // Columns are split at any run of blanks and those after the second are ignored. A line
        // with fewer than two words adds nothing.
        if (words >> name >> version)
            out[name] = version;
    }
    return out;
}

// Looks up all packaged bundles with two runs of dpkg-query instead of two per application: the
// first maps desktop entries to packages, the second maps those packages to versions. Where the
// tool is missing or a run gives no output, the lookups that depend on it find nothing and the
// version is shown as a dash.
void ToolApplicationVersions::prepare(const std::vector<ApplicationBundle>& bundles)
{
    std::vector<std::string> paths;
    for (const auto& b : bundles) {
        if (b.origin == ApplicationOrigin::package)
            paths.push_back(b.path);
    }
    if (paths.empty() || !isExecutableFile("/usr/bin/dpkg-query"))
        return;
    std::vector<std::string> args { "-S", "--" };
    args.insert(args.end(), paths.begin(), paths.end());
    if (auto out = runTool("/usr/bin/dpkg-query", args, ToolTimeout, false))
        m_packageOfPath = parseDpkgSearch(*out);
    // The tab and the line break are what parseDpkgVersions splits on, so this format and that
    // parser have to change together.
    std::vector<std::string> query { "-W", "-f=${binary:Package}\t${Version}\n", "--" };
    // Several desktop entries can belong to one package; the set asks for each package once.
    std::set<std::string> packages;
    for (const auto& [path, package] : m_packageOfPath)
        packages.insert(package);
    if (packages.empty())
        return;
    query.insert(query.end(), packages.begin(), packages.end());
    if (auto out = runTool("/usr/bin/dpkg-query", query, ToolTimeout, false))
        m_packageVersions = parseDpkgVersions(*out);
}

// Every unknown version comes back as a dash, never as an empty text. Packaged applications are
// answered from the maps filled by prepare, so before that call they all get the dash; Flatpak and
// snap run their own tool here.
std::string ToolApplicationVersions::versionOf(const ApplicationBundle& bundle)
{
    switch (bundle.origin) {
    case ApplicationOrigin::appImage: return bundle.appImageVersion.value_or(Dash);
    case ApplicationOrigin::package: {
        auto package = m_packageOfPath.find(bundle.path);
        if (package == m_packageOfPath.end())
            return Dash;
        auto version = m_packageVersions.find(package->second);
        return version == m_packageVersions.end() ? Dash : version->second;
    }
    case ApplicationOrigin::flatpak: {
        if (bundle.packageName.empty() || bundle.packageName[0] == '-' || !isExecutableFile("/usr/bin/flatpak"))
            return Dash;
        auto out = runTool("/usr/bin/flatpak", { "info", "--", bundle.packageName }, ToolTimeout, true);
        return out ? parseFlatpakInfoVersion(*out).value_or(Dash) : Dash;
    }
    case ApplicationOrigin::snap: {
        if (!m_snaps) {
            // The empty map is put in place before the tool runs. If snap is missing or fails, the
            // map stays empty and the list isn't asked for again with each further snap.
            m_snaps.emplace();
            if (isExecutableFile("/usr/bin/snap")) {
                if (auto out = runTool("/usr/bin/snap", { "list" }, ToolTimeout, true))
                    m_snaps = parseSnapList(*out);
            }
        }
        auto found = m_snaps->find(bundle.packageName);
        return found == m_snaps->end() ? Dash : found->second;
    }
    case ApplicationOrigin::local: return Dash;
    }
    return Dash;
}

// Answers from the map filled by prepare, like versionOf; before that call, or for an entry no
// package owns, there is none.
std::optional<std::string> ToolApplicationVersions::packageOf(const ApplicationBundle& bundle)
{
    if (bundle.origin != ApplicationOrigin::package)
        return std::nullopt;
    auto found = m_packageOfPath.find(bundle.path);
    return found == m_packageOfPath.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<uint64_t> dpkgPackageBytes(const std::string& package, const std::string& info)
{
    // A package name never holds a slash; anything else names no list of dpkg's.
    if (package.empty() || package[0] == '.' || package.find('/') != std::string::npos)
        return std::nullopt;
    // The list is tried under the full name first, then without the architecture: "foo:amd64"
    // looks for "foo:amd64.list" and then "foo.list".
    std::ifstream list(info + "/" + package + ".list");
    if (!list) {
        const size_t colon = package.find(':');
        if (colon == std::string::npos || colon == 0)
            return std::nullopt;
        // A successful open clears the failed state of the first attempt, so the same stream can
        // be read from here on.
        list.open(info + "/" + package.substr(0, colon) + ".list");
        if (!list)
            return std::nullopt;
    }
    std::set<std::pair<uint64_t, uint64_t>> seen;
    uint64_t bytes = 0;
    for (std::string line; std::getline(list, line);) {
        struct stat st {};
        // lstat keeps a symbolic link from being counted as its target. Folders, links and listed
        // files that no longer exist add nothing to the sum.
        if (line.empty() || line[0] != '/' || ::lstat(line.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Hard links share device and inode and count once: two names of one 5 MB file add 5 MB,
        // not 10.
        if (seen.insert({ uint64_t(st.st_dev), uint64_t(st.st_ino) }).second)
            bytes += uint64_t(st.st_size);
    }
    return bytes;
}

// Adds up the sizes of the regular files below the folder, a file with several hard links once.
// Folders that can't be read are passed over without an error, so the sum can be lower than the
// real size; cancelling throws instead of returning part of it.
uint64_t folderFileBytes(const std::string& folder, const StorageCancelCheck& cancelled)
{
    std::set<std::pair<uint64_t, uint64_t>> seen;
    uint64_t bytes = 0;
    // The walk also returns when it is cancelled. This flag tells that end from a complete walk,
    // so that a partial sum isn't taken for the folder's size.
    bool stopped = false;
    ItemTreeWalk walk(
        [&](const ItemTreeWalk::Entry& e) {
            if (e.stamp.isRegular() && seen.insert({ e.stamp.device, e.stamp.inode }).second)
                bytes += e.stamp.size < 0 ? 0 : uint64_t(e.stamp.size);
            return true;
        },
        [](const std::string&, int) {}, [&] { return cancelled && cancelled() && (stopped = true); });
    walk.walk(folder);
    if (stopped)
        throw StorageCancelled();
    return bytes;
}

std::vector<std::string> ApplicationScanInput::applicationDesktopFolders()
{
    std::vector<std::string> out;
    for (const auto& f : DesktopIndex::systemApplicationFolders())
        out.push_back(normalizedPath(f.string()));
    // The Flatpak and snap export folders may already be among the system's. They are compared in
    // normalized form and added only when absent, behind the system's own.
    const std::string extra[] = { xdg::dataHome().string() + "/flatpak/exports/share/applications",
        "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications" };
    for (const auto& f : extra) {
        const std::string n = normalizedPath(f);
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    }
    return out;
}

std::unique_ptr<DesktopIndex> makeApplicationIndex(const std::vector<std::string>& desktopFolders)
{
    std::vector<std::filesystem::path> folders(desktopFolders.begin(), desktopFolders.end());
    return std::make_unique<DesktopIndex>(folders, DesktopIndex::systemSearchPath(), DesktopIndex::systemLanguage(),
        DesktopIndexOptions { false });
}

ApplicationPaths collectApplicationPaths(const DesktopIndex& index, const std::vector<std::string>& desktopFolders,
    const std::string& appImageFolder, const StorageCancelCheck& cancelled)
{
    ApplicationPaths out;
    // A missing AppImage folder is normal and gives no issue. One that exists but is reached
    // through a link isn't walked; it is reported and the result marked incomplete.
    if (readStorageStamp(appImageFolder)) {
        if (!isLinkFreePath(appImageFolder)) {
            out.issues.push_back("Couldn't read " + appImageFolder);
            out.complete = false;
        } else {
            bool stopped = false;
            ItemTreeWalk walk(
                [&](const ItemTreeWalk::Entry& e) {
                    // Returning false for a folder keeps the walk out of it, so nothing below a
                    // hidden folder is found either.
                    if (!e.name.empty() && e.name[0] == '.')
                        return false;
                    if (e.stamp.isRegular() && isAppImage(e.path))
                        out.appImages.push_back(e.path);
                    return true;
                },
                [&](const std::string& path, int) {
                    out.issues.push_back("Couldn't read " + path);
                    out.complete = false;
                },
                [&] { return cancelled && cancelled() && (stopped = true); });
            int rootError = 0;
            walk.walk(appImageFolder, &rootError);
            if (stopped)
                throw StorageCancelled();
            if (rootError) {
                out.issues.push_back("Couldn't read " + appImageFolder);
                out.complete = false;
            }
        }
    }
    for (const auto& entry : index.entries()) {
        throwIfCancelled(cancelled);
        // An AppImage's integrated entry stands for the AppImage, listed above.
        if (!entry.program.empty() && isSameOrInside(entry.program, appImageFolder))
            continue;
        std::string folder;
        // The deepest matching folder becomes the entry's allowed root. An entry in
        // /a/applications/sub gets that folder when both it and /a/applications are listed,
        // whatever their order. When none matches, the entry's own parent folder is used.
        for (const auto& f : desktopFolders) {
            if (isSameOrInside(entry.path, f) && f.size() > folder.size())
                folder = f;
        }
        out.desktopEntries.emplace_back(entry.path, folder.empty() ? parentPath(entry.path).value_or("/") : folder);
    }
    return out;
}

namespace {

// Gives the size of what the package manager put on disk. None means that it isn't known or, for
// AppImages and local applications, doesn't apply; the caller then keeps the size it measured for
// the item itself.
std::optional<uint64_t> installedBytes(const ApplicationBundle& bundle, const ApplicationReadContext& context)
{
    switch (bundle.origin) {
    case ApplicationOrigin::package: {
        auto package = context.versions ? context.versions->packageOf(bundle) : std::nullopt;
        return package ? dpkgPackageBytes(*package, context.dpkgInfo) : std::nullopt;
    }
    case ApplicationOrigin::flatpak: {
        // The installation holds exports/share/applications and app/<id>.
        const size_t exports = bundle.path.find("/exports/share/applications/");
        // The name becomes one component of a path. Empty, it would measure the whole app folder;
        // with a slash or as ".." it would lead to another one.
        if (exports == std::string::npos || bundle.packageName.empty() || bundle.packageName.find('/') != std::string::npos
            || bundle.packageName[0] == '.')
            return std::nullopt;
        // For /var/lib/flatpak/exports/share/applications/org.a.B.desktop and the package org.a.B
        // this is /var/lib/flatpak/app/org.a.B.
        const std::string folder = bundle.path.substr(0, exports) + "/app/" + bundle.packageName;
        auto stamp = readStorageStamp(folder);
        return stamp && stamp->isDirectory() ? std::optional<uint64_t>(folderFileBytes(folder, context.cancelled)) : std::nullopt;
    }
    case ApplicationOrigin::snap: {
        if (bundle.packageName.empty() || bundle.packageName.find('/') != std::string::npos || bundle.packageName[0] == '.')
            return std::nullopt;
        const std::string folder = context.snapRoot + "/" + bundle.packageName;
        auto stamp = readStorageStamp(folder);
        return stamp && stamp->isDirectory() ? std::optional<uint64_t>(folderFileBytes(folder, context.cancelled)) : std::nullopt;
    }
    case ApplicationOrigin::appImage:
    case ApplicationOrigin::local: break;
    }
    return std::nullopt;
}

bool isIconFileOf(std::string_view name, const std::string& icon)
{
    for (std::string_view extension : { ".png", ".svg", ".svgz", ".xpm" }) {
        // The lengths are compared first, which keeps both substr calls in range. The name has to
        // be exactly the icon plus an extension: "foo" matches "foo.png" but neither
        // "foo-symbolic.svg" nor "foo.PNG".
        if (name.size() == icon.size() + extension.size() && name.substr(0, icon.size()) == icon
            && name.substr(icon.size()) == extension)
            return true;
    }
    return false;
}

// The AppImage's menu entry and the icon files named by it, when they lie in the
// user's own data folder and no other entry shows that icon.
std::vector<std::string> appImageCompanions(const ApplicationBundle& bundle, const ApplicationReadContext& context)
{
    std::vector<std::string> out;
    if (bundle.origin != ApplicationOrigin::appImage || bundle.desktopEntry.empty())
        return out;
    const UserDataFolders folders = userDataFolders(context.home);
    if (!isSameOrInside(bundle.desktopEntry, folders.data + "/applications") || !isLinkFreePath(bundle.desktopEntry))
        return out;
    out.push_back(bundle.desktopEntry);
    const std::string& icon = bundle.icon;
    if (icon.empty() || !context.index)
        return out;
    // If another entry shows the same icon, only the menu entry is returned. The paths are
    // normalized so that the application's own entry isn't taken for another one.
    for (const auto& entry : context.index->entries()) {
        if (entry.icon == icon && normalizedPath(entry.path) != normalizedPath(bundle.desktopEntry))
            return out;
    }
    const std::string icons = folders.data + "/icons", pixmaps = folders.data + "/pixmaps";
    // An icon given as an absolute path names one file, so there is no search. It counts only as a
    // regular file inside the user's icons or pixmaps folder.
    if (icon[0] == '/') {
        auto stamp = readStorageStamp(icon);
        if (stamp && stamp->isRegular() && (isSameOrInside(icon, icons) || isSameOrInside(icon, pixmaps)))
            out.push_back(icon);
        return out;
    }
    if (icon.find('/') != std::string::npos)
        return out;
    // Themes hold <theme>/<size>/<context>/<icon>.<ext>; pixmaps the icon itself.
    for (const auto& [folder, depth] : { std::pair<std::string, int> { icons, 4 }, { pixmaps, 1 } }) {
        if (!readStorageStamp(folder) || !isLinkFreePath(folder))
            continue;
        ItemTreeWalk walk(
            [&](const ItemTreeWalk::Entry& e) {
                // The depth has to match exactly: icons/hicolor/48x48/apps/foo.png lies at 4 and
                // pixmaps/foo.png at 1. A file of the right name at another depth is left out.
                if (e.stamp.isRegular() && e.depth == depth && isIconFileOf(e.name, icon))
                    out.push_back(e.path);
                // Stops the descent at the level where the icons lie, so deeper folders aren't
                // read.
                return e.stamp.isDirectory() && e.depth < depth;
            },
            [](const std::string&, int) {});
        // Sorting gives the companions the same order on each run, whatever order the file system
        // lists them in.
        walk.setSorted(true);
        walk.walk(folder);
    }
    return out;
}

} // namespace

// Opens the path as a bundle, measures it, then adds its companions and the related files found by
// id and name. If the application itself can't be opened or measured, the StorageError goes to the
// caller; a companion or related file that can't be measured is only noted in the application's
// issues and the rest is still read.
InstalledApplication readInstalledApplication(
    const std::string& path, const std::string& allowedRoot, const ApplicationReadContext& context)
{
    throwIfCancelled(context.cancelled);
    auto bundle = openApplicationBundle(path, context.home, context.index);
    // Desktop entries exported by Flatpak are links into its installation; they
    // are never removed here, so only an AppImage has to be reached link-free.
    if (!bundle || (bundle->origin == ApplicationOrigin::appImage && !isLinkFreePath(path)))
        throw StorageError(StorageError::Kind::unsafe, path);
    InstalledApplication app;
    app.url = path;
    app.name = bundle->name;
    app.bundleID = bundle->id;
    app.protectedReason = applicationProtectedReason(*bundle, context.ownId);
    StorageItem own;
    const auto ownStamp = readStorageStamp(path);
    if (ownStamp && ownStamp->isSymlink()) {
        // A link is shown as what it is; it is never measured through.
        own.url = path;
        own.kind = StorageKind::application;
        own.stamp = *ownStamp;
        own.modified = ownStamp->modified;
        // A link has nothing below it to measure, so the item counts as complete. A Flatpak's
        // exported entry takes this path and gets its size from installedBytes below.
        own.complete = true;
        own.allowedRoot = allowedRoot;
        own.ownerAppPath = path;
    } else {
        own = measureStorageItem(path, StorageKind::application, allowedRoot, path, context.cancelled, context.syncRoots);
    }
    own.ownerBundleID = bundle->id;
    // A packaged app is as big as what its package manager installed, not its menu entry.
    if (auto bytes = installedBytes(*bundle, context))
        own.bytes = *bytes;
    std::vector<StorageItem> items { std::move(own) };
    for (const auto& file : appImageCompanions(*bundle, context)) {
        try {
            StorageItem item = measureStorageItem(file, StorageKind::support, parentPath(file).value_or("/"), path,
                context.cancelled, context.syncRoots);
            item.ownerBundleID = bundle->id;
            // The companion is remembered by the measured item's url, because rememberedApps
            // compares this list with the urls of the application's items.
            app.companions.push_back(item.url);
            items.push_back(std::move(item));
        } catch (const StorageError& e) {
            app.issues.push_back(e.what());
        }
    }
    // Related files may be named after the shown name or after the file:
    // /home/u/Applications/Foo.AppImage adds "Foo" to the bundle's own name.
    const std::vector<std::string> names { bundle->name, withoutExtension(fileName(path)) };
    for (const auto& candidate : relatedApplicationItems(bundle->id, names, context.home)) {
        throwIfCancelled(context.cancelled);
        int error = 0;
        if (!readStorageStamp(candidate.url, &error)) {
            // The candidates are possible locations, so one that doesn't exist is passed over in
            // silence. Other errors, such as a denied permission, are reported, since something
            // may be there.
            if (error != ENOENT && error != ENOTDIR)
                app.issues.push_back("Couldn't read " + candidate.url + ". Check its permissions.");
            continue;
        }
        if (!isLinkFreePath(candidate.url)) {
            app.issues.push_back("Skipped linked or inaccessible location: " + candidate.url);
            continue;
        }
        try {
            StorageItem item = measureStorageItem(candidate.url, candidate.kind,
                parentPath(candidate.url).value_or("/"), path, context.cancelled, context.syncRoots);
            item.ownerBundleID = bundle->id;
            item.blockedReason = candidate.note;
            items.push_back(std::move(item));
        } catch (const StorageError& e) {
            app.issues.push_back(e.what());
        }
    }
    app.version = context.versions ? context.versions->versionOf(*bundle) : std::string(Dash);
    app.items = outermostStorageItems(items);
    return app;
}

// Merges the earlier records with the applications just read, by path. A fresh record replaces the
// old one for its path, while applications that weren't read this time keep theirs, which is what
// a later scan needs to find their leftovers. The result is ordered by path.
std::vector<KnownStorageApp> rememberedApps(
    const std::vector<KnownStorageApp>& known, const std::vector<InstalledApplication>& apps)
{
    std::map<std::string, KnownStorageApp> byPath;
    for (const auto& app : known)
        byPath[app.path] = app;
    for (const auto& app : apps) {
        // Leftovers are matched by id, so an application without one makes no record; an older
        // record for its path stays as it was.
        if (!app.bundleID)
            continue;
        KnownStorageApp entry { app.url, *app.bundleID, app.name, {} };
        for (const auto& item : app.items)
            if (item.kind != StorageKind::application
                && std::find(app.companions.begin(), app.companions.end(), item.url) == app.companions.end())
                entry.folders.push_back({ item.url, item.kind, item.blockedReason });
        byPath[app.url] = std::move(entry);
    }
    std::vector<KnownStorageApp> out;
    for (auto& [path, app] : byPath)
        out.push_back(std::move(app));
    return out;
}

StorageScanResult scanInstalledApplications(const ApplicationScanInput& input)
{
    StorageScanResult result;
    const std::string home = input.home.empty() ? xdg::homeDir().string() : input.home;
    const std::string appImageFolder = input.appImageFolder.empty() ? home + "/Applications" : input.appImageFolder;
    auto index = makeApplicationIndex(input.desktopFolders);
    const ApplicationPaths paths = collectApplicationPaths(*index, input.desktopFolders, appImageFolder, input.cancelled);
    result.issues = paths.issues;

    std::vector<std::pair<std::string, std::string>> targets; // path, allowed root
    // AppImages go in first. The duplicate check below keeps the first target for a path, and with
    // it that target's allowed root.
    for (const auto& a : paths.appImages)
        targets.emplace_back(a, appImageFolder);
    for (const auto& d : paths.desktopEntries)
        targets.push_back(d);
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> unique;
    const std::set<std::string> appImages(paths.appImages.begin(), paths.appImages.end());
    for (auto& t : targets) {
        if (!seen.insert(normalizedPath(t.first)).second || isIgnoredPath(t.first, input.ignored))
            continue;
        // Entries hidden from menus, meant for another desktop or opening a
        // settings panel are not apps a user installed.
        if (!appImages.count(t.first) && !isListedApplicationEntry(readSmallTextFile(t.first), input.desktops))
            continue;
        unique.push_back(std::move(t));
    }

    ToolApplicationVersions toolVersions;
    ApplicationVersions* versions = input.versions ? input.versions : &toolVersions;
    // The bundles are opened here only so that prepare can look them all up at once;
    // readInstalledApplication opens each one again. A path that fails here is still tried below,
    // where the failure is recorded as an issue.
    std::vector<ApplicationBundle> bundles;
    for (const auto& [path, root] : unique) {
        if (auto b = openApplicationBundle(path, home, index.get()))
            bundles.push_back(std::move(*b));
    }
    versions->prepare(bundles);

    const auto syncRoots = readSyncRoots(home);
    // The context holds plain pointers to the index and the sync roots of this call and must not
    // outlive it. Its values are given by position, so they have to follow the order of the
    // struct's fields.
    ApplicationReadContext context { home, input.ownId, input.cancelled, versions, index.get(), &syncRoots,
        input.dpkgInfo, input.snapRoot };
    for (const auto& [path, root] : unique) {
        throwIfCancelled(input.cancelled);
        try {
            result.apps.push_back(readInstalledApplication(path, root, context));
        } catch (const StorageError& e) {
            result.issues.push_back(e.what());
        }
        // Applications that couldn't be read count as visited too, so progress moves on for every
        // target.
        ++result.visited;
        if (input.progress)
            input.progress(result.visited, fileName(path));
    }

    // An application that couldn't be read would look uninstalled and its data would be listed as
    // leftovers. With any issue recorded so far, the search for leftovers is therefore left out
    // entirely.
    if (result.issues.empty()) {
        std::set<std::string> readIds;
        for (const auto& app : result.apps) {
            if (app.bundleID)
                readIds.insert(*app.bundleID);
        }
        // A folder still tied to an installed app is that app's, not a leftover.
        std::vector<std::string> claimed;
        for (const auto& app : result.apps)
            for (const auto& item : app.items)
                claimed.push_back(item.url);
        std::set<std::string> listed;
        for (const auto& known : input.known) {
            // A known application isn't gone if its id was read at any path, for example after the
            // file was moved, or if something still exists at its old path even though it wasn't
            // listed.
            if (readIds.count(known.bundleID) || isIgnoredPath(known.path, input.ignored) || readStorageStamp(known.path))
                continue;
            std::vector<KnownStorageApp::Folder> locations;
            for (const auto& location : bundleIdentifierLocations(known.bundleID, home))
                locations.push_back({ location.url, location.kind,
                    location.kind == StorageKind::container ? std::optional<std::string>(ContainerNote) : std::nullopt });
            // The locations derived from the id come first, then the remembered folders, which can
            // include ones found by name alone. A location that appears in both is listed once,
            // with the kind and note of the first.
            locations.insert(locations.end(), known.folders.begin(), known.folders.end());
            for (const auto& location : locations) {
                // Overlap counts in both directions. If an installed application holds
                // ~/.config/foo, then neither ~/.config/foo/cache nor ~/.config can be a leftover.
                const bool taken = std::any_of(claimed.begin(), claimed.end(), [&](const std::string& path) {
                    return isSameOrInside(location.path, path) || isSameOrInside(path, location.path);
                });
                if (taken || listed.count(location.path) || !readStorageStamp(location.path)
                    || !isLinkFreePath(location.path) || isIgnoredPath(location.path, input.ignored)
                    || !isSameOrInside(location.path, home))
                    continue;
                // A leftover that can't be measured is dropped without an issue.
                try {
                    StorageItem item = measureStorageItem(location.path, location.kind,
                        parentPath(location.path).value_or("/"), known.path, input.cancelled, &syncRoots);
                    item.ownerBundleID = known.bundleID;
                    item.blockedReason = location.note;
                    listed.insert(item.url);
                    result.leftovers.push_back(std::move(item));
                } catch (const StorageError&) {
                }
                throwIfCancelled(input.cancelled);
            }
        }
    }

    // Sharing can only be seen once all applications are read. When two of them list
    // ~/.config/foo, its group holds two items and both copies are blocked; this reason replaces
    // any note the item had from its candidate.
    std::vector<StorageItem> related;
    for (const auto& app : result.apps) {
        for (const auto& item : app.items) {
            if (item.kind != StorageKind::application)
                related.push_back(item);
        }
    }
    const auto byPath = storageItemsByPath(related);
    for (auto& app : result.apps) {
        for (auto& item : app.items) {
            auto group = byPath.find(item.url);
            if (group != byPath.end() && group->second.size() > 1)
                item.blockedReason = "Shared by multiple installed copies of this app";
        }
    }
    // The sort is stable, so applications whose names compare equal keep the order of the scan,
    // AppImages before desktop entries.
    std::stable_sort(result.apps.begin(), result.apps.end(), [](const InstalledApplication& a, const InstalledApplication& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return result;
}

} // namespace tarnel
