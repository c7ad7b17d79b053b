#pragma once

#include "storage/StorageScanResult.h"
#include "storage/SyncServices.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct FolderFileScanInput {
    std::string root;
    uint64_t minimum = 0;        // files of exactly this size are listed
    bool includeProjects = false;
    std::set<std::string> ignored;
    std::string home;            // the current user's when empty
    StorageProgress progress;
    StorageCancelCheck cancelled;
};

// Every regular file at or above the minimum below the root, measured, largest
// first. Stays out of hidden entries, packages, project folders (unless
// included), ignored paths, ~/snap, and network and FUSE mounts (online and
// cloud files). Throws StorageError (unsafe root) or StorageCancelled.
StorageScanResult scanFolderFiles(const FolderFileScanInput& input);

struct CleanupScanInput {
    std::string home;            // the current user's when empty
    std::set<std::string> ignored;
    std::vector<std::string> desktopFolders; // the system's when empty
    std::string appImageFolder;  // the home's Applications folder when empty
    StorageProgress progress;
    StorageCancelCheck cancelled;
};

// The user's caches (~/.cache's entries and the tool caches the user owns),
// program log folders, the Trash (shown, emptied from Files) and installers in
// Downloads. A cache or log folder is attributed to an application only when
// its name is the id of exactly one installed application.
StorageScanResult scanCleanupItems(const CleanupScanInput& input);

inline constexpr const char* OwnershipNote = "App ownership isn't confirmed. Inspect this item in Files.";
inline constexpr const char* TrashNote = "Empty the Trash in your file manager to free this space.";
// The user's Trash as the cleanup scan lists it: shown for its size, never removed here.
bool isTrashCleanupItem(const StorageItem& item);

// An installer package by its last extension in any case: deb, rpm, snap,
// flatpak, flatpakref or run. The cleanup scan and the Files screen share it.
bool isInstallerName(std::string_view name);

// File systems whose files are online or another machine's: fuse.*, NFS, CIFS/SMB, sshfs.
bool isRemoteFileSystem(const std::string& fsType);

} // namespace tarnel
