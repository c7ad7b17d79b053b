#pragma once

#include "storage/SpaceLensSnapshot.h"
#include "storage/SyncServices.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// What the location rules need to know of the user and the machine, read once
// per question so tests can state it outright.
struct StorageSafetyContext {
    std::string home;                         // the current user's home folder
    std::vector<std::string> personalFolders; // the XDG user folders (Documents, Downloads, …)
    std::vector<SyncRoot> syncRoots;
    std::vector<std::string> mountPoints;     // every mounted file system
};

// The context of the current user with this home folder, read now.
StorageSafetyContext loadStorageSafetyContext(const std::string& home);

// The XDG user folders of a user-dirs.dirs text ("$HOME/…" or absolute, normal
// paths only; a folder equal to the home folder is switched off); the usual
// English names for the folders the file does not name.
std::vector<std::string> parseUserDirs(std::string_view text, const std::string& home);
// The download folder of a user-dirs.dirs text; the home's Downloads when the
// file does not name an acceptable one.
std::string userDownloadFolder(std::string_view text, const std::string& home);
// The folder of this home's settings: the session's own for the session's home, else its .config.
std::string userConfigFolder(const std::string& home);
// The user's download folder as their user-dirs.dirs in `configFolder` (userConfigFolder when
// empty) names it.
std::string userDownloadsFolder(const std::string& home, const std::string& configFolder = {});

// The message that refuses selecting this location for removal, or none.
std::optional<std::string> protectedLocationReason(
    const std::string& path, bool isDirectory, const StorageSafetyContext& context);

// The rule the lens selection asks, over a context read beforehand (off the
// main thread: it reads files and the mount table).
SpaceLensSnapshot::ProtectedLocationRule protectedLocationRule(StorageSafetyContext context);
// The rule from the path alone, reading nothing, with the usual personal folder
// names: what the lens selection asks when it is given no rule.
SpaceLensSnapshot::ProtectedLocationRule lexicalProtectedLocationRule();

// The path is one of the system's own folders or lies inside one (/usr, /etc,
// /var, /lib*, …), whatever the home folder.
bool isSystemLocation(std::string_view path);

// The folder is the root of a software project (.git, package.json, …).
bool isProjectFolder(const std::string& folder);

} // namespace tarnel
