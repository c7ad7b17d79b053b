#include "storage/LensChangeMonitor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

using namespace tarnel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gathers what the monitor hands over, keyed by path (the last stamp wins).
class Collector {
public:
    LensChangeMonitor::Handler handler()
    {
        return [this](std::vector<LensChange> batch) {
            std::lock_guard lock(m_mutex);
            ++m_batches;
            for (auto& change : batch)
                m_seen[change.path] = change.stamp;
            m_changed.notify_all();
        };
    }
    // Waits until path was reported gone (false) or present (true).
    bool waitFor(const std::string& path, bool present, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            const auto it = m_seen.find(path);
            return it != m_seen.end() && it->second.has_value() == present;
        });
    }
    std::optional<StorageStamp> stamp(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_seen.find(path);
        return it == m_seen.end() ? std::nullopt : it->second;
    }
    bool seen(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_seen.count(path) > 0;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    int batches()
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::optional<StorageStamp>> m_seen;
    int m_batches = 0;
};

// A monitor of `root` once its first walk has placed the watches; none when it could not start.
std::unique_ptr<LensChangeMonitor> watching(const std::string& root, Collector& collector, double latency, size_t budget)
{
    auto monitor = LensChangeMonitor::start(root, latency, collector.handler(), budget);
    if (monitor && !monitor->waitUntilWatching(10s))
        monitor.reset();
    return monitor;
}

} // namespace

TEST(LensChangeMonitor, ReportsDeletionsRecreationsAndTouchesWithStamps)
{
    test::TempDir dir;
    const std::string root = (dir.path() / "root").string();
    dir.write("root/a/file", "1");
    dir.write("root/b/keep", "2");
    Collector collector;
    auto monitor = watching(root, collector, 0.2, 100);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->watchCount(), 3u);

    fs::remove(root + "/a/file");
    EXPECT_TRUE(collector.waitFor(root + "/a/file", false));

    // A folder deleted and made again is watched anew: events inside it arrive.
    fs::remove_all(root + "/b");
    EXPECT_TRUE(collector.waitFor(root + "/b", false));
    fs::create_directory(root + "/b");
    EXPECT_TRUE(collector.waitFor(root + "/b", true));
    collector.clear();
    dir.write("root/b/new", "3");
    EXPECT_TRUE(collector.waitFor(root + "/b/new", true));

    // A touch changes the stamp that the model compares.
    collector.clear();
    struct timespec times[2] = { { 1, 0 }, { 1, 0 } };
    ::utimensat(AT_FDCWD, (root + "/b/new").c_str(), times, 0);
    EXPECT_TRUE(collector.waitFor(root + "/b/new", true));
    EXPECT_EQ(collector.stamp(root + "/b/new")->modified, 1);

    // Folders moved in bring their contents and are watched too.
    dir.write("outside/moved/inner", "4");
    fs::rename(dir.path() / "outside/moved", root + "/moved");
    EXPECT_TRUE(collector.waitFor(root + "/moved", true));
    collector.clear();
    dir.write("root/moved/later", "5");
    EXPECT_TRUE(collector.waitFor(root + "/moved/later", true));
}

TEST(LensChangeMonitor, LeavesTheDeepestFoldersUnwatchedPastItsBudget)
{
    test::TempDir dir;
    const std::string root = (dir.path() / "root").string();
    fs::create_directories(root + "/s1/deep/deeper");
    fs::create_directories(root + "/s2");
    Collector collector;
    auto monitor = watching(root, collector, 0.1, 3);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->watchCount(), 3u);
    EXPECT_TRUE(monitor->budgetReached());
    dir.write("root/s1/deep/deeper/unseen", "x");
    dir.write("root/s2/seen", "x");
    EXPECT_TRUE(collector.waitFor(root + "/s2/seen", true));
    EXPECT_FALSE(collector.seen(root + "/s1/deep/deeper/unseen"));

    EXPECT_FALSE(LensChangeMonitor::start(root + "/missing", 0.1, collector.handler()));
    monitor.reset(); // stops its thread; nothing arrives afterwards
    const int batches = collector.batches();
    dir.write("root/s2/after", "x");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(collector.batches(), batches);
}

TEST(LensChangeMonitor, FollowsFoldersRenamedInsideTheTreeAndForgetsThoseMovedOut)
{
    test::TempDir dir;
    const std::string root = (dir.path() / "root").string();
    dir.write("root/a/b/c/first", "1");
    Collector collector;
    auto monitor = watching(root, collector, 0.1, 100);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->watchCount(), 4u);

    // A change deep down is reported by its whole path.
    dir.write("root/a/b/c/second", "2");
    EXPECT_TRUE(collector.waitFor(root + "/a/b/c/second", true));

    // Renamed: what happens inside is reported under the new name only.
    fs::rename(root + "/a", root + "/z");
    EXPECT_TRUE(collector.waitFor(root + "/a", false));
    EXPECT_TRUE(collector.waitFor(root + "/z", true));
    collector.clear();
    dir.write("root/z/b/c/third", "3");
    EXPECT_TRUE(collector.waitFor(root + "/z/b/c/third", true));
    EXPECT_FALSE(collector.seen(root + "/a/b/c/third"));
    EXPECT_EQ(monitor->watchCount(), 4u);

    // Moved out of the tree: no longer watched, and nothing inside it is reported.
    fs::rename(root + "/z/b", dir.path() / "outside");
    EXPECT_TRUE(collector.waitFor(root + "/z/b", false));
    dir.write("outside/c/fourth", "4");
    dir.write("root/z/marker", "5");
    EXPECT_TRUE(collector.waitFor(root + "/z/marker", true));
    EXPECT_FALSE(collector.seen(root + "/z/b/c/fourth"));
    EXPECT_EQ(monitor->watchCount(), 2u);
}

TEST(LensChangeMonitor, HandsOverWhatChangedBetweenTheScanAndItsStart)
{
    test::TempDir dir;
    const std::string root = (dir.path() / "root").string();
    for (const char* path : { "root/a/kept", "root/a/edited", "root/a/gone", "root/b/c/deep", "root/e/still" })
        dir.write(path, "scanned");
    // The scan as it saw the tree: each folder's entries.
    const std::map<std::string, std::vector<std::string>> scanned {
        { root, { root + "/a", root + "/b", root + "/e" } },
        { root + "/a", { root + "/a/kept", root + "/a/edited", root + "/a/gone" } },
        { root + "/b", { root + "/b/c" } },
        { root + "/b/c", { root + "/b/c/deep" } },
        { root + "/e", { root + "/e/still" } },
    };
    // The scan begins well after the tree was made (past the monitor's margin for coarse file
    // times), and the changes come after that, before the monitor starts.
    const auto wall = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
    const double made = wall();
    LensChangeMonitor::Recheck recheck;
    recheck.since = made + 2.5;
    recheck.scannedEntries = [&](const std::string& folder) {
        const auto it = scanned.find(folder);
        return it == scanned.end() ? std::vector<std::string>() : it->second;
    };
    while (wall() < made + 0.7)
        std::this_thread::sleep_for(20ms);
    dir.write("root/a/edited", "edited after the scan read it");
    fs::remove(root + "/a/gone");
    dir.write("root/b/c/new", "made after the scan");
    dir.write("root/d/inner", "a new folder and what it holds");

    Collector collector;
    auto monitor = LensChangeMonitor::start(root, 0.1, collector.handler(), 100, recheck);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->waitUntilWatching(10s));
    struct Case {
        std::string path;
        bool present;
    };
    for (const Case& c : { Case { root + "/a/edited", true }, Case { root + "/a/gone", false },
             Case { root + "/b/c/new", true }, Case { root + "/d", true }, Case { root + "/d/inner", true } })
        EXPECT_TRUE(collector.waitFor(c.path, c.present)) << c.path;
    // A folder whose entries did not change is not looked through again (it is handed over
    // itself, as an entry of the root that gained a folder).
    EXPECT_FALSE(collector.seen(root + "/e/still"));
    // Its watches hold as without a recheck.
    EXPECT_EQ(monitor->watchCount(), 6u);
    dir.write("root/e/later", "x");
    EXPECT_TRUE(collector.waitFor(root + "/e/later", true));
}
