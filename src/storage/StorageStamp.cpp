/*
 * Condenses the result of lstat or another stat call into a StorageStamp that can be compared
 * field by field.
 */
#include "storage/StorageStamp.h"

#include <cerrno>
#include <sys/stat.h>

namespace tarnel {


std::optional<StorageStamp> readStorageStamp(const std::string& path, int* error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // errno is copied at once, before another call can change it.
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return storageStampOf(st);
}

StorageStamp storageStampOf(const struct stat& st)
{
    StorageStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.modifiedNanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
    s.changed = static_cast<int64_t>(st.st_ctim.tv_sec);
    s.changedNanos = static_cast<int64_t>(st.st_ctim.tv_nsec);
    // The file type and permission bits fit in 16 bits on Linux.
    s.mode = static_cast<uint16_t>(st.st_mode);
    return s;
}

} // namespace tarnel
