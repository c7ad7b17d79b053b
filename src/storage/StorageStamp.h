#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace tarnel {

// The lstat facts of one file-system entry (links are stamped themselves): enough
// to prove later that an entry is still the one that was measured.
struct StorageStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;      // seconds since 1970
    int64_t modifiedNanos = 0;
    int64_t changed = 0;       // status change, seconds since 1970
    int64_t changedNanos = 0;
    uint16_t mode = 0;         // file type and permission bits

    // Inline: the walks over whole trees ask these for every node.
    bool isDirectory() const { return (mode & 0170000) == 0040000; }
    bool isRegular() const { return (mode & 0170000) == 0100000; }
    bool isSymlink() const { return (mode & 0170000) == 0120000; }
    bool operator==(const StorageStamp&) const = default;
};

// The stamp of a stat result.
StorageStamp storageStampOf(const struct stat& st);

// lstat of a path; on failure nothing, with errno's value in *error when given.
std::optional<StorageStamp> readStorageStamp(const std::string& path, int* error = nullptr);

} // namespace tarnel
