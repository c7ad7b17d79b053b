/*
 * Lists folders and stamps entries through held descriptors, and builds a recursive walk on those
 * two steps. The walk opens the root and then, for each folder, reads all names before it stamps,
 * visits and perhaps enters them one by one. Errors below the root go to the failure callback and
 * the walk carries on; a false return means only that the stop callback said yes. The device and
 * inode pairs of the folders being walked are shared across the recursion to catch loops.
 */
#include "storage/ItemTreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnel {
namespace {

// Closes its descriptor on every way out of a scope; copying is deleted because two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

int listFolderNames(int fd, std::vector<std::string>& names)
{
    // getdents64 on the held descriptor itself: no duplicate descriptor and no
    // stream to set up for each folder. The offset is rewound first so a
    // descriptor can be listed more than once.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    // Records are read in place through a dirent64 pointer, so the buffer needs that type's
    // alignment.
    alignas(8) char buffer[32768];
    while (true) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length, and the step comes before the skip below so that "." cannot
            // be read again forever.
            at += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            names.emplace_back(n);
        }
    }
}

bool stampAt(int fd, const char* name, StorageStamp& out, int* error)
{
    struct stat st {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == 0 ? AT_EMPTY_PATH : 0);
    if (::fstatat(fd, name, &st, flags) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    out = storageStampOf(st);
    return true;
}

// Only stop may be empty: it is tested before use, while calling an empty visit or failure would
// throw.
ItemTreeWalk::ItemTreeWalk(Visit visit, Failure failure, Stop stop)
    : m_visit(std::move(visit))
    , m_failure(std::move(failure))
    , m_stop(std::move(stop))
{
}

bool ItemTreeWalk::walk(const std::string& root, int* rootError)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (rootError)
            *rootError = errno;
        return true;
    }
    Descriptor held(fd);
    m_ancestors.clear();
    StorageStamp top;
    if (stampAt(fd, "", top, nullptr))
        m_ancestors.emplace_back(top.device, top.inode);
    // "/" becomes empty text so that its entry "etc" gives "/etc", not "//etc".
    return walkFolder(fd, root == "/" ? std::string() : root, 1);
}

bool ItemTreeWalk::walkFolder(int fd, const std::string& path, int depth)
{
    std::vector<std::string> names;
    // A listing that breaks off is reported, yet the names read so far are still walked.
    if (const int error = listFolderNames(fd, names))
        m_failure(path.empty() ? std::string("/") : path, error);
    if (m_sorted)
        std::sort(names.begin(), names.end());
    std::string child;
    for (const auto& name : names) {
        if (m_stop && m_stop())
            return false;
        // The buffer is reused for the next name, so a visitor must copy the path to keep it.
        child.assign(path).append("/").append(name);
        StorageStamp stamp;
        int error = 0;
        if (!stampAt(fd, name.c_str(), stamp, &error)) {
            m_failure(child, error);
            continue;
        }
        const bool enter = m_visit(Entry { child, name, stamp, depth });
        if (!enter || !stamp.isDirectory())
            continue;
        // A bind mount can show a folder inside itself: never enter one of the
        // folders the walk is already in.
        const auto self = std::make_pair(stamp.device, stamp.inode);
        if (std::find(m_ancestors.begin(), m_ancestors.end(), self) != m_ancestors.end()) {
            m_failure(child, ELOOP);
            continue;
        }
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0) {
            m_failure(child, errno);
            continue;
        }
        Descriptor held(sub);
        // The folder that was opened must be the one that was stamped.
        StorageStamp opened;
        if (!stampAt(sub, "", opened, nullptr) || opened.inode != stamp.inode || opened.device != stamp.device) {
            m_failure(child, ESTALE);
            continue;
        }
        m_ancestors.push_back(self);
        const bool goOn = walkFolder(sub, child, depth + 1);
        // Popped before the stop check, so the list matches the open folders on either way out.
        m_ancestors.pop_back();
        if (!goOn)
            return false;
    }
    return true;
}

} // namespace tarnel
