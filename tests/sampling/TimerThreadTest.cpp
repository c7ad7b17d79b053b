/*
 * Puts both timer implementations through one shared contract (repeat, be replaced, fire once),
 * then checks what concerns only the timer that works on a serial queue: the thread its handlers
 * run on, and that neither a destroyed timer nor a shutdown leaves work behind. The contract's
 * handlers and its waiting body share counters under one mutex and meet on a condition variable.
 * The last test takes DISPLAY out of the process's environment for its duration and puts it back.
 */
#include "sampling/QueueTimer.h"
#include "sampling/TimerThread.h"

#include "sampling/ActivityTracker.h"
#include "sampling/FrontmostAppWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel::test {
namespace {

// The contract of every SamplerTimer; `onTimer` says whether a handler runs where the timer runs them.
void expectRepeatsReplacesAndRunsOneShots(SamplerTimer& timer, const std::function<bool()>& onTimer = [] { return true; })
{
    std::mutex mutex;
    std::condition_variable changed;
    int first = 0;
    int second = 0;
    bool shot = false;
    bool where = true;
    // The predicate runs with the mutex held, so it reads the counters directly. A timer that
    // never fires gives false after 30 seconds instead of a hang.
    auto waitFor = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    };
    timer.schedule(std::chrono::milliseconds(0), std::chrono::milliseconds(5), std::chrono::milliseconds(1), [&] {
        std::lock_guard guard(mutex);
        where = where && onTimer();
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
        // Runs of the first handler up to here are allowed; the comparison at the end permits none
        // after.
        std::lock_guard guard(mutex);
        firstAfter = first;
    }
    // 20 ms spans four of the old 5 ms periods, so a first schedule still alive would have raised
    // its count before the shot.
    timer.after(std::chrono::milliseconds(20), [&] {
        std::lock_guard guard(mutex);
        where = where && onTimer();
        shot = true;
        changed.notify_all();
    });
    ASSERT_TRUE(waitFor([&] { return shot; }));
    std::lock_guard guard(mutex);
    EXPECT_EQ(first, firstAfter);
    EXPECT_EQ(second, 1) << "an hour's period does not fire again";
    EXPECT_TRUE(where) << "a handler ran off the timer's own thread";
}

TEST(TimerThread, RepeatsReplacesAndRunsOneShots)
{
    TimerThread timer;
    expectRepeatsReplacesAndRunsOneShots(timer);
}

TEST(QueueTimer, RepeatsReplacesAndRunsOneShotsOnItsQueue)
{
    SerialQueue queue("queue-timer");
    const std::thread::id worker = queue.sync([] { return std::this_thread::get_id(); });
    // Declared after the queue, so it is destroyed before the queue it refers to.
    QueueTimer timer(queue);
    expectRepeatsReplacesAndRunsOneShots(timer, [worker] { return std::this_thread::get_id() == worker; });
}

TEST(QueueTimer, AGoneTimerFiresNothingAndHoldsNoShutdown)
{
    SerialQueue queue("queue-timer");
    std::atomic<int> fired { 0 };
    auto timer = std::make_unique<QueueTimer>(queue);
    timer->schedule(std::chrono::milliseconds(30), std::chrono::milliseconds(5), std::chrono::milliseconds(1), [&] { ++fired; });
    timer->after(std::chrono::milliseconds(30), [&] { ++fired; });
    timer.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Passes through the queue once more, so work already waiting there is done before the count
    // is read.
    queue.sync([] {});
    EXPECT_EQ(fired.load(), 0);
    // A schedule an hour away is dropped at shutdown, not waited for.
    QueueTimer later(queue);
    later.schedule(std::chrono::hours(1), std::chrono::hours(1), std::chrono::milliseconds(1), [&] { ++fired; });
    queue.shutdown();
    EXPECT_EQ(fired.load(), 0);
}

TEST(FrontmostAppWatcher, WithoutADisplayTheTrackerIsMarkedUnavailable)
{
    const char* display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may not outlast the unsetenv below.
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
