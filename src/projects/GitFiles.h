#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The git folder that a ".git" file (a linked worktree or a submodule) names: the
// first "gitdir:" line's value, trimmed of blanks and tabs, taken as is when
// absolute and otherwise relative to the project folder. Absent without such a line.
std::optional<std::string> gitDirFromFile(const std::string& projectFolder, std::string_view text);

// A path with "." and ".." resolved and a leading "~" expanded to home.
std::string standardizedPath(const std::string& path, const std::string& home);

} // namespace tarnel
