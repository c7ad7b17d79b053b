#include "sampling/FrontmostAppWatcher.h"

#include "sampling/ActivityTracker.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
        if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xprop"))
            GTEST_SKIP() << "Xvfb or xprop missing";
        for (int n = 140; n < 200 && display.empty(); ++n)
            if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                display = ":" + std::to_string(n);
        ASSERT_FALSE(display.empty());
        server = spawnQuiet({ "/usr/bin/Xvfb", display, "-nolisten", "tcp", "-noreset" });
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const char* old = std::getenv("DISPLAY");
        savedDisplay = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", display.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedDisplay)
            setenv("DISPLAY", savedDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
        stopChild(server);
    }

    void focus(int pid)
    {
        runQuiet({ "/usr/bin/xprop", "-display", display, "-root", "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
            std::to_string(pid) });
        // The root window's id stands for the focused window; its writing wakes the watcher.
        runQuiet({ "/usr/bin/xprop", "-display", display, "-root", "-f", "_NET_ACTIVE_WINDOW", "32c", "-set",
            "_NET_ACTIVE_WINDOW", std::to_string(rootWindow()) });
    }

    // The root window of screen 0, read back from xwininfo.
    long rootWindow()
    {
        const std::string command = "/usr/bin/xwininfo -display " + display + " -root 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return 0;
        char line[512];
        long id = 0;
        while (fgets(line, sizeof line, pipe))
            if (const char* at = strstr(line, "Window id: "))
                id = strtol(at + 11, nullptr, 16);
        pclose(pipe);
        return id;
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

    std::string display;
    std::optional<std::string> savedDisplay;
    pid_t server = -1;
};

TEST_F(FrontmostAppWatcherX11, FollowsTheFocusedWindowsProcess)
{
    if (!std::filesystem::exists("/usr/bin/xwininfo"))
        GTEST_SKIP() << "xwininfo missing";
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

} // namespace
} // namespace tarnel::test
