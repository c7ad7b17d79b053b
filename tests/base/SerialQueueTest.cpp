#include "base/MainThread.h"
#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarnel;

TEST(SerialQueue, RunsWorkInSubmissionOrderOnOneThread)
{
    SerialQueue queue("com.brimwell.tarnel.test");
    std::vector<int> order;
    std::thread::id worker;
    bool sameThread = true;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (i == 0)
                worker = std::this_thread::get_id();
            sameThread = sameThread && worker == std::this_thread::get_id();
            order.push_back(i);
        });
    }
    int last = queue.sync([&] { return order.back(); });
    EXPECT_EQ(last, 99);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(worker, std::this_thread::get_id());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsInline)
{
    SerialQueue queue("inline");
    int value = queue.sync([&] { return queue.sync([] { return 7; }) + 1; });
    EXPECT_EQ(value, 8);
}

TEST(SerialQueue, ShutdownFinishesQueuedWorkAndRefusesNew)
{
    std::atomic<int> ran { 0 };
    SerialQueue queue("shutdown");
    for (int i = 0; i < 10; ++i)
        queue.async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
    queue.shutdown();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_FALSE(queue.async([&] { ++ran; }));
    // sync after shutdown still answers, on the caller's thread.
    EXPECT_EQ(queue.sync([] { return 3; }), 3);
    queue.shutdown();
}

TEST(SerialQueue, TimedWorkRunsWhenDueBehindEarlierWorkAndIsDroppedAtShutdown)
{
    using Clock = SerialQueue::Clock;
    SerialQueue queue("timed");
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, Clock::time_point>> ran;
    auto record = [&](int which) {
        return [&, which] {
            std::lock_guard guard(mutex);
            ran.emplace_back(which, Clock::now());
            changed.notify_all();
        };
    };
    const auto start = Clock::now();
    const auto later = start + std::chrono::milliseconds(60);
    const auto sooner = start + std::chrono::milliseconds(20);
    queue.asyncAt(later, record(3));
    queue.asyncAt(sooner, record(1));
    queue.asyncAt(sooner, record(2)); // the same time: in the order queued
    queue.async(record(0));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return ran.size() == 4; }));
    }
    ASSERT_EQ(ran[0].first, 0);
    ASSERT_EQ(ran[1].first, 1);
    ASSERT_EQ(ran[2].first, 2);
    ASSERT_EQ(ran[3].first, 3);
    EXPECT_GE(ran[1].second, sooner);
    EXPECT_GE(ran[3].second, later);

    // Work due in an hour does not hold up a shutdown, and never runs.
    std::atomic<bool> late { false };
    EXPECT_TRUE(queue.asyncAt(Clock::now() + std::chrono::hours(1), [&] { late = true; }));
    queue.async(record(4));
    queue.shutdown();
    EXPECT_FALSE(late.load());
    EXPECT_EQ(ran.back().first, 4) << "work queued before the shutdown still runs";
    EXPECT_FALSE(queue.asyncAt(Clock::now(), [] {}));
}

TEST(MainThread, WorkPostedFromAQueueRunsWhenTheLoopIsPumped)
{
    SerialQueue queue("poster");
    std::thread::id ranOn;
    queue.async([&] { postToMain([&] { ranOn = std::this_thread::get_id(); }); });
    bool done = RunLoop::main().runUntil([&] { return ranOn != std::thread::id(); },
        std::chrono::seconds(5));
    EXPECT_TRUE(done);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThread, AnInstalledPosterTakesOver)
{
    std::vector<std::function<void()>> captured;
    setMainThreadPoster([&](std::function<void()> work) { captured.push_back(std::move(work)); });
    int value = 0;
    postToMain([&] { value = 1; });
    setMainThreadPoster({});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(RunLoop::main().runPending(), 0);
    captured.front()();
    EXPECT_EQ(value, 1);
}
