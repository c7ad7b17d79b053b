/*
 * Finds which cloud service, if any, keeps a path in sync, and turns provider texts and internal
 * cloud paths into names to show. readSyncRoots gathers the roots from the clients' configuration
 * files and from the mount table; the parse functions work on text already read. Paths out of
 * configurations pass through acceptedConfigPath, which lets detectSyncService compare them as
 * plain strings with a normalized path. detectSyncService then climbs from the path through its
 * ancestors and stops at the first folder that gives a service.
 */
#include "storage/SyncServices.h"

#include "base/XdgDirs.h"
#include "platform/MountTable.h"
#include "storage/StoragePaths.h"
#include "storage/StorageStamp.h"
#include "storage/StorageText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace tarnel {
namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name is not cut into words inside a character.
bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

std::string lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string syncServiceName(std::string_view identifier, std::string_view folderName)
{
    std::string provider;
    size_t i = 0;
    // Empty parts are skipped: "/Dropbox/x" has nothing before its first slash, so j equals i and
    // the search goes on to "dropbox".
    while (i < identifier.size()) {
        size_t j = identifier.find('/', i);
        if (j == std::string_view::npos)
            j = identifier.size();
        if (j > i) {
            provider = lowercased(identifier.substr(i, j - i));
            break;
        }
        i = j + 1;
    }
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : provider) {
        if (isAlnum(c)) {
            word += char(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    auto contains = [&](const char* s) { return provider.find(s) != std::string::npos; };
    if (contains("dropbox"))
        return "Dropbox";
    if (contains("drivefs") || contains("google"))
        return "Google Drive";
    if (contains("onedrive") || contains("microsoft"))
        return "OneDrive";
    // Here a whole word must match, since "box" also sits inside longer names: "my-box" splits
    // into "my" and "box" and matches, "boxer" does not.
    for (const auto& w : words) {
        if (w == "box")
            return "Box";
    }
    if (contains("nextcloud"))
        return "Nextcloud";
    if (contains("owncloud"))
        return "ownCloud";
    if (contains("pcloud"))
        return "pCloud";
    // No known service was found, so the first non-empty piece of the folder's name stands in:
    // "-work-files" gives "work".
    size_t a = 0;
    while (a < folderName.size()) {
        size_t b = folderName.find('-', a);
        if (b == std::string_view::npos)
            b = folderName.size();
        if (b > a)
            return std::string(folderName.substr(a, b - a));
        a = b + 1;
    }
    return "a cloud service";
}

std::string cloudDisplayPath(const std::string& path)
{
    static const std::string Prefix = "/.tarnel-cloud/";
    if (path.rfind(Prefix, 0) != 0)
        return path;
    const std::string rest = path.substr(Prefix.size());
    std::vector<std::string> parts;
    size_t start = 0;
    // At most two slashes are split on, so the rest keeps its own: "dropbox/me/a/b" becomes
    // "dropbox", "me" and "a/b", shown as "Dropbox/a/b". Without a slash after the service there
    // is one part, and the path is returned as it came.
    while (parts.size() < 2) {
        const size_t slash = rest.find('/', start);
        if (slash == std::string::npos)
            break;
        parts.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(rest.substr(start));
    if (parts.size() < 2)
        return path;
    const std::string& service = parts[0];
    std::string display;
    if (service == "dropbox")
        display = "Dropbox";
    else if (service == "googleDrive")
        display = "Google Drive";
    else if (service == "oneDrive")
        display = "OneDrive";
    else if (service == "box")
        display = "Box";
    else
        return path;
    return parts.size() == 2 ? display : display + "/" + parts[2];
}

std::optional<std::string> acceptedConfigPath(std::string_view value, const std::string& home)
{
    std::string path(value);
    // Cutting only the "~" keeps the slash: with home "/home/me", "~/Sync" becomes "/home/me/Sync"
    // and "~" alone the home itself. A form such as "~other" stays relative and is refused below.
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = home + path.substr(1);
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || normalizedPath(path) != path)
        return std::nullopt;
    return path;
}

std::vector<std::string> parseDropboxInfo(std::string_view json)
{
    std::vector<std::string> out;
    // With exceptions off, malformed text gives a discarded value, which is no object, so the
    // result is an empty list rather than a throw.
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (!doc.is_object())
        return out;
    for (const auto& [account, value] : doc.items()) {
        if (!value.is_object())
            continue;
        auto path = value.find("path");
        if (path == value.end() || !path->is_string())
            continue;
        const std::string text = path->get<std::string>();
        // Testing for a leading slash first keeps "~" from being expanded here, so the home passed
        // below never takes part.
        if (text.empty() || text[0] != '/')
            continue;
        if (auto accepted = acceptedConfigPath(text, "/"))
            out.push_back(*accepted);
    }
    return out;
}

std::vector<std::string> parseDesktopClientFolders(std::string_view cfg, const std::string& home)
{
    // QSettings text: "0\Folders\1\localPath=/home/me/Nextcloud/" (newer clients
    // write FoldersWithPlaceholders\… too).
    std::vector<std::string> out;
    std::istringstream lines { std::string(cfg) };
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trimmedText(std::string_view(line).substr(0, equals));
        // The backslash belongs to the match, so the key has to sit inside a group, whatever the
        // group's name or number.
        const std::string suffix = "\\localPath";
        if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (auto path = acceptedConfigPath(unquoted(trimmedText(std::string_view(line).substr(equals + 1))), home)) {
            // The same folder can be named under both groups; it is kept once, in the order first
            // met.
            if (std::find(out.begin(), out.end(), *path) == out.end())
                out.push_back(*path);
        }
    }
    return out;
}

std::optional<std::string> parseOneDriveSyncDir(std::string_view config, const std::string& home)
{
    // This default stands when no sync_dir line is found; with several such lines the last one
    // wins.
    std::string value = "~/OneDrive";
    std::istringstream lines { std::string(config) };
    for (std::string line; std::getline(lines, line);) {
        const std::string t = trimmedText(line);
        if (t.empty() || t[0] == '#')
            continue;
        const size_t equals = t.find('=');
        if (equals != std::string::npos && trimmedText(std::string_view(t).substr(0, equals)) == "sync_dir")
            value = unquoted(trimmedText(std::string_view(t).substr(equals + 1)));
    }
    return acceptedConfigPath(value, home);
}

std::vector<SyncRoot> syncRootsFromMounts(const std::vector<platform::MountEntry>& mounts,
    const std::function<std::vector<std::string>(const std::string&)>& listFolder)
{
    std::vector<SyncRoot> out;
    for (const auto& m : mounts) {
        const std::string point = normalizedPath(m.mountPoint);
        if (m.fsType == "fuse.rclone") {
            // The source is "remote:path"; the remote's name is the provider text.
            const std::string remote = m.source.substr(0, m.source.find(':'));
            out.push_back({ point, syncServiceName(remote, lastComponent(point)) });
        } else if (m.fsType == "fuse.gvfsd-fuse" && listFolder) {
            for (const auto& name : listFolder(point)) {
                if (name.rfind("google-drive:", 0) == 0 || name.rfind("onedrive:", 0) == 0)
                    out.push_back({ point + "/" + name, syncServiceName(name, name) });
            }
        }
    }
    return out;
}

std::vector<SyncRoot> readSyncRoots(const std::string& home, const std::string& configHome,
    const std::vector<platform::MountEntry>& mounts)
{
    std::vector<SyncRoot> roots;
    for (const auto& path : parseDropboxInfo(readSmallTextFile(home + "/.dropbox/info.json")))
        roots.push_back({ path, "Dropbox" });
    for (const auto& path : parseDesktopClientFolders(readSmallTextFile(configHome + "/Nextcloud/nextcloud.cfg"), home))
        roots.push_back({ path, "Nextcloud" });
    for (const auto& path : parseDesktopClientFolders(readSmallTextFile(configHome + "/ownCloud/owncloud.cfg"), home))
        roots.push_back({ path, "ownCloud" });
    // parseOneDriveSyncDir answers with its default even for empty text, so the file's presence is
    // tested first; otherwise a user without this client would get ~/OneDrive as a root.
    if (readStorageStamp(configHome + "/onedrive/config")) {
        if (auto path = parseOneDriveSyncDir(readSmallTextFile(configHome + "/onedrive/config"), home))
            roots.push_back({ *path, "OneDrive" });
    }
    for (auto& root : syncRootsFromMounts(mounts, [](const std::string& f) { return listFolderNames(f); }))
        roots.push_back(std::move(root));
    return roots;
}

std::vector<SyncRoot> readSyncRoots(const std::string& home)
{
    return readSyncRoots(home, xdg::configHome().string(), platform::readMountTable());
}

std::optional<std::string> detectSyncService(const std::string& path, const std::vector<SyncRoot>& roots)
{
    std::string current = normalizedPath(path);
    while (current != "/") {
        // At one level a listed root beats a Syncthing marker, and of two roots with the same path
        // the earlier one in the list wins. "/" itself is not tested.
        for (const auto& root : roots) {
            if (root.path == current)
                return root.service;
        }
        if (auto name = syncthingService(current))
            return name;
        auto parent = parentPath(current);
        if (!parent)
            break;
        current = *parent;
    }
    return std::nullopt;
}

} // namespace tarnel
