/*
 * Answers whether a location may be selected for removal, with a refusal message or nothing.
 * loadStorageSafetyContext gathers the home folder, personal folders, sync roots and mount points
 * once; protectedLocationReason then compares normalized path text against that context, and the
 * first rule that matches supplies the message. The two rule makers wrap that function as
 * callables, one around a context loaded beforehand, the other around a reduced context built from
 * the home folder passed with each question. The project folder test stands apart and looks at the
 * disk itself.
 */
#include "storage/StorageSafety.h"

#include "base/XdgDirs.h"
#include "platform/MountTable.h"
#include "storage/StoragePaths.h"
#include "storage/StorageStamp.h"
#include "storage/StorageText.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>

namespace tarnel {
namespace {

constexpr const char* ManagedMessage = "Managed data belongs in Applications or Cleanup. This location is inspection only.";
constexpr const char* CredentialMessage = "Keys and credentials are inspection only.";
constexpr const char* PersonalMessage = "Standard personal folders stay in place. Select items inside them.";
constexpr const char* DiskMessage = "Disks and user home folders stay in place. Select a folder inside them.";
constexpr const char* CloudTopMessage = "This cloud service's top-level folder stays in place. Select items inside it.";
constexpr const char* CloudHousekeepingMessage = "This cloud service's own housekeeping stays in place.";

// Matched by whole components, so /usr covers /usr/share but not /usrlocal. /run is listed
// although /run/media is exempt; isSystemLocation sorts that out by the order of its checks.
constexpr std::array<std::string_view, 16> SystemRoots { "/usr", "/bin", "/sbin", "/lib", "/etc", "/boot", "/dev",
    "/proc", "/sys", "/run", "/var", "/opt", "/srv", "/snap", "/root", "/lost+found" };
// Folders of a home that programs manage: settings, data, caches, Flatpak and
// Snap data, installed AppImages.
constexpr std::array<std::string_view, 6> ManagedHomeFolders { ".config", ".local", ".cache", ".var", "snap",
    "Applications" };
// Relative to the home folder. An entry may span several components, since it is simply appended
// to the home path.
constexpr std::array<std::string_view, 8> CredentialFolders { ".ssh", ".gnupg", ".aws", ".kube", ".azure",
    ".password-store", ".local/share/keyrings", ".pki" };

// Starts at index 1 to skip the leading slash, so the path must be absolute. "/usr/lib" gives
// "usr" and "lib"; "/" gives an empty list, which callers must allow for before reading c[0].
std::vector<std::string> components(const std::string& normalized)
{
    std::vector<std::string> out;
    size_t i = 1;
    while (i < normalized.size()) {
        size_t j = normalized.find('/', i);
        if (j == std::string::npos)
            j = normalized.size();
        out.push_back(normalized.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The character after the prefix must be a slash; without that test /usrlocal would count as
// inside /usr.
bool strictlyInside(const std::string& p, const std::string& folder)
{
    // The root already ends in its slash, so the test below would look one character too far for
    // it.
    if (folder == "/")
        return p != "/";
    return p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 && p[folder.size()] == '/';
}

bool sameOrInside(const std::string& p, const std::string& folder) { return p == folder || strictlyInside(p, folder); }

// The first component begins with "lib": /lib, /lib32, /lib64, /libx32.
bool isLibraryRoot(const std::vector<std::string>& c) { return !c.empty() && c[0].rfind("lib", 0) == 0; }

// One value of user-dirs.dirs: "$HOME/…" or an absolute path in normal form, in
// double quotes; a folder equal to the home folder means "switched off".
std::optional<std::string> userDirValue(std::string value, const std::string& home)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string path;
    // Cutting at 5 rather than 6 keeps the slash: "$HOME/Music" becomes the home path plus
    // "/Music".
    if (value.rfind("$HOME/", 0) == 0)
        path = home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
        path = value;
    // This also turns "$HOME/" into the bare home path, which the next test then treats as
    // switched off.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Escapes are not decoded, so a value with a backslash is refused, as is any path that
    // normalizedPath would change. Later comparisons are plain text equality and need the normal
    // form.
    if (path.empty() || path.find('\\') != std::string::npos || normalizedPath(path) != path || path == home)
        return std::nullopt;
    return path;
}

} // namespace

// The /run/media exemption must come before the loop, because /run is among SystemRoots and would
// match first.
bool isSystemLocation(std::string_view path)
{
    const std::string p = normalizedPath(path);
    const auto c = components(p);
    if (isLibraryRoot(c))
        return true;
    // Removable disks mount below /run/media: those are the user's.
    if (sameOrInside(p, "/run/media"))
        return false;
    for (auto root : SystemRoots) {
        if (sameOrInside(p, std::string(root)))
            return true;
    }
    return false;
}

// Returns folders in the order of the Defaults table, not of the text. A file holding only
// XDG_MUSIC_DIR="$HOME/" yields the seven other default folders and no music folder.
std::vector<std::string> parseUserDirs(std::string_view text, const std::string& home)
{
    struct Default {
        const char* key;
        const char* name;
    };
    static constexpr std::array<Default, 8> Defaults { { { "XDG_DESKTOP_DIR", "Desktop" },
        { "XDG_DOCUMENTS_DIR", "Documents" }, { "XDG_DOWNLOAD_DIR", "Downloads" }, { "XDG_MUSIC_DIR", "Music" },
        { "XDG_PICTURES_DIR", "Pictures" }, { "XDG_PUBLICSHARE_DIR", "Public" }, { "XDG_TEMPLATES_DIR", "Templates" },
        { "XDG_VIDEOS_DIR", "Videos" } } };
    std::array<std::optional<std::string>, 8> found;
    // Kept apart from found to tell a folder that the text never mentions, which gets its default
    // name, from one that is switched off or has a refused value, which gets no entry at all.
    std::array<bool, 8> named {};
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        for (size_t i = 0; i < Defaults.size(); ++i) {
            if (key != Defaults[i].key)
                continue;
            named[i] = true;
            // The last line for a key wins, even when its value is refused: that clears an earlier
            // good one.
            found[i] = userDirValue(line.substr(equals + 1), home);
        }
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < Defaults.size(); ++i) {
        if (found[i])
            out.push_back(*found[i]);
        else if (!named[i])
            out.push_back(home + "/" + Defaults[i].name);
    }
    return out;
}

// Differs from parseUserDirs in that a refused or switched-off value falls back to Downloads too,
// so callers get a folder in every case. The 17 is the length of "XDG_DOWNLOAD_DIR=".
std::string userDownloadFolder(std::string_view text, const std::string& home)
{
    std::istringstream lines { std::string(text) };
    std::optional<std::string> found;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("XDG_DOWNLOAD_DIR=", 0) == 0)
            found = userDirValue(line.substr(17), home);
    }
    return found.value_or(home + "/Downloads");
}

std::string userConfigFolder(const std::string& home)
{
    const std::string normalized = normalizedPath(home);
    return normalizedPath(xdg::homeDir().string()) == normalized ? xdg::configHome().string() : normalized + "/.config";
}

// A missing or unreadable user-dirs.dirs reads as empty text and so leads to the home's Downloads.
std::string userDownloadsFolder(const std::string& home, const std::string& configFolder)
{
    const std::string config = configFolder.empty() ? userConfigFolder(home) : configFolder;
    return userDownloadFolder(readSmallTextFile(config + "/user-dirs.dirs"), home);
}

// The home is normalized first because the other fields are built from it. One reading of the
// mount table serves both the sync roots and the mount points, so the two agree with each other.
StorageSafetyContext loadStorageSafetyContext(const std::string& home)
{
    StorageSafetyContext context;
    context.home = normalizedPath(home);
    const std::string config = userConfigFolder(context.home);
    context.personalFolders = parseUserDirs(readSmallTextFile(config + "/user-dirs.dirs"), context.home);
    const auto mounts = platform::readMountTable();
    context.syncRoots = readSyncRoots(context.home, config, mounts);
    for (const auto& m : mounts)
        context.mountPoints.push_back(normalizedPath(m.mountPoint));
    return context;
}

// The order of the checks decides the message: sync roots, system folders, managed folders, then
// the rules for folders only, and credentials last. Folder rules also refuse a parent whose
// removal would take a protected folder along.
std::optional<std::string> protectedLocationReason(
    const std::string& path, bool isDirectory, const StorageSafetyContext& context)
{
    const std::string p = normalizedPath(path);
    const std::string h = normalizedPath(context.home);
    const auto c = components(p);

    // Managed roots: the home's own, and those of whichever home the path is in.
    std::vector<std::string> managed;
    for (auto f : ManagedHomeFolders)
        managed.push_back(h + "/" + std::string(f));
    // With home /home/a, the path /home/b/.config/x is still refused, because b's managed folders
    // join the list.
    if (c.size() >= 2 && c[0] == "home" && "/home/" + c[1] != h) {
        for (auto f : ManagedHomeFolders)
            managed.push_back("/home/" + c[1] + "/" + std::string(f));
    }
    // A synced folder: its top level and the client's dot folders stay; inside it
    // the managed-folder rule no longer applies.
    for (const auto& root : context.syncRoots) {
        if (isDirectory && p == root.path)
            return std::string(CloudTopMessage);
        if (strictlyInside(p, root.path)) {
            // Only the first component below the sync root is tested for a dot: under /data/Sync,
            // ".tmp/x" is refused here while "a/.tmp" goes on to the later checks.
            const std::string rest = p.substr(root.path == "/" ? 1 : root.path.size() + 1);
            if (rest[0] == '.')
                return std::string(CloudHousekeepingMessage);
            // Lifts only the managed folders that contain this sync root, and only for paths
            // inside it. The system, mount point and credential checks below still apply.
            std::erase_if(managed, [&](const std::string& t) { return strictlyInside(root.path, t); });
        }
    }
    // The user's own home is theirs even when it lies in a system folder (/root).
    const bool systemHere = isSystemLocation(p) && !sameOrInside(p, h);
    if (systemHere)
        return std::string(ManagedMessage);
    for (const auto& t : managed) {
        if (sameOrInside(p, t))
            return std::string(ManagedMessage);
    }
    if (isDirectory) {
        // The component counts catch the per-user levels: /home/u and /media/u have two,
        // /run/media/u has three. Disks mounted deeper are found through the context's mount
        // points.
        const bool fixed = p == "/" || p == "/home" || p == "/media" || p == "/mnt" || p == "/run/media" || p == h
            || (c.size() == 2 && (c[0] == "home" || c[0] == "media"))
            || (c.size() == 3 && c[0] == "run" && c[1] == "media");
        if (fixed || std::find(context.mountPoints.begin(), context.mountPoints.end(), p) != context.mountPoints.end())
            return std::string(DiskMessage);
        for (auto root : SystemRoots) {
            const std::string r(root);
            if (strictlyInside(r, p) && !sameOrInside(h, r))
                return std::string(ManagedMessage);
        }
        // Matters for homes outside /home: with home /data/users/u, selecting /data/users is
        // refused because it holds u's .config.
        for (const auto& t : managed) {
            if (strictlyInside(t, p))
                return std::string(ManagedMessage);
        }
        // Equality only, so that items inside a personal folder remain selectable.
        for (const auto& folder : context.personalFolders) {
            if (p == folder)
                return std::string(PersonalMessage);
        }
    }
    // Still needed after the managed check: with a sync root at ~/.local/share the rule for .local
    // is lifted, and ~/.local/share/keyrings is refused here.
    for (auto name : CredentialFolders) {
        const std::string k = h + "/" + std::string(name);
        if (sameOrInside(p, k) || (isDirectory && strictlyInside(k, p)))
            return std::string(CredentialMessage);
    }
    return std::nullopt;
}

// The callable owns its context, so it can outlive the caller's. It ignores the home passed with
// each question, as the context already holds one.
SpaceLensSnapshot::ProtectedLocationRule protectedLocationRule(StorageSafetyContext context)
{
    return [context = std::move(context)](const std::string& path, bool isFolder, const std::string&) {
        return protectedLocationReason(path, isFolder, context);
    };
}

// Sync roots and mount points stay empty, so the cloud messages cannot come from this rule and a
// disk is recognised only by the fixed places. Empty text makes parseUserDirs return its eight
// default folders.
SpaceLensSnapshot::ProtectedLocationRule lexicalProtectedLocationRule()
{
    return [](const std::string& path, bool isFolder, const std::string& home) {
        StorageSafetyContext context;
        context.home = normalizedPath(home);
        context.personalFolders = parseUserDirs({}, context.home);
        return protectedLocationReason(path, isFolder, context);
    };
}

bool isProjectFolder(const std::string& folder)
{
    static constexpr std::array<std::string_view, 6> Markers { ".git", "package.json", "Package.swift", "Cargo.toml",
        "pyproject.toml", "go.mod" };
    for (auto marker : Markers) {
        struct stat st {};
        // A marker counts whether it is a file or a folder, and stat follows links.
        if (::stat((folder + "/" + std::string(marker)).c_str(), &st) == 0)
            return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        // The suffix is 10 characters long, so the size test demands a name in front of it.
        if (name.size() > 10 && name.substr(name.size() - 10) == ".xcodeproj") {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace tarnel
