#include "app/PromptFocusWatch.h"

#include "model/Date.h"
#include "storage/PromptFocusKeeper.h"
#include "support/XvfbRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tarnel::test {
namespace {

// A display of its own (Xvfb) whose root window plays the focused window: the
// test writes its class, pid and _NET_ACTIVE_WINDOW with xprop, as a window
// manager would when the polkit agent's prompt takes the focus.
class PromptFocusWatchX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = XvfbRoot::missingTool())
            GTEST_SKIP() << *missing;
        x = std::make_unique<XvfbRoot>();
        ASSERT_TRUE(x->running());
    }

    // The class first, then the pid, then the focus change that wakes the watcher.
    void focus(const std::string& windowClass, int pid)
    {
        x->setRoot("WM_CLASS", "8s", windowClass);
        x->setRoot("_NET_WM_PID", "32c", std::to_string(pid));
        x->focusRoot();
    }

    // The main thread's queue: the watcher hands its reports here.
    void post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        queued.push_back(std::move(work));
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600; ++i) {
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(mutex);
                work.swap(queued);
            }
            for (auto& w : work)
                w();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    std::unique_ptr<XvfbRoot> x;
    std::mutex mutex;
    std::vector<std::function<void()>> queued;
};

TEST_F(PromptFocusWatchX11, BringsTheWindowBackAfterThePolkitAgentsPrompt)
{
    const int own = int(::getpid());
    focus("tarnel", own);
    int raised = 0;
    bool visible = true;
    PromptFocusKeeper keeper({ [&] { return visible; }, [&] { ++raised; } });
    std::vector<std::string> calls;
    PromptFocusWatch::Sink sink;
    sink.resigned = [&] {
        calls.push_back("resigned");
        keeper.applicationResigned(currentDate());
    };
    sink.activated = [&](const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass) {
        calls.push_back(windowClass.value_or("(none)"));
        keeper.applicationActivated(windowClass, ownClass, currentDate());
    };
    PromptFocusWatch watch(sink, [this](std::function<void()> work) { post(std::move(work)); }, own);
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls.front(), PromptFocusWatch::OwnClass);

    // The agent's prompt takes the focus from this program's window.
    focus("polkit-gnome-authentication-agent-1", 4242);
    ASSERT_TRUE(pumpUntil([&] { return keeper.promptOverUs(); }));
    const auto resigned = std::find(calls.begin(), calls.end(), "resigned");
    ASSERT_NE(resigned, calls.end());
    EXPECT_EQ(*std::next(resigned), "polkit-gnome-authentication-agent-1");
    EXPECT_EQ(raised, 0);

    // Answered: the focus moves on to another program, and the window comes back.
    focus("xterm", 4343);
    ASSERT_TRUE(pumpUntil([&] { return raised == 1; }));
    EXPECT_FALSE(keeper.promptOverUs());
}

// The watcher reads the focused window when the window manager names a new one; a window that names its
// class only after it took the focus is still seen, on a later look.
TEST_F(PromptFocusWatchX11, SeesAClassNamedAfterTheFocusMoved)
{
    const int own = int(::getpid());
    focus("tarnel", own);
    std::vector<std::string> calls;
    PromptFocusWatch::Sink sink;
    sink.resigned = [&] { calls.push_back("resigned"); };
    sink.activated = [&](const std::optional<std::string>& windowClass, const std::optional<std::string>&) {
        calls.push_back(windowClass.value_or("(none)"));
    };
    PromptFocusWatch watch(sink, [this](std::function<void()> work) { post(std::move(work)); }, own);
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));

    // The prompt takes the focus before it names itself.
    x->setRoot("_NET_WM_PID", "32c", "4242");
    x->setRoot("WM_CLASS", "8s", "unnamed-yet");
    x->focusRoot();
    ASSERT_TRUE(pumpUntil([&] { return calls.back() == "unnamed-yet"; }));
    x->setRoot("WM_CLASS", "8s", "lxpolkit");
    ASSERT_TRUE(pumpUntil([&] { return calls.back() == "lxpolkit"; }));
    // The two root properties change one after the other, so a look between them may
    // see the new pid with the old class; what matters is one resignation, then both names.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "tarnel");
    EXPECT_EQ(calls[1], "resigned");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "resigned"), 1);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string> { "unnamed-yet", "lxpolkit" }));
}

TEST(PromptFocusWatch, ReportsResignationOnlyWhenTheFocusLeavesThisProgram)
{
    std::vector<std::string> calls;
    PromptFocusWatch::Sink sink;
    sink.resigned = [&] { calls.push_back("resigned"); };
    sink.activated = [&](const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass) {
        EXPECT_EQ(ownClass, PromptFocusWatch::OwnClass);
        calls.push_back(windowClass.value_or("(none)"));
    };
    // Without a display nothing is watched; the translation still holds.
    const char* old = std::getenv("DISPLAY");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    unsetenv("DISPLAY");
    {
        PromptFocusWatch watch(sink, [](std::function<void()>) { }, 1);
        EXPECT_FALSE(watch.watching());
        watch.deliver({ true, "tarnel" });
        watch.deliver({ true, "tarnel" });
        watch.deliver({ false, "lxpolkit" });
        watch.deliver({ false, std::nullopt });
        watch.deliver({ true, "tarnel" });
    }
    if (saved)
        setenv("DISPLAY", saved->c_str(), 1);
    EXPECT_EQ(calls, (std::vector<std::string> { "tarnel", "resigned", "lxpolkit", "(none)", "tarnel" }));
}

} // namespace
} // namespace tarnel::test
