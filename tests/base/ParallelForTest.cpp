#include "base/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

TEST(ParallelFor, RunsEveryIndexOnceOverAsManyThreadsAsTheWorkAllows)
{
    struct Case {
        std::size_t count;
        unsigned threads;
        std::size_t minimumSlice;
        std::size_t mostThreads;
    };
    const Case cases[] = {
        { 0, 4, 1, 1 },
        { 1, 4, 1, 1 },
        { 7, 1, 1, 1 },
        { 7, 0, 1, 1 },
        { 10, 4, 64, 1 }, // too little work to share
        { 1000, 4, 64, 4 },
        { 130, 4, 64, 2 },
        { 5, 8, 1, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " over " << c.threads << " threads, slices of " << c.minimumSlice);
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        parallelFor(c.count, c.threads, c.minimumSlice, [&](std::size_t i) {
            runs[i].fetch_add(1);
            std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "index " << i;
        EXPECT_LE(threads.size(), c.mostThreads);
        if (c.mostThreads == 1 && c.count > 0) {
            EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "no thread is started for one slice";
        }
    }
}

} // namespace
} // namespace tarnel
