#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The git folder that a ".git" file (a linked worktree or a submodule) names: the
// first "gitdir:" line's value, trimmed of blanks and tabs, taken as is when
// absolute and otherwise relative to the project folder. Absent without such a line.
std::optional<std::string> gitDirFromFile(const std::string& projectFolder, std::string_view text);

// A file of git's (HEAD, config, commondir, or a ".git" file in the project
// folder) directly inside `folder`: read only when it is a regular file, never
// through a symbolic link in its place. The folder is the repository's own or
// one a pointer led to and isGitFolder accepted.
std::optional<std::string> readGitFile(const std::string& folder, const std::string& name);

// Whether a folder a pointer led to (a ".git" file's gitdir, a worktree's
// commondir) is a git folder: a folder, not a link, holding a regular HEAD file.
bool isGitFolder(const std::string& path);

// The folder a worktree's git folder shares its config and refs with: what its
// commondir file names (relative to gitDir unless absolute), when that is a git
// folder; gitDir itself without the file; absent when the file names no git folder.
std::optional<std::string> gitCommonDir(const std::string& gitDir, const std::string& home);

// A path with "." and ".." resolved and a leading "~" expanded to home.
std::string standardizedPath(const std::string& path, const std::string& home);

} // namespace tarnel
