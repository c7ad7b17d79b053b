#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// The whole of a regular file of at most maxBytes as strict UTF-8 text; absent when
// it is missing, not a regular file, too large, cut short or not valid UTF-8.
std::optional<std::string> readSmallTextFile(const std::string& path, int64_t maxBytes);

// The same, but never through a symbolic link in the file's place: how git's own
// files (HEAD, config, commondir, a ".git" file) are read, so a planted link
// shows nothing of what it points at.
std::optional<std::string> readSmallTextFileWithoutLinks(const std::string& path, int64_t maxBytes);

// The limit every project-file read uses.
constexpr int64_t SmallTextFileLimit = 1'048'576;

// Whether the file system has an entry of any kind at the path (a dangling link does not count).
bool pathExists(const std::string& path);

} // namespace tarnel
