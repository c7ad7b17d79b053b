/*
 * Drives a batcher with hand-run schedules instead of real time, so each test decides when a
 * queued flush happens and checks what reaches the delivery callback. Entries go in through the
 * batcher, or through a pipe in front of it, and come out when queued work or a direct flush runs.
 * The last two tests use a real producer thread, because a full batcher blocks the caller until a
 * delivery or a cancel. There the scheduling callback is called from that thread, so a mutex
 * guards the queue it shares with the test thread.
 */
#include "LogTestSupport.h"
#include "logs/LivePipe.h"
#include "logs/LogBatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// A scheduler that holds each queued flush until the test runs it.
struct FakeSchedule {
    std::vector<std::pair<double, std::function<void()>>> queued;
    // The returned function keeps a pointer to this object, so the schedule must stay in place and
    // outlive its use. Each test declares it before the batcher for that reason.
    DelayedMainPoster poster()
    {
        return [this](double delay, std::function<void()> work) { queued.emplace_back(delay, std::move(work)); };
    }
    void runAll()
    {
        // The queue is moved out before anything runs: work that schedules again appends to the
        // emptied member instead of invalidating the loop, and waits for the next runAll.
        auto work = std::move(queued);
        // A moved-from vector has unspecified contents, so it is emptied explicitly.
        queued.clear();
        for (auto& [delay, fn] : work)
            fn();
    }
};

std::vector<LogEntry> many(size_t n)
{
    std::vector<LogEntry> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(entry(LogLevel::Info, "m" + std::to_string(i)));
    return out;
}

} // namespace

TEST(LogBatcher, OneDeliveryCarriesWhatArrivedBeforeIt)
{
    FakeSchedule schedule;
    std::vector<size_t> delivered;
    auto batcher = LogBatcher::make([&](std::vector<LogEntry> batch) { delivered.push_back(batch.size()); },
        schedule.poster());
    batcher->add(entry(LogLevel::Info, "a"));
    batcher->add(entry(LogLevel::Info, "b"));
    // Two additions but one queued flush: the second entry joins the timer the first one started.
    ASSERT_EQ(schedule.queued.size(), 1u);
    EXPECT_DOUBLE_EQ(schedule.queued[0].first, 0.3);
    schedule.runAll();
    EXPECT_EQ(delivered, (std::vector<size_t> { 2 }));

    // After a large batch the next one waits three times as long.
    batcher->addAll(many(301));
    schedule.runAll();
    batcher->add(entry(LogLevel::Info, "c"));
    // at(0) throws if nothing was queued, which fails the test instead of reading past an empty
    // vector.
    EXPECT_DOUBLE_EQ(schedule.queued.at(0).first, 0.9);
    schedule.runAll();
    // 300 and 301 pin the threshold: after a delivery of 301 the next delay is 0.9, after one of
    // 300 it is 0.3.
    batcher->addAll(many(300));
    schedule.runAll();
    batcher->add(entry(LogLevel::Info, "d"));
    EXPECT_DOUBLE_EQ(schedule.queued.at(0).first, 0.3);

    // An empty addition on an idle batcher schedules nothing.
    schedule.runAll();
    batcher->addAll({});
    EXPECT_TRUE(schedule.queued.empty());
}

TEST(LogBatcher, DeliveriesBeforeTheTimerLeaveOneTimerQueued)
{
    FakeSchedule schedule;
    std::vector<size_t> delivered;
    auto batcher = LogBatcher::make([&](std::vector<LogEntry> batch) { delivered.push_back(batch.size()); },
        schedule.poster());
    batcher->add(entry(LogLevel::Info, "a"));
    ASSERT_EQ(schedule.queued.size(), 1u);
    // A delivery taken early (a flood, the end of a read) leaves the timer queued,
    // and what arrives after it travels with that timer: no second one is queued.
    batcher->flush();
    batcher->addAll(many(2));
    batcher->flush();
    batcher->add(entry(LogLevel::Info, "b"));
    EXPECT_EQ(schedule.queued.size(), 1u);
    schedule.runAll();
    // Traced: 1 from the flush of "a", 2 from the flush after addAll, then 1 when the timer queued
    // for "a" finally runs and finds "b".
    EXPECT_EQ(delivered, (std::vector<size_t> { 1, 2, 1 }));
    // Once it has run, the next entry queues a timer again.
    batcher->add(entry(LogLevel::Info, "c"));
    ASSERT_EQ(schedule.queued.size(), 1u);
    schedule.runAll();
    EXPECT_EQ(delivered.back(), 1u);
}

TEST(LogBatcher, DirectFlushAndCancel)
{
    FakeSchedule schedule;
    int deliveries = 0;
    auto batcher = LogBatcher::make([&](std::vector<LogEntry>) { ++deliveries; }, schedule.poster());
    batcher->add(entry(LogLevel::Info, "a"));
    batcher->flush(); // the end of a read flushes at once
    EXPECT_EQ(deliveries, 1);
    schedule.runAll(); // the queued flush then finds nothing
    EXPECT_EQ(deliveries, 1);
    // Although "a" was delivered, the size reads 0: the empty flush counts as the latest batch
    // even though it never reached the callback.
    EXPECT_EQ(batcher->lastBatch(), 0u);

    batcher->add(entry(LogLevel::Info, "b"));
    batcher->cancel();
    // The timer for "b" is still in the schedule after the cancel; running it must deliver
    // nothing.
    schedule.runAll();
    // Additions after a cancel are discarded without queueing a timer, and a direct flush does not
    // bring them back.
    batcher->add(entry(LogLevel::Info, "c"));
    batcher->flush();
    EXPECT_EQ(deliveries, 1);
    EXPECT_TRUE(schedule.queued.empty());
}

TEST(LivePipe, HoldsStreamEntriesUntilTheSeedEndsAndKeepsOnlyNewer)
{
    FakeSchedule schedule;
    std::vector<std::string> delivered;
    auto batcher = LogBatcher::make(
        [&](std::vector<LogEntry> batch) {
            for (auto& e : batch)
                delivered.push_back(e.message);
        },
        schedule.poster());
    const LogTime seedEnd = at(1700000000);
    LivePipe pipe(seedEnd, batcher);
    // LogTime counts microseconds, so this entry is one millisecond older than the end of the
    // seed, and it is the one filtered out.
    pipe.add(entry(LogLevel::Info, "earlier", seedEnd - 1000));
    // The boundary is inclusive: an entry stamped exactly at the end of the seed is kept.
    pipe.add(entry(LogLevel::Info, "exact", seedEnd));
    pipe.add(entry(LogLevel::Info, "undated"));
    // Held entries have not reached the batcher yet, so no flush is queued for them.
    EXPECT_TRUE(schedule.queued.empty());
    pipe.finishSeed();
    pipe.add(entry(LogLevel::Info, "after"));
    schedule.runAll();
    EXPECT_EQ(delivered, (std::vector<std::string> { "exact", "undated", "after" }));
}

TEST(LivePipe, BoundsHeldEntriesAndCountsWhatItDrops)
{
    FakeSchedule schedule;
    size_t delivered = 0;
    auto batcher = LogBatcher::make([&](std::vector<LogEntry> batch) { delivered += batch.size(); }, schedule.poster());
    // With the seed ending at 0, entries at second 1 all pass the time filter, so whatever is
    // missing was dropped by the bound.
    LivePipe pipe(0, batcher);
    // The 100 errors come first, so they are among the oldest. Of 20001 entries 5000 are dropped
    // and 15001 delivered, and a problem count of 100 shows that the drop takes the oldest.
    for (int i = 0; i < 20001; ++i)
        pipe.add(entry(i < 100 ? LogLevel::Error : LogLevel::Info, "m", at(1)));
    pipe.finishSeed();
    schedule.runAll();
    EXPECT_EQ(delivered, 15001u);
    EXPECT_EQ(pipe.dropped().total, 5000);
    EXPECT_EQ(pipe.dropped().problems, 100);
}

TEST(LogBatcher, AFloodWaitsForTheMainThreadInsteadOfGrowing)
{
    std::mutex mutex;
    std::vector<std::function<void()>> queued;
    auto batcher = LogBatcher::make([](std::vector<LogEntry>) { }, [&](double, std::function<void()> work) {
        std::lock_guard lock(mutex);
        queued.push_back(std::move(work));
    });
    // Counts only additions that have returned; one blocked inside add is not included.
    std::atomic<size_t> added { 0 };
    std::thread producer([&] {
        for (size_t i = 0; i < LogBatcher::PendingLimit + 10; ++i) {
            batcher->add(entry(LogLevel::Info, "m"));
            ++added;
        }
    });
    // The producer stops at the limit until a delivery takes what is pending.
    for (int i = 0; i < 2000 && added < LogBatcher::PendingLimit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Leaves the producer time to overrun: if add did not block at the limit, the count would move
    // past it during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(added.load(), LogBatcher::PendingLimit);
    for (int i = 0; i < 2000 && added < LogBatcher::PendingLimit + 10; ++i) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            // The work is taken under the lock but run outside it. A delivery can free the
            // producer, whose next add may call the scheduler and need this same mutex.
            work.swap(queued);
        }
        for (auto& w : work)
            w();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    producer.join();
    EXPECT_EQ(added.load(), LogBatcher::PendingLimit + 10);

    // A cancel releases a producer that waits.
    auto stuck = LogBatcher::make([](std::vector<LogEntry>) { }, [](double, std::function<void()>) { });
    // This batcher's scheduler throws its work away, so no delivery can ever make room and only
    // the cancel lets the join below return.
    std::thread blocked([&] {
        for (size_t i = 0; i < LogBatcher::PendingLimit + 1; ++i)
            stuck->add(entry(LogLevel::Info, "m"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stuck->cancel();
    blocked.join();
    EXPECT_TRUE(stuck->isCancelled());
}

TEST(LogBatcher, ADeliveryTakenForAWaitingProducerSaysAFloodGoesOn)
{
    std::mutex mutex;
    std::vector<std::pair<double, std::function<void()>>> queued;
    // Needs no lock: deliveries come from queued work, which runs only on the test thread.
    std::vector<std::pair<size_t, bool>> deliveries;
    auto batcher = LogBatcher::make(
        [&](std::vector<LogEntry> batch) { deliveries.emplace_back(batch.size(), LogBatcher::deliveringFlood()); },
        [&](double delay, std::function<void()> work) {
            std::lock_guard lock(mutex);
            queued.emplace_back(delay, std::move(work));
        });
    std::atomic<bool> done { false };
    std::thread producer([&] {
        for (size_t i = 0; i < LogBatcher::PendingLimit + 10; ++i)
            batcher->add(entry(LogLevel::Info, "m"));
        done = true;
    });
    // While the producer runs only deliveries due at once are run: a delayed one stands
    // for the timer, which a busy machine may fire before the producer fills up.
    auto runQueued = [&](bool dueOnly) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            // The predicate also collects: a chosen item has its function moved out and is then
            // erased, while a delayed one stays queued for a later call.
            std::erase_if(queued, [&](auto& q) {
                if (dueOnly && q.first > 0)
                    return false;
                work.push_back(std::move(q.second));
                return true;
            });
        }
        for (auto& w : work)
            w();
    };
    for (int i = 0; i < 2000 && !done; ++i) {
        runQueued(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    producer.join();
    // The timer from the first add is still queued, and it carries the 10 entries that followed
    // the flood delivery.
    runQueued(false);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0], std::make_pair(LogBatcher::PendingLimit, true));
    EXPECT_EQ(deliveries[1], std::make_pair(size_t(10), false)); // nothing waits behind the last
    // The flag holds only during a delivery; outside one it reads false.
    EXPECT_FALSE(LogBatcher::deliveringFlood());
}
