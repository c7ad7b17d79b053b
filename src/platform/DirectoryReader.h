#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Bulk folder reading for the storage walker: getdents64 on a descriptor opened
// without following links, and one statx per entry relative to that descriptor
// (no sync with remote file systems, links never followed, no automounts).
namespace tarnel::platform {

struct EntryFacts {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;
    int64_t modifiedNanos = 0;
    int64_t changed = 0;
    int64_t changedNanos = 0;
    uint32_t mode = 0;
    uint64_t blocks = 0; // 512-byte units allocated
    uint32_t links = 0;
};

// O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC; -1 with *error set on failure.
int openDirectory(const char* path, int* error);
// The same for the folder `name` inside the open folder parentFd.
int openDirectoryAt(int parentFd, const char* name, int* error);
// openDirectory for a path of any length: one longer than the kernel takes in one
// call (PATH_MAX) is opened a piece at a time, each relative to the one before.
int openDirectoryPath(std::string_view path, int* error);
void closeDescriptor(int fd);

// Calls each(name) for every entry but "." and "..", in the order the kernel
// returns them; each name is followed by a NUL in the buffer, so name.data() may be
// passed where a C string is taken. An interrupted read is retried. Returns 0, or the errno of the
// read that failed (entries before it were delivered).
int listDirectory(int fd, std::vector<char>& buffer, const std::function<void(std::string_view name)>& each);

// statx of the open descriptor itself; none with *error set on failure.
std::optional<EntryFacts> stampOf(int fd, int* error);

// statx of name inside the folder fd; false with *error set on failure.
bool statEntry(int fd, const char* name, EntryFacts& out, int* error);

} // namespace tarnel::platform
