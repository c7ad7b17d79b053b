#pragma once

#include "storage/StorageItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class DesktopIndex;

// The id of this program's own desktop entry.
inline constexpr const char* OwnApplicationId = "com.brimwell.Tarnel";

enum class ApplicationOrigin { appImage, package, flatpak, snap, local };

// What opening an application gives: an AppImage (the one kind Tarnel may
// remove) or a desktop entry installed by a package manager, Flatpak, Snap or by hand.
struct ApplicationBundle {
    std::string path;                // the AppImage or the desktop file
    std::string name;
    std::optional<std::string> id;   // the desktop file id (a Flatpak's app id)
    ApplicationOrigin origin = ApplicationOrigin::package;
    bool noDisplay = false;
    std::optional<std::string> appImageVersion; // X-AppImage-Version
    std::string packageName;         // the Flatpak app id or the snap's name
    // An AppImage's menu entry (its integrated desktop file) and that entry's Icon.
    std::string desktopEntry;
    std::string icon;
};

// Whether a desktop entry's text stands for an app a user starts: not one hidden
// from menus (NoDisplay, Hidden), meant only for other desktops (OnlyShowIn,
// NotShowIn against `desktops`, the XDG_CURRENT_DESKTOP names) or a panel of a
// desktop's settings.
bool isListedApplicationEntry(std::string_view text, const std::vector<std::string>& desktops);
// The names in XDG_CURRENT_DESKTOP.
std::vector<std::string> currentDesktopNames();

// A regular, executable file carrying the AppImage mark in its ELF header.
bool isAppImage(const std::string& path);

// The value of a key of a desktop file's [Desktop Entry] group.
std::optional<std::string> desktopEntryValue(std::string_view text, std::string_view key);

// Opens an AppImage (named by its integrated desktop entry in `index` when there
// is one, else by its file name without version) or a desktop file. None when
// it is neither.
std::optional<ApplicationBundle> openApplicationBundle(
    const std::string& path, const std::string& home, const DesktopIndex* index = nullptr);

// Why the application may not be uninstalled here, or none.
std::optional<std::string> applicationProtectedReason(
    const ApplicationBundle& bundle, const std::optional<std::string>& ownId);

// A location that may hold an application's files, with a review note when its
// ownership is not certain.
struct RelatedLocation {
    std::string url;
    StorageKind kind = StorageKind::support;
    std::optional<std::string> note;
    bool operator==(const RelatedLocation&) const = default;
};

inline constexpr const char* ContainerNote = "App container \u2014 review in Files; removal isn't supported yet";
inline constexpr const char* FilenameNote = "Associated by filename \u2014 review in Files; ownership isn't confirmed";
inline constexpr const char* ProductNote = "Associated by product name \u2014 review in Files; ownership isn't confirmed";

// The per-user folders named after an application id: cache, settings, data,
// state and the Flatpak container. Empty for an id without a dot or holding a
// slash, a backslash or "..".
std::vector<RelatedLocation> bundleIdentifierLocations(const std::string& id, const std::string& home);

// The id's folders, then folders of the cache, settings, data and state folders
// named after the id or a product name (longer than 3 characters), each path once.
std::vector<RelatedLocation> relatedApplicationItems(
    const std::optional<std::string>& id, const std::vector<std::string>& names, const std::string& home);

// The user's cache, settings, data and state folders of this home folder (the
// XDG variables for the current user's).
struct UserDataFolders {
    std::string cache, config, data, state;
};
UserDataFolders userDataFolders(const std::string& home);

} // namespace tarnel
