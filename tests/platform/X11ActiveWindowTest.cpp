#include "platform/X11ActiveWindow.h"

#include "support/XvfbRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// A display of its own (Xvfb) whose root window plays the focused window, its
// properties written with xprop as a window manager would.
class X11ActiveWindowEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = XvfbRoot::missingTool())
            GTEST_SKIP() << *missing;
        x = std::make_unique<XvfbRoot>();
        ASSERT_TRUE(x->running());
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(wake, 0);
    }
    void TearDown() override
    {
        if (wake >= 0)
            ::close(wake);
    }

    // Whether a change is reported before a generous deadline.
    bool changeReported(X11ActiveWindow& window)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now())
            if (window.waitForChange(wake, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)))
                return true;
        return false;
    }

    std::unique_ptr<XvfbRoot> x;
    int wake = -1;
};

TEST_F(X11ActiveWindowEvents, WakesForTheFocusAndTheFocusedWindowsPidAlone)
{
    x->setRoot("_NET_WM_PID", "32c", "4242");
    x->focusRoot();
    X11ActiveWindow window;
    ASSERT_TRUE(window.isAvailable());
    EXPECT_EQ(window.activePid(), 4242);

    // The window manager names a focused window.
    x->focusRoot();
    EXPECT_TRUE(changeReported(window));

    // The focused window names another pid without a focus change.
    x->setRoot("_NET_WM_PID", "32c", "4343");
    EXPECT_TRUE(changeReported(window));
    EXPECT_EQ(window.activePid(), 4343);

    // Another property of the root window is no change: the sleep lasts until
    // the wake descriptor ends it, and then reports none.
    x->setRoot("_TARNEL_TEST_OTHER", "8s", "noise");
    uint64_t one = 1;
    ASSERT_EQ(::write(wake, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_FALSE(window.waitForChange(wake));
    EXPECT_EQ(window.activePid(), 4343);
}

} // namespace
} // namespace tarnel::test
