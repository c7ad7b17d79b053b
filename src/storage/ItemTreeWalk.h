#pragma once

#include "storage/StorageStamp.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// A depth-first walk below one folder that never follows a link: every folder is
// opened relative to its parent's held descriptor (openat with O_NOFOLLOW), and
// every entry is stamped relative to its folder (fstatat without following), so
// a path swapped for a link mid-walk is never entered and long paths work.
class ItemTreeWalk {
public:
    struct Entry {
        const std::string& path; // the full path: the root's text + "/" + names
        std::string_view name;
        const StorageStamp& stamp;
        int depth; // 1 for the root's own entries
    };
    // Return true to enter a folder (ignored for anything else).
    using Visit = std::function<bool(const Entry&)>;
    // A folder that could not be opened or listed, or an entry that could not be
    // stamped: its path and the error number. The walk goes on.
    using Failure = std::function<void(const std::string& path, int error)>;
    // Called before each entry; true stops the walk (walk() then returns false).
    using Stop = std::function<bool()>;

    ItemTreeWalk(Visit visit, Failure failure, Stop stop = {});

    // Visits each folder's entries in byte order of their names (else in the
    // order the kernel lists them), so the paths come out nearly sorted.
    void setSorted(bool sorted) { m_sorted = sorted; }

    // Walks below root (the root is not visited). False when stopped; throws
    // nothing. *rootError gets the error when the root itself cannot be opened,
    // and then nothing is visited.
    bool walk(const std::string& root, int* rootError = nullptr);

private:
    bool walkFolder(int fd, const std::string& path, int depth);

    Visit m_visit;
    Failure m_failure;
    Stop m_stop;
    bool m_sorted = false;
    std::vector<std::pair<uint64_t, uint64_t>> m_ancestors; // device, inode of the folders being walked
};

// The stamp of name inside the folder fd, without following a link (an empty
// name stamps fd itself).
bool stampAt(int fd, const char* name, StorageStamp& out, int* error);

// Appends every name of the folder fd but "." and ".."; 0, or the error of the
// listing that failed (names read before it are kept).
int listFolderNames(int fd, std::vector<std::string>& names);

} // namespace tarnel
