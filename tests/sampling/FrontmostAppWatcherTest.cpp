#include "sampling/FrontmostAppWatcher.h"

#include "model/AppUsage.h"
#include "sampling/ActivityTracker.h"
#include "support/XvfbRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>


namespace tarnel::test {
namespace {

// A display of its own (Xvfb), whose root window plays the focused window: the
// test writes _NET_ACTIVE_WINDOW and _NET_WM_PID with xprop as a window manager would.
class FrontmostAppWatcherX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = XvfbRoot::missingTool())
            GTEST_SKIP() << *missing;
        x = std::make_unique<XvfbRoot>();
        ASSERT_TRUE(x->running());
    }

    void focus(int pid)
    {
        x->setRoot("_NET_WM_PID", "32c", std::to_string(pid));
        x->focusRoot();
    }

    bool frontBecomes(ActivityTracker& tracker, const std::string& bundle)
    {
        for (int i = 0; i < 600; ++i) {
            if (tracker.recentlyFront(0, currentDate()).contains(bundle))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::unique_ptr<XvfbRoot> x;
};

TEST_F(FrontmostAppWatcherX11, FollowsTheFocusedWindowsProcess)
{
    ActivityTracker tracker;
    focus(4242);
    FrontmostAppWatcher watcher(tracker, [](int32_t pid) -> std::optional<std::string> {
        if (pid == 4242)
            return "/apps/editor.desktop";
        if (pid == 4343)
            return "/apps/term.desktop";
        return std::nullopt;
    });
    ASSERT_TRUE(tracker.isAvailable());
    EXPECT_TRUE(frontBecomes(tracker, "/apps/editor.desktop"));
    focus(4343);
    EXPECT_TRUE(frontBecomes(tracker, "/apps/term.desktop"));
    // The editor stopped being frontmost just now: it still counts as in use for a while.
    EXPECT_TRUE(tracker.recentlyFront(120, currentDate()).contains("/apps/editor.desktop"));
}

TEST_F(FrontmostAppWatcherX11, AWindowWhoseAppWasUnknownIsLookedUpAgainWhenAsked)
{
    // At start the processes are not grouped yet: the window in front belongs to no known app.
    ActivityTracker tracker;
    AppsByPid apps;
    focus(4242);
    FrontmostAppWatcher watcher(tracker, [&apps](int32_t pid) { return apps.appOf(pid); });
    ASSERT_TRUE(tracker.isAvailable());
    AppUsage editor;
    editor.identity.bundlePath = "/apps/editor.desktop";
    editor.processes.emplace_back().pid = 4242;
    apps.update({ editor });
    watcher.lookAgain();
    EXPECT_TRUE(frontBecomes(tracker, "/apps/editor.desktop"));
    // Asking again leaves the watch sleeping until the display changes, and it still follows it.
    watcher.lookAgain();
    AppUsage term;
    term.identity.bundlePath = "/apps/term.desktop";
    term.processes.emplace_back().pid = 4343;
    apps.update({ editor, term });
    focus(4343);
    EXPECT_TRUE(frontBecomes(tracker, "/apps/term.desktop"));
}

} // namespace
} // namespace tarnel::test
