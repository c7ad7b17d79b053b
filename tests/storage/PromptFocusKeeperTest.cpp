#include "storage/PromptFocusKeeper.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace std::chrono_literals;

TEST(PromptFocusKeeper, RecognisesThePolkitAgentsWindowClasses)
{
    for (const char* agent : { "polkit-gnome-authentication-agent-1", "polkit-mate-authentication-agent-1",
             "lxpolkit", "gnome-shell" })
        EXPECT_TRUE(PromptFocusKeeper::isPromptAgent(agent)) << agent;
    for (const char* other : { "polkit-", "firefox", "polkit-authentication-agent-1", "gnome-terminal" })
        EXPECT_FALSE(PromptFocusKeeper::isPromptAgent(other)) << other;
}

TEST(PromptFocusKeeper, RaisesTheWindowWhenTheFocusMovesOnFromThePrompt)
{
    int raised = 0;
    bool visible = true;
    PromptFocusKeeper keeper({ [&] { return visible; }, [&] { ++raised; } });
    const Date t0 = currentDate();
    const std::optional<std::string> own = "tarnel";

    // The prompt came up within two seconds of our losing the focus.
    keeper.applicationResigned(t0);
    keeper.applicationActivated("polkit-gnome-authentication-agent-1", own, t0 + 1s);
    EXPECT_TRUE(keeper.promptOverUs());
    keeper.applicationActivated("firefox", own, t0 + 5s);
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(keeper.promptOverUs());

    // A prompt long after we lost the focus is somebody else's.
    keeper.applicationResigned(t0 + 10s);
    keeper.applicationActivated("lxpolkit", own, t0 + 13s);
    EXPECT_FALSE(keeper.promptOverUs());

    // Focus coming back to us, or a hidden window, raises nothing; a stopped keeper does nothing.
    keeper.applicationResigned(t0 + 20s);
    keeper.applicationActivated("lxpolkit", own, t0 + 20s);
    keeper.applicationActivated(own, own, t0 + 21s);
    keeper.applicationResigned(t0 + 30s);
    keeper.applicationActivated("lxpolkit", own, t0 + 30s);
    visible = false;
    keeper.applicationActivated("firefox", own, t0 + 31s);
    visible = true;
    keeper.stop();
    keeper.applicationResigned(t0 + 40s);
    keeper.applicationActivated("lxpolkit", own, t0 + 40s);
    keeper.applicationActivated("firefox", own, t0 + 41s);
    EXPECT_EQ(raised, 1);
}
