/*
 * Checks which apps count as recently in front, given a window in seconds and a moment to judge
 * from.
 */
#include "sampling/ActivityTracker.h"

#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

TEST(ActivityTracker, RecentlyFrontWithinTheWindow)
{
    ActivityTracker tracker;
    const Date t = at(double(T0));
    tracker.setFront(std::string("/a.desktop"), t);
    tracker.setFront(std::string("/b.desktop"), t + std::chrono::seconds(10)); // stamps A and B alike
    auto later = [&](int seconds) { return t + std::chrono::seconds(10 + seconds); };
    // The first app was last stamped when the second replaced it, at t + 10, so it is 119 seconds
    // old here. At 120 it drops out: the window's end is excluded.
    EXPECT_EQ(tracker.recentlyFront(120, later(119)), (std::set<std::string> { "/a.desktop", "/b.desktop" }));
    EXPECT_EQ(tracker.recentlyFront(120, later(120)), (std::set<std::string> { "/b.desktop" }))
        << "the frontmost app counts whatever its date";
    // Leaving the front stamps the second app with this moment, so its own window starts now.
    tracker.setFront(std::nullopt, later(3600)); // an app without a desktop entry
    EXPECT_EQ(tracker.recentlyFront(120, later(3601)), (std::set<std::string> { "/b.desktop" }));
    EXPECT_EQ(tracker.recentlyFront(120, later(3600 + 120)), (std::set<std::string> {}));
    EXPECT_TRUE(ActivityTracker::isRecent(later(10), 120, later(0))) << "a date ahead of now counts";
}

} // namespace
} // namespace tarnel::test
