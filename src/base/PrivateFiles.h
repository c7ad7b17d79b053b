#pragma once

#include <filesystem>
#include <system_error>

// What the program keeps is the user's alone: folders it makes are 0700, files
// 0600, and a path it finds is opened without following a link another user
// could have planted.
namespace tarnel {

inline constexpr std::filesystem::perms PrivateFolderMode = std::filesystem::perms(0700);
inline constexpr std::filesystem::perms PrivateFileMode = std::filesystem::perms(0600);

// Makes `folder` and every missing folder above it 0700 (whatever the umask),
// leaving the modes of folders that were already there as they are.
std::error_code createPrivateFolders(const std::filesystem::path& folder);

// Creates an empty 0600 file at `path` unless an entry of any kind (a dangling
// link included) has the name already, so a program that then opens the path
// (SQLite making a database) finds a private file rather than making one by
// its own rules.
void createPrivateFileIfMissing(const std::filesystem::path& path);

// Takes group and other rights away from an existing file or folder of ours,
// reached without following a link; anything else (a link, another user's, a
// FIFO, nothing there) is left alone.
void narrowToPrivate(const std::filesystem::path& path);

// Opens the absolute folder `path` one component at a time, never following a
// link: -1 with errno set (ELOOP or ENOTDIR for a link or a file on the way,
// EINVAL for a relative path or a "." or ".." in it).
int openFolderWithoutLinks(const std::filesystem::path& path);

} // namespace tarnel
