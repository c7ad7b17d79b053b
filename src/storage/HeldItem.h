#pragma once

#include "storage/StorageStamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tarnel {

// The file system an entry lies on: its device and, where the kernel tells it,
// the mount it was reached through (a bind mount of a folder of the same disk
// has the disk's device but a mount of its own).
struct MountIdentity {
    dev_t device = 0;
    std::optional<uint64_t> mountId;
    bool sameAs(const MountIdentity& other) const
    {
        return device == other.device && (!mountId || !other.mountId || *mountId == *other.mountId);
    }
};

// The entry name inside the folder at, never through a link at the name itself;
// none when it can't be looked at (errno tells why).
std::optional<MountIdentity> mountIdentityAt(int at, const char* name, struct stat* st = nullptr);

// An item about to be removed, reached from the place it was chosen in one
// component at a time without following a link: its parent folder stays held,
// so the removal happens relative to it whatever is renamed meanwhile.
class HeldItem {
public:
    // action is the start of every refusal ("Couldn't delete /a/b"). Throws
    // StorageError when the path is not in normal form (an empty, "." or ".."
    // component), is not inside root, can't be reached without a link, is gone,
    // or has a disk mounted at or inside it; and, given the stamp it was measured
    // with, `changed` when the entry held is another one (another device or
    // inode: swapped for a link or a copy since the last check).
    HeldItem(const std::string& path, const std::string& root, const std::string& action,
        const StorageStamp* measured = nullptr);
    ~HeldItem();
    HeldItem(const HeldItem&) = delete;
    HeldItem& operator=(const HeldItem&) = delete;

    int parent() const { return m_parent; }
    const std::string& name() const { return m_name; }
    const struct stat& stat() const { return m_stat; }
    const MountIdentity& mount() const { return m_mount; }
    // The parent folder's path as the kernel knows it now.
    const std::string& parentPath() const { return m_parentPath; }

private:
    int m_parent = -1;
    std::string m_name;
    struct stat m_stat { };
    MountIdentity m_mount;
    std::string m_parentPath;
};

// The path's components when it is absolute and in normal form (no empty, "."
// or ".." component, no trailing slash); none otherwise. "/" has none.
std::optional<std::vector<std::string>> normalComponents(const std::string& path);

// The first mount point at or below folder among the mount points; none when
// nothing is mounted there.
std::optional<std::string> mountAtOrInside(const std::string& folder, const std::vector<std::string>& mountPoints);

} // namespace tarnel
