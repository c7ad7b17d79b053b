#pragma once

#include "model/VolumeInfo.h"
#include "storage/StorageModelTypes.h"

#include <optional>
#include <string>
#include <vector>

// What the location list of the space lens decides, apart from how it looks: the
// title of a location, what picking one does, and the fixed folder shortcuts.
namespace tarnel {

// A mounted volume with its mount point resolved (symbolic links followed) once per
// sample off the main thread, so a dead network mount never stalls a paint.
struct ResolvedVolume {
    VolumeInfo volume;
    std::string resolvedPath;
    bool operator==(const ResolvedVolume&) const = default;
};
// Blocking: realpath of every mount point, the unresolved path when that fails.
std::vector<ResolvedVolume> resolveVolumes(const std::vector<VolumeInfo>& volumes);

// The display title of a location: the cloud service for the shown cloud scan's
// root; the first volume mounted there with a usable name; "Computer" for "/";
// else the last path component.
std::string locationTitle(const std::string& path, const SpaceLensSnapshot* shown,
    const std::vector<ResolvedVolume>& volumes);

// What picking a location does, from its background scan and whether the model is idle.
struct LocationAction {
    enum class Kind { nothing, adoptBackground, open, queue };
    Kind kind = Kind::nothing;
    std::string backgroundID;
    bool operator==(const LocationAction&) const = default;
};
LocationAction locationAction(const std::string& root, const std::vector<LensBackgroundScan>& backgroundScans,
    bool idle);

// The folder shortcuts of the list: "Users" (/home), the home folder and the
// download folder that user-dirs.dirs names.
struct FolderShortcut {
    std::string title;
    std::string symbol;
    std::string path;
};
std::vector<FolderShortcut> folderShortcuts(const std::string& home, const std::string& downloads);
// The last component of a path; "/" for the root.
std::string lastPathComponent(const std::string& path);
// The symbol of a drive's row: the disk the system runs from is inside the computer.
std::string driveSymbol(const VolumeInfo& volume);
// The folders the crumbs of the map lead through, from the scan's root down to the
// current folder; none when the current folder lies outside the root.
std::vector<std::string> lensCrumbPaths(const std::string& current, const std::string& root);

} // namespace tarnel
