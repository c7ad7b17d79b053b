#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// Path rules of the storage code. Paths are raw bytes: nothing here decodes or
// repairs them, so a name that is not UTF-8 survives every rule.
namespace tarnel {

// Lexical normal form: leading "/", no empty, "." or ".." parts, no trailing "/".
std::string normalizedPath(std::string_view path);

// child names the same location as parent or lies inside it (lexically).
bool isSameOrInside(std::string_view child, std::string_view parent);

// The path is one of the ignored paths or lies inside one.
bool isIgnoredPath(std::string_view path, const std::set<std::string>& ignored);

// Either path lies in or is the other one.
bool isRelatedPath(std::string_view path, std::string_view folder);

// The path and every folder above it can be lstat-ed and none is a symbolic link.
bool isLinkFreePath(std::string_view path);

// Text before the last "/" ("/" when that is the first character); none for "/"
// and for a text without "/".
std::optional<std::string> parentPath(std::string_view path);

bool isPackageExtension(std::string_view lowercaseExt);
// The name's extension is a package extension (no allocation: the walker asks
// this for every entry).
bool isPackageName(std::string_view name);

// A folder above the path (below "/", the path itself excluded) is a package.
bool isInsidePackage(std::string_view path);

// "Syncthing" when folder/.stfolder is a directory.
std::optional<std::string> syncthingService(const std::string& folder);

// The sync service of a path, from the path and the folders above it: the sync
// clients' folders of the current user and Syncthing's markers.
std::optional<std::string> detectSyncService(const std::string& path);

} // namespace tarnel
