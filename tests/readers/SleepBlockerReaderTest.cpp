#include "readers/SleepBlockerReader.h"

#include <gtest/gtest.h>

using namespace tarnel;
using systembus::Inhibitor;

TEST(SleepBlockerReader, BlockingSleepAndIdleLocksBecomeBlockers)
{
    std::vector<Inhibitor> inhibitors = {
        { "sleep", "Software Updater", "Installing updates", "block", 0, 812 },
        { "idle:sleep", "Video Player", "", "block", 1000, 900 },
        { "idle", "", "", "block", 1000, 901 },
        { "sleep", "NetworkManager", "reason", "delay", 0, 700 }, // only postpones sleep
        { "handle-lid-switch", "desktop", "lid", "block", 1000, 600 },
        { "shutdown:sleeping", "x", "y", "block", 0, 500 }, // "sleeping" is not "sleep"
        { "idle", "Browser", "Playing video", "block", 1000, 812 },
        { "sleep", "huge", "pid", "block", 0, 4000000000u },
    };
    auto blockers = sleepBlockersFromInhibitors(inhibitors);
    ASSERT_EQ(blockers.size(), 4u);
    EXPECT_EQ(blockers[0].type, "PreventSystemSleep");
    EXPECT_EQ(blockers[0].reason, "Installing updates");
    EXPECT_EQ(blockers[0].id(), "812:1");
    EXPECT_EQ(blockers[1].type, "PreventSystemSleep"); // sleep outranks idle
    EXPECT_EQ(blockers[1].reason, "Video Player");     // no reason: who holds it
    EXPECT_EQ(blockers[2].type, "PreventUserIdleSystemSleep");
    EXPECT_EQ(blockers[2].reason, "PreventUserIdleSystemSleep"); // neither: the type
    EXPECT_EQ(blockers[3].id(), "812:2"); // two locks of one process stay apart
    EXPECT_FALSE(blockers[3].since);
}

TEST(SleepBlockerReader, DesktopInhibitorsFollowLogindsLocks)
{
    std::vector<systembus::DesktopInhibitor> desktop = {
        { "org.gnome.Totem", "Playing a video", 8, 812 },
        { "firefox", "", 12, 0 },
        { "", "", 8, 0 },
        { "org.gnome.Nautilus", "Copying files", 1, 77 }, // logout only
    };
    auto blockers = sleepBlockersFromInhibitors({ { "sleep", "Updater", "Updating", "block", 0, 812 } }, desktop);
    ASSERT_EQ(blockers.size(), 4u);
    EXPECT_EQ(blockers[1].type, "PreventUserIdleSystemSleep");
    EXPECT_EQ(blockers[1].id(), "812:2");
    EXPECT_EQ(blockers[2].type, "PreventSystemSleep"); // suspend outranks idle
    EXPECT_EQ(blockers[2].reason, "firefox");
    EXPECT_EQ(blockers[3].reason, "PreventUserIdleSystemSleep");
    EXPECT_EQ(blockers[3].id(), "0:2");
}

TEST(SleepBlockerReader, NoBusReadsAsNoBlockers)
{
    EXPECT_TRUE(readSleepBlockers("unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus").empty());
}
