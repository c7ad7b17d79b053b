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

TEST(SleepBlockerReader, NoBusReadsAsNoBlockers)
{
    EXPECT_TRUE(readSleepBlockers("unix:path=/nonexistent/bus").empty());
}
