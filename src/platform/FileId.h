#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// Which file a path names: its device and inode. A folder has one name, so a
// path that still names the very folder a process works in is that process's
// folder path, whatever was renamed or made elsewhere meanwhile.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file at the path, links followed; none when nothing is there.
std::optional<FileId> fileIdOf(const std::string& path);

} // namespace tarnel
