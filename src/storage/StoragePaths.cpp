/*
 * Compares and classifies paths, mostly as text. normalizedPath is the base: the inside, ignored
 * and related tests and the upward walks bring paths into its form first, then compare whole parts
 * or climb with parentPath. Only isLinkFreePath and the sync service lookups read the disk; the
 * other answers also hold for paths that do not exist, and they do not resolve symbolic links.
 */
#include "storage/StoragePaths.h"

#include "base/XdgDirs.h"
#include "storage/StorageStamp.h"
#include "storage/SyncServices.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tarnel {

// A ".." drops the part before it and is ignored at the top: "/a/./b//../c/" gives "/a/c", and
// "/.." gives "/". A relative text is treated as if it began at "/".
std::string normalizedPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? std::string("/") : out;
}

bool isSameOrInside(std::string_view child, std::string_view parent)
{
    const std::string c = normalizedPath(child);
    const std::string p = normalizedPath(parent);
    // The root needs its own case: it already ends in the separator, so the test below would fail
    // for "/a".
    if (c == p || p == "/")
        return true;
    // The character after the prefix must be "/", which keeps /data2 out of /data.
    return c.size() > p.size() && c.compare(0, p.size(), p) == 0 && c[p.size()] == '/';
}

bool isIgnoredPath(std::string_view path, const std::set<std::string>& ignored)
{
    for (const auto& i : ignored) {
        if (isSameOrInside(path, i))
            return true;
    }
    return false;
}

bool isRelatedPath(std::string_view path, std::string_view folder)
{
    return isSameOrInside(path, folder) || isSameOrInside(folder, path);
}

bool isLinkFreePath(std::string_view path)
{
    std::string current = normalizedPath(path);
    while (true) {
        auto stamp = readStorageStamp(current);
        if (!stamp || stamp->isSymlink())
            return false;
        if (current == "/")
            return true;
        auto parent = parentPath(current);
        if (!parent)
            return false;
        current = *parent;
    }
}

// Works on the text as given, so pass a normalized path: "/a/b/" would give "/a/b".
std::optional<std::string> parentPath(std::string_view path)
{
    if (path == "/")
        return std::nullopt;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    if (slash == 0)
        return std::string("/");
    return std::string(path.substr(0, slash));
}

bool isPackageExtension(std::string_view ext)
{
    static constexpr std::array<std::string_view, 14> Extensions { "app", "photoslibrary",
        "photolibrary", "musiclibrary", "bundle", "framework", "pages", "numbers", "key", "band",
        "logicx", "xcodeproj", "xcworkspace", "playground" };
    return !ext.empty() && std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end();
}

bool isPackageName(std::string_view name)
{
    const size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".app", is no package. The limit of 16 keeps the
    // extension within lower; the longest listed one has 13 letters.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 16)
        return false;
    char lower[16];
    const size_t n = name.size() - dot - 1;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[dot + 1 + i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return isPackageExtension(std::string_view(lower, n));
}

bool isInsidePackage(std::string_view path)
{
    std::string current = normalizedPath(path);
    while (true) {
        auto parent = parentPath(current);
        if (!parent || *parent == "/")
            return false;
        // Climbs before testing, which leaves the path itself out: "/a/X.app" is not inside a
        // package, "/a/X.app/b" is.
        current = *parent;
        const size_t slash = current.rfind('/');
        if (isPackageName(std::string_view(current).substr(slash + 1)))
            return true;
    }
}

std::optional<std::string> syncthingService(const std::string& folder)
{
    auto stamp = readStorageStamp(folder == "/" ? "/.stfolder" : folder + "/.stfolder");
    if (stamp && stamp->isDirectory())
        return std::string("Syncthing");
    return std::nullopt;
}

std::optional<std::string> detectSyncService(const std::string& path)
{
    // Reads the sync roots anew on each call; for many paths, read them once and use the other
    // overload.
    return detectSyncService(path, readSyncRoots(xdg::homeDir().string()));
}

} // namespace tarnel
