#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// The whole content of a /proc file (their stat size is 0, so read to the end);
// absent when it can't be opened or read.
std::optional<std::string> readProcFile(const std::filesystem::path& path);

// The target of a /proc link (exe, cwd), without the kernel's " (deleted)" mark;
// absent when it can't be read or is empty.
std::optional<std::string> readProcLink(const std::filesystem::path& path);
// The same for a link below an open folder (AT_FDCWD: the current one).
std::optional<std::string> readProcLinkAt(int folder, const char* relative);

// The process's current working folder (/proc/[pid]/cwd); a removed folder reads
// as its old path. Absent when it can't be read (another user's process, gone).
std::optional<std::string> workingDirectory(int32_t pid, const std::filesystem::path& procRoot = "/proc");

// True only when the kernel says the process's working folder was removed: the
// " (deleted)" mark of /proc/[pid]/cwd, or no links left on the folder reached
// through it. A folder that merely does not exist here (the process lives in
// another mount namespace: a container, a sandbox) is not removed.
bool workingDirectoryRemoved(int32_t pid, const std::filesystem::path& procRoot = "/proc");

// The pipe that one of the process's descriptors is an end of (the inode of
// its "pipe:[N]" link); absent for a terminal, a file, a socket, or when it
// can't be read.
std::optional<uint64_t> pipeInode(int32_t pid, int fd, const std::filesystem::path& procRoot = "/proc");


} // namespace tarnel
