#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

namespace platform {
struct MountEntry;
}

// A folder that a sync client keeps in step with a cloud service.
struct SyncRoot {
    std::string path;    // absolute, normalized
    std::string service; // the name shown ("Dropbox", "Nextcloud", …)
    bool operator==(const SyncRoot&) const = default;
};

// The service named by a provider text (its first "/"-separated part, lower-cased),
// else the first "-"-separated part of the folder's name, else "a cloud service".
std::string syncServiceName(std::string_view identifier, std::string_view folderName);

// "/.tarnel-cloud/SERVICE/ACCOUNT/REST" as "Service/REST"; other paths unchanged.
std::string cloudDisplayPath(const std::string& path);

// A path a client configuration names, taken only when it is absolute and in
// normal form (one trailing "/" is allowed); "~/" is the home folder.
std::optional<std::string> acceptedConfigPath(std::string_view value, const std::string& home);

// The client configurations: Dropbox's info.json ("path" of each account), the
// Nextcloud and ownCloud clients' "localPath" entries, the OneDrive client's sync_dir.
std::vector<std::string> parseDropboxInfo(std::string_view json);
std::vector<std::string> parseDesktopClientFolders(std::string_view cfg, const std::string& home);
std::optional<std::string> parseOneDriveSyncDir(std::string_view config, const std::string& home);

// rclone mounts, and the Google Drive and OneDrive folders of a gvfs mount
// (whose entries are listed through listFolder).
std::vector<SyncRoot> syncRootsFromMounts(const std::vector<platform::MountEntry>& mounts,
    const std::function<std::vector<std::string>(const std::string&)>& listFolder);

// Every sync root of the user with this home folder, config folder and mounts, read now.
std::vector<SyncRoot> readSyncRoots(const std::string& home);
std::vector<SyncRoot> readSyncRoots(const std::string& home, const std::string& configHome,
    const std::vector<platform::MountEntry>& mounts);

// The service of a path: the deepest folder at or above it that is a sync root or
// holds a Syncthing marker decides.
std::optional<std::string> detectSyncService(const std::string& path, const std::vector<SyncRoot>& roots);

} // namespace tarnel
