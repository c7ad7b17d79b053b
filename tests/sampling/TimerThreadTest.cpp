#include "sampling/TimerThread.h"

#include "sampling/ActivityTracker.h"
#include "sampling/FrontmostAppWatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace tarnel::test {
namespace {

TEST(TimerThread, RepeatsReplacesAndRunsOneShots)
{
    TimerThread timer;
    std::mutex mutex;
    std::condition_variable changed;
    int first = 0;
    int second = 0;
    bool shot = false;
    auto waitFor = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    };
    timer.schedule(std::chrono::milliseconds(0), std::chrono::milliseconds(5), std::chrono::milliseconds(1), [&] {
        std::lock_guard guard(mutex);
        ++first;
        changed.notify_all();
    });
    ASSERT_TRUE(waitFor([&] { return first >= 3; }));
    // A new schedule replaces the old one: the first handler stops.
    timer.schedule(std::chrono::milliseconds(0), std::chrono::hours(1), std::chrono::milliseconds(1), [&] {
        std::lock_guard guard(mutex);
        ++second;
        changed.notify_all();
    });
    ASSERT_TRUE(waitFor([&] { return second == 1; }));
    int firstAfter = 0;
    {
        std::lock_guard guard(mutex);
        firstAfter = first;
    }
    timer.after(std::chrono::milliseconds(20), [&] {
        std::lock_guard guard(mutex);
        shot = true;
        changed.notify_all();
    });
    ASSERT_TRUE(waitFor([&] { return shot; }));
    std::lock_guard guard(mutex);
    EXPECT_EQ(first, firstAfter);
    EXPECT_EQ(second, 1) << "an hour's period does not fire again";
}

TEST(FrontmostAppWatcher, WithoutADisplayTheTrackerIsMarkedUnavailable)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    ActivityTracker tracker;
    tracker.setAvailable(true);
    {
        FrontmostAppWatcher watcher(tracker, [](int32_t) { return std::optional<std::string>(); });
        EXPECT_FALSE(tracker.isAvailable());
    }
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
} // namespace tarnel::test
