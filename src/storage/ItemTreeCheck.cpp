#include "storage/ItemTreeCheck.h"

#include "storage/ItemTreeWalk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

using Recorded = std::map<std::string, StorageStamp>;

// A folder still to list: its held descriptor, its full path, and the device and
// inode of every folder above it (a bind mount must never lead back into one).
struct Folder {
    int fd = -1;
    std::string path;
    std::vector<std::pair<uint64_t, uint64_t>> ancestors;
};

class Check {
public:
    explicit Check(const Recorded& recorded) : m_recorded(recorded) { }
    ~Check()
    {
        for (auto& f : m_queue)
            ::close(f.fd);
    }

    void push(Folder folder)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(folder));
        }
        m_wake.notify_one();
    }

    // Queues the folder for any thread while few are queued. Each queued folder holds a
    // descriptor: a node_modules of thousands of folders would otherwise run the process
    // out of them, and the check would fail as if the tree had changed.
    bool offer(Folder& folder)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.size() >= MaxQueued)
                return false;
            m_queue.push_back(std::move(folder));
        }
        m_wake.notify_one();
        return true;
    }

    // Takes folders until none are left and none are being listed (or the check
    // failed or stopped). pollCancel: this is the calling thread.
    void work(const std::function<bool()>* pollCancel)
    {
        while (true) {
            Folder folder;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty() || m_busy == 0 || m_over.load(); });
                if (m_over.load() || (m_queue.empty() && m_busy == 0))
                    break;
                folder = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_busy;
            }
            checkFolder(folder, pollCancel);
            ::close(folder.fd);
            {
                std::lock_guard lock(m_mutex);
                --m_busy;
            }
            m_wake.notify_all();
        }
        m_wake.notify_all();
    }

    void fail()
    {
        m_failed.store(true);
        m_over.store(true);
        m_wake.notify_all();
    }
    bool failed() const { return m_failed.load(); }
    bool stopped() const { return m_stopped.load(); }
    size_t matched() const { return m_matched.load(); }

private:
    void checkFolder(const Folder& folder, const std::function<bool()>* pollCancel)
    {
        std::vector<std::string> names;
        if (listFolderNames(folder.fd, names) != 0)
            return fail();
        std::sort(names.begin(), names.end());
        // In name order, a folder's entries mostly follow each other in the
        // recorded table: try the entry after the last one found first.
        auto cursor = m_recorded.end();
        std::string child;
        size_t matched = 0;
        for (const auto& name : names) {
            if (m_over.load())
                break;
            if (pollCancel && *pollCancel && (matched & 255) == 0 && (*pollCancel)()) {
                m_stopped.store(true);
                m_over.store(true);
                m_wake.notify_all();
                break;
            }
            child.assign(folder.path).append("/").append(name);
            StorageStamp stamp;
            if (!stampAt(folder.fd, name.c_str(), stamp, nullptr))
                return fail();
            auto found = cursor != m_recorded.end() && cursor->first == child ? cursor : m_recorded.find(child);
            if (found == m_recorded.end() || !(found->second == stamp))
                return fail();
            cursor = std::next(found);
            ++matched;
            if (!stamp.isDirectory())
                continue;
            const auto self = std::make_pair(stamp.device, stamp.inode);
            if (std::find(folder.ancestors.begin(), folder.ancestors.end(), self) != folder.ancestors.end())
                return fail();
            const int sub = ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            if (sub < 0)
                return fail();
            // The folder that was opened must be the one that was stamped.
            StorageStamp opened;
            if (!stampAt(sub, "", opened, nullptr) || opened.inode != stamp.inode || opened.device != stamp.device) {
                ::close(sub);
                return fail();
            }
            Folder next { sub, child, folder.ancestors };
            next.ancestors.push_back(self);
            if (!offer(next)) {
                // Enough are queued: this one is listed here and now, depth first, which holds
                // one descriptor per level.
                checkFolder(next, pollCancel);
                ::close(next.fd);
            }
        }
        m_matched.fetch_add(matched);
    }

    static constexpr size_t MaxQueued = 64;

    const Recorded& m_recorded;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Folder> m_queue;
    int m_busy = 0;
    std::atomic<bool> m_over { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_stopped { false };
    std::atomic<size_t> m_matched { 0 };
};

} // namespace

int itemTreeCheckThreads(size_t entries)
{
    // Stamping is a system call per entry; below a few thousand entries a thread
    // costs more than it saves.
    if (entries < 4096)
        return 1;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, 4);
}

bool itemTreeMatches(const std::string& root, const StorageStamp& rootStamp, const Recorded& recorded,
    const std::function<bool()>& cancelled, bool* stopped, int* rootError)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (rootError)
            *rootError = errno;
        return false;
    }
    StorageStamp opened;
    if (!stampAt(fd, "", opened, nullptr) || !(opened == rootStamp)) {
        ::close(fd);
        return false;
    }
    Check check(recorded);
    check.push(Folder { fd, root == "/" ? std::string() : root, { { opened.device, opened.inode } } });
    std::vector<std::jthread> helpers;
    for (int i = 1; i < itemTreeCheckThreads(recorded.size()); ++i)
        helpers.emplace_back([&] { check.work(nullptr); });
    check.work(&cancelled);
    helpers.clear(); // joins
    if (stopped && check.stopped())
        *stopped = true;
    return !check.failed() && !check.stopped() && check.matched() == recorded.size();
}

} // namespace tarnel
