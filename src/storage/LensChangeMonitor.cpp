#include "storage/LensChangeMonitor.h"

#include "platform/InotifyLimits.h"

#include <algorithm>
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

// Where the folder of a watch is, or would go, in a table ordered by watch.
template<typename Folders>
auto placeOf(Folders& folders, int wd)
{
    return std::lower_bound(folders.begin(), folders.end(), wd, [](const auto& f, int w) { return f.wd < w; });
}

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
    size_t watchBudget, std::optional<Recheck> recheck)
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
        new LensChangeMonitor(root, latency, std::move(handler), std::max<size_t>(watchBudget, 1), std::move(recheck),
        inotifyFd, wakeFd));
    monitor->m_thread = std::thread([raw = monitor.get()] { raw->run(); });
    return monitor;
}

LensChangeMonitor::LensChangeMonitor(std::string root, double latency, Handler handler, size_t budget,
    std::optional<Recheck> recheck, int inotifyFd, int wakeFd)
    : m_root(std::move(root))
    , m_latency(latency)
    , m_handler(std::move(handler))
    , m_budget(budget)
    , m_recheck(std::move(recheck))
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

LensChangeMonitor::Folder* LensChangeMonitor::folder(int wd)
{
    auto it = placeOf(m_folders, wd);
    return it != m_folders.end() && it->wd == wd && it->parent != Dropped ? &*it : nullptr;
}

std::optional<std::string> LensChangeMonitor::pathOf(const Folder& leaf)
{
    std::vector<const Folder*> chain { &leaf };
    while (chain.back()->parent != NoParent) {
        const Folder* parent = folder(chain.back()->parent);
        // A folder whose parent's watch has ended is on its way out too.
        if (!parent || chain.size() > m_folders.size())
            return std::nullopt;
        chain.push_back(parent);
    }
    std::string path = chain.back()->name;
    for (auto it = std::next(chain.rbegin()); it != chain.rend(); ++it)
        path = joined(path, (*it)->name.c_str());
    return path;
}

void LensChangeMonitor::markEnded(Folder& ended)
{
    ended.parent = Dropped;
    ended.name = std::string();
    --m_live;
}

void LensChangeMonitor::drop(Folder& dropped)
{
    markEnded(dropped);
    // Ended watches are swept out once they are as many as the live ones.
    if (m_folders.size() - m_live > std::max<size_t>(m_live, 64)) {
        std::erase_if(m_folders, [](const Folder& f) { return f.parent == Dropped; });
        if (m_folders.capacity() > 2 * m_folders.size() + 64)
            m_folders.shrink_to_fit();
    }
    m_watchCount = m_live;
}

bool LensChangeMonitor::changedSinceScan(const struct stat& st) const
{
    // A file's times come from the kernel's coarse clock, and some file systems keep whole
    // or even two seconds: a margin that wide only hands over a few entries more, which
    // the model finds unchanged against the scan's stamps.
    constexpr double Margin = 2.0;
    const auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    return std::max(seconds(st.st_mtim), seconds(st.st_ctim)) >= m_recheck->since - Margin;
}

// Breadth first from top, so the budget leaves the deepest folders unwatched.
// Folders on other file systems are not entered. New folders' paths go to created.
void LensChangeMonitor::watchTree(const std::string& top, int parent, std::vector<std::string>* created,
    std::vector<std::string>* rechecked)
{
    const bool rechecks = rechecked && m_recheck;
    struct stat topStat { };
    if (::lstat(top.c_str(), &topStat) != 0 || !S_ISDIR(topStat.st_mode))
        return;
    const dev_t device = topStat.st_dev;
    std::deque<std::pair<std::string, int>> queue { { top, parent } };
    while (!queue.empty()) {
        auto [path, parentWd] = std::move(queue.front());
        queue.pop_front();
        if (m_live >= m_budget) {
            m_budgetReached = true;
            break;
        }
        const int wd = ::inotify_add_watch(m_inotify, path.c_str(), WatchMask);
        if (wd < 0) {
            if (errno != ENOSPC)
                continue;
            m_budgetReached = true;
            break;
        }
        const std::string_view name
            = parentWd == NoParent ? std::string_view(path) : std::string_view(path).substr(path.rfind('/') + 1);
        if (Folder* known = folder(wd)) {
            // The kernel keeps one watch per folder: this one is watched already.
            if (known->parent == parentWd && known->name == name)
                continue;
            // A watch that outlived the folder's old place names its new one only.
            known->parent = parentWd;
            known->name = std::string(name);
        } else {
            auto at = placeOf(m_folders, wd);
            if (at != m_folders.end() && at->wd == wd)
                *at = Folder { wd, parentWd, std::string(name) }; // a number handed out again
            else
                m_folders.insert(at, Folder { wd, parentWd, std::string(name) });
            ++m_live;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The watch holds from here: what changes from now on comes as an event, and what
        // changed before is in what the folder lists and stats now.
        if (struct stat own { }; rechecks && ::fstat(fd, &own) == 0 && changedSinceScan(own) && m_recheck->scannedEntries)
            for (auto& scanned : m_recheck->scannedEntries(path))
                rechecked->push_back(std::move(scanned));
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
                continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                if (created)
                    created->push_back(joined(path, entryName));
                if (struct stat st { }; rechecks && ::fstatat(::dirfd(dir), entryName, &st, AT_SYMLINK_NOFOLLOW) == 0
                    && changedSinceScan(st))
                    rechecked->push_back(joined(path, entryName));
                continue;
            }
            struct stat st { };
            if (::fstatat(::dirfd(dir), entryName, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            std::string child = joined(path, entryName);
            if (created)
                created->push_back(child);
            if (rechecks && changedSinceScan(st))
                rechecked->push_back(child);
            if (S_ISDIR(st.st_mode) && st.st_dev == device)
                queue.emplace_back(std::move(child), wd);
        }
        ::closedir(dir);
    }
    m_watchCount = m_live;
}

// A folder moved away: its watches and those below it name paths that no longer
// hold; the kernel drops a deleted folder's watch itself.
void LensChangeMonitor::forgetTree(int parent, std::string_view name)
{
    // Whether each folder lies in the forgotten tree: 1 yes, 2 no, 0 not yet known.
    std::vector<char> inside(m_folders.size(), 0);
    auto index = [this](int wd) -> std::optional<size_t> {
        const Folder* found = folder(wd);
        return found ? std::optional(size_t(found - m_folders.data())) : std::nullopt;
    };
    for (size_t i = 0; i < m_folders.size(); ++i) {
        // Up the parents until a folder whose answer is known, then the answer down the way.
        std::vector<size_t> way;
        size_t at = i;
        char answer = 2;
        for (;;) {
            if (inside[at] != 0) {
                answer = inside[at];
                break;
            }
            const Folder& f = m_folders[at];
            if (f.parent == Dropped) {
                answer = 2;
                break;
            }
            way.push_back(at);
            if (f.parent == parent && f.name == name) {
                answer = 1;
                break;
            }
            const auto up = f.parent == NoParent ? std::nullopt : index(f.parent);
            if (!up || way.size() > m_folders.size()) {
                answer = 2;
                break;
            }
            at = *up;
        }
        for (size_t w : way)
            inside[w] = answer;
    }
    for (size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == 1 && m_folders[i].parent != Dropped) {
            ::inotify_rm_watch(m_inotify, m_folders[i].wd);
            markEnded(m_folders[i]);
        }
    }
    std::erase_if(m_folders, [](const Folder& f) { return f.parent == Dropped; });
    m_watchCount = m_live;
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
            Folder* watched = folder(event->wd);
            if (!watched)
                continue;
            if (event->mask & IN_IGNORED) {
                drop(*watched);
                continue;
            }
            const auto folderPath = pathOf(*watched);
            if (!folderPath)
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                pending.push_back(*folderPath);
                continue;
            }
            if (event->len == 0 || event->name[0] == 0)
                continue;
            const std::string path = joined(*folderPath, event->name);
            pending.push_back(path);
            if (event->mask & IN_ISDIR) {
                const int wd = event->wd;
                if (event->mask & IN_MOVED_FROM)
                    forgetTree(wd, event->name);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // What was put inside before the watch took hold is reported too.
                    std::vector<std::string> created;
                    watchTree(path, wd, &created);
                    pending.insert(pending.end(), created.begin(), created.end());
                }
            }
        }
    }
}

void LensChangeMonitor::run()
{
    pthread_setname_np(pthread_self(), "LensChangeMon");
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> pending;
    std::optional<Clock::time_point> deadline;
    watchTree(m_root, NoParent, nullptr, &pending);
    // The scan is let go once looked over: the monitor does not keep it alive.
    m_recheck.reset();
    if (!pending.empty())
        deadline = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        m_watching = true;
    }
    m_watchingChanged.notify_all();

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
