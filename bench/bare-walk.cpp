// bare-walk PATH THREADS: the least a scan of PATH on THREADS threads can cost.
// The threads share one queue of folders; each reads a folder and stats every
// entry relative to it with the storage scan's own directory reader, but keeps
// nothing beyond a running total of allocated bytes. What the scan spends above
// this is what building its tree costs; this is the floor for its thread count.
#include "platform/DirectoryReader.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct Walk {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    int active = 0;
    unsigned long long blocks = 0;
    unsigned long long entries = 0;

    void work()
    {
        std::vector<char> buffer(131072);
        std::vector<std::string> folders;
        unsigned long long blocksHere = 0, entriesHere = 0;
        while (true) {
            std::string path;
            {
                std::unique_lock held(lock);
                changed.wait(held, [&] { return !queue.empty() || active == 0; });
                if (queue.empty())
                    break;
                path = std::move(queue.front());
                queue.pop_front();
                ++active;
            }
            folders.clear();
            const int fd = tarnel::platform::openDirectoryPath(path, nullptr);
            if (fd >= 0) {
                tarnel::platform::listDirectory(fd, buffer, [&](std::string_view name) {
                    tarnel::platform::EntryFacts facts;
                    if (!tarnel::platform::statEntry(fd, name.data(), facts, nullptr))
                        return;
                    ++entriesHere;
                    blocksHere += facts.blocks;
                    if (S_ISDIR(facts.mode))
                        folders.push_back(path + "/" + std::string(name));
                });
                tarnel::platform::closeDescriptor(fd);
            }
            std::lock_guard held(lock);
            for (std::string& folder : folders)
                queue.push_back(std::move(folder));
            --active;
            changed.notify_all();
        }
        std::lock_guard held(lock);
        blocks += blocksHere;
        entries += entriesHere;
        changed.notify_all();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: bare-walk PATH THREADS\n");
        return 64;
    }
    struct stat root {};
    if (::lstat(argv[1], &root) != 0 || !S_ISDIR(root.st_mode)) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return 1;
    }
    Walk walk;
    walk.blocks = static_cast<unsigned long long>(root.st_blocks);
    walk.queue.emplace_back(argv[1]);
    std::vector<std::thread> threads;
    for (int i = 0; i < std::atoi(argv[2]); ++i)
        threads.emplace_back([&walk] { walk.work(); });
    for (std::thread& thread : threads)
        thread.join();
    std::printf("%llu allocated bytes in %llu entries\n", walk.blocks * 512, walk.entries);
    return 0;
}
