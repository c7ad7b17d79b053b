#include "storage/LensChangeMonitor.h"

#include "platform/InotifyLimits.h"

#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string joined(const std::string& folder, const char* name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

} // namespace

size_t LensChangeMonitor::defaultWatchBudget()
{
    return std::max<size_t>(platform::inotifyWatchLimit() / 4, 1);
}

std::unique_ptr<LensChangeMonitor> LensChangeMonitor::start(const std::string& root, double latency, Handler handler,
    size_t watchBudget)
{
    struct stat st { };
    if (root.empty() || root[0] != '/' || ::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0)
        return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    std::unique_ptr<LensChangeMonitor> monitor(
        new LensChangeMonitor(root, latency, std::move(handler), std::max<size_t>(watchBudget, 1), inotifyFd, wakeFd));
    monitor->m_thread = std::thread([raw = monitor.get()] { raw->run(); });
    return monitor;
}

LensChangeMonitor::LensChangeMonitor(std::string root, double latency, Handler handler, size_t budget, int inotifyFd,
    int wakeFd)
    : m_root(std::move(root))
    , m_latency(latency)
    , m_handler(std::move(handler))
    , m_budget(budget)
    , m_inotify(inotifyFd)
    , m_wake(wakeFd)
{
}

LensChangeMonitor::~LensChangeMonitor()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_inotify);
    ::close(m_wake);
}

bool LensChangeMonitor::waitUntilWatching(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_watchingChanged.wait_for(lock, timeout, [this] { return m_watching; });
}

// Breadth first from top, so the budget leaves the deepest folders unwatched.
// Folders on other file systems are not entered. New folders' paths go to created.
void LensChangeMonitor::watchTree(const std::string& top, std::vector<std::string>* created)
{
    struct stat topStat { };
    if (::lstat(top.c_str(), &topStat) != 0 || !S_ISDIR(topStat.st_mode))
        return;
    const dev_t device = topStat.st_dev;
    std::deque<std::string> queue { top };
    while (!queue.empty()) {
        std::string folder = std::move(queue.front());
        queue.pop_front();
        if (m_watches.count(folder))
            continue;
        if (m_paths.size() >= m_budget) {
            m_budgetReached = true;
            break;
        }
        const int wd = ::inotify_add_watch(m_inotify, folder.c_str(), WatchMask);
        if (wd < 0) {
            if (errno != ENOSPC)
                continue;
            m_budgetReached = true;
            break;
        }
        // A watch number the kernel hands out again names the new folder only.
        if (auto old = m_paths.find(wd); old != m_paths.end())
            m_watches.erase(old->second);
        m_paths[wd] = m_watches.emplace(folder, wd).first;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                if (created)
                    created->push_back(joined(folder, name));
                continue;
            }
            struct stat st { };
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::string child = joined(folder, name);
            if (created)
                created->push_back(child);
            if (S_ISDIR(st.st_mode) && st.st_dev == device)
                queue.push_back(child);
        }
        ::closedir(dir);
    }
    m_watchCount = m_paths.size();
}

// A folder moved or deleted: its watches and those below it name paths that no
// longer hold; the kernel drops a deleted folder's watch itself.
void LensChangeMonitor::forgetTree(const std::string& top)
{
    const std::string prefix = top == "/" ? "/" : top + "/";
    auto it = m_watches.lower_bound(top);
    while (it != m_watches.end() && (it->first == top || it->first.compare(0, prefix.size(), prefix) == 0)) {
        ::inotify_rm_watch(m_inotify, it->second);
        m_paths.erase(it->second);
        it = m_watches.erase(it);
    }
    m_watchCount = m_paths.size();
}

void LensChangeMonitor::readEvents(std::vector<std::string>& pending)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: everything may have changed.
                pending.push_back(m_root);
                continue;
            }
            const auto folder = m_paths.find(event->wd);
            if (folder == m_paths.end())
                continue;
            if (event->mask & IN_IGNORED) {
                m_watches.erase(folder->second);
                m_paths.erase(folder);
                m_watchCount = m_paths.size();
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                pending.push_back(folder->second->first);
                continue;
            }
            if (event->len == 0 || event->name[0] == 0)
                continue;
            const std::string path = joined(folder->second->first, event->name);
            pending.push_back(path);
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM)
                    forgetTree(path);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // What was put inside before the watch took hold is reported too.
                    std::vector<std::string> created;
                    watchTree(path, &created);
                    pending.insert(pending.end(), created.begin(), created.end());
                }
            }
        }
    }
}

void LensChangeMonitor::run()
{
    pthread_setname_np(pthread_self(), "LensChangeMon");
    watchTree(m_root, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_watching = true;
    }
    m_watchingChanged.notify_all();

    using Clock = std::chrono::steady_clock;
    std::vector<std::string> pending;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = int(std::max<long long>(left, 0));
        }
        pollfd fds[2] = { { m_inotify, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (ready > 0 && fds[0].revents) {
            readEvents(pending);
            if (!pending.empty() && !deadline)
                deadline = Clock::now()
                    + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_latency));
        }
        if (deadline && Clock::now() >= *deadline) {
            deadline.reset();
            std::vector<LensChange> batch;
            batch.reserve(pending.size());
            std::set<std::string> seen;
            for (auto& path : pending) {
                if (!seen.insert(path).second)
                    continue;
                batch.push_back({ path, readStorageStamp(path) });
            }
            pending.clear();
            if (!batch.empty() && m_handler)
                m_handler(std::move(batch));
        }
    }
}

} // namespace tarnel
