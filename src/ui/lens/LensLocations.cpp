/*
 * Turns mount points, background scans and folder paths into values the location list can show,
 * using free functions that keep no state between calls. Only resolveVolumes queries the file
 * system directly; its resolved paths are what locationTitle later compares as plain strings.
 * lensCrumbPaths compares normalized paths instead, yet returns crumbs in the spelling of the
 * current folder.
 */
#include "ui/lens/LensLocations.h"

#include "storage/StoragePaths.h"
#include "storage/StorageSafety.h"
#include "storage/StorageText.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace tarnel {

std::vector<ResolvedVolume> resolveVolumes(const std::vector<VolumeInfo>& volumes)
{
    std::vector<ResolvedVolume> out;
    out.reserve(volumes.size());
    for (const auto& v : volumes) {
        // realpath writes into this buffer, so the result must be copied before the next round and
        // nothing needs freeing.
        char buffer[PATH_MAX];
        const char* resolved = ::realpath(v.path.c_str(), buffer);
        out.push_back({ v, resolved ? std::string(resolved) : v.path });
    }
    return out;
}

std::string lastPathComponent(const std::string& path)
{
    std::string_view trimmed = path;
    // Trailing slashes go first, but one character is kept so that "///" ends as "/". "/a/b//"
    // becomes "/a/b" and yields "b"; a name without a slash comes back whole, because npos + 1
    // wraps to 0.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (trimmed == "/" || trimmed.empty())
        return trimmed.empty() ? path : std::string(trimmed);
    return std::string(trimmed.substr(trimmed.rfind('/') + 1));
}

std::string locationTitle(const std::string& path, const SpaceLensSnapshot* shown,
    const std::vector<ResolvedVolume>& volumes)
{
    // The cloud test precedes the volumes, so the service name wins even if a volume has the same
    // path.
    if (shown && shown->cloud && shown->root == path)
        return cloudServiceName(shown->cloud->service);
    for (const auto& v : volumes) {
        if (v.resolvedPath != path)
            continue;
        if (!v.volume.name.empty() && v.volume.name != "/")
            return v.volume.name;
        break;
    }
    if (path == "/")
        return "Computer";
    return lastPathComponent(path);
}

LocationAction locationAction(const std::string& root, const std::vector<LensBackgroundScan>& backgroundScans,
    bool idle)
{
    // The first scan with this root decides. One in progress or waiting blocks a second request,
    // and a ready one is adopted only while idle. A failed scan counts as none, so picking the
    // location again opens or queues it.
    for (const auto& scan : backgroundScans) {
        if (scan.root != root)
            continue;
        switch (scan.state) {
        case LensBackgroundScan::State::scanning:
        case LensBackgroundScan::State::queued:
            return {};
        case LensBackgroundScan::State::ready:
            if (idle)
                return { LocationAction::Kind::adoptBackground, scan.id };
            return {};
        case LensBackgroundScan::State::failed:
            break;
        }
        break;
    }
    return { idle ? LocationAction::Kind::open : LocationAction::Kind::queue, {} };
}

std::vector<FolderShortcut> folderShortcuts(const std::string& home, const std::string& downloads)
{
    return { { "Users", "person.2.fill", "/home" }, { "Home Folder", "house.fill", home },
        { "Downloads", "arrow.down.circle.fill", downloads } };
}

std::string driveSymbol(const VolumeInfo& volume)
{
    return volume.isRoot ? "internaldrive.fill" : "externaldrive.fill";
}

std::vector<std::string> lensCrumbPaths(const std::string& current, const std::string& root)
{
    const std::string normalRoot = normalizedPath(root);
    // The closing slash keeps siblings apart: with root "/a", "/ab" does not start with "/a/".
    const std::string below = normalRoot == "/" ? "/" : normalRoot + "/";
    std::vector<std::string> crumbs;
    // A plain path (as every folder the lens opens is) is cut at its slashes: normalizing each
    // of thousands of levels again costs a walk of the whole path apiece.
    if (const std::string normal = normalizedPath(current); normal == current) {
        if (normal != normalRoot && normal.compare(0, below.size(), below) != 0)
            return crumbs;
        crumbs.push_back(normalRoot);
        // The search starts past the root's own slash. For root "/a" and current "/a/b/c" it
        // starts at index 3, finds the slash at 4 and adds "/a/b"; the root and the current folder
        // are added separately. When current is the root, nothing is found.
        for (size_t slash = current.find('/', below.size()); slash != std::string::npos;
             slash = current.find('/', slash + 1))
            crumbs.push_back(current.substr(0, slash));
        if (normal != normalRoot)
            crumbs.push_back(current);
        return crumbs;
    }
    // Other spellings are walked upwards, one component per round, each put in front so the root
    // ends up first.
    std::string at = current;
    for (;;) {
        const std::string normal = normalizedPath(at);
        if (normal != normalRoot && normal.compare(0, below.size(), below) != 0)
            break;
        crumbs.insert(crumbs.begin(), at);
        if (at == root || normal == normalRoot)
            break;
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos)
            break;
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
    // A current folder outside the root leaves no crumb at all.
    if (!crumbs.empty() && normalizedPath(crumbs.front()) != normalRoot)
        crumbs.clear();
    return crumbs;
}

} // namespace tarnel
