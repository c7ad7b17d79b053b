/*
 * Turns inhibitor locks into the list of what keeps the machine awake, from logind's locks and
 * then the desktop session's. The conversion filters the locks, picks a type and a reason, and
 * numbers the locks of each process. A separate step then dates the blockers against the previous
 * pass, so each pass has to be given the result of the one before it.
 */
#include "readers/SleepBlockerReader.h"

#include <gtest/gtest.h>

using namespace tarnel;
using systembus::Inhibitor;

TEST(SleepBlockerReader, BlockingSleepAndIdleLocksBecomeBlockers)
{
    // The fields are what is locked, who holds it, why, the mode, the user and the process. "What"
    // is a colon-separated list whose words are compared whole.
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
    // The delay lock, the lid lock and the shutdown lock are dropped. So is the last one:
    // 4000000000 is above 2147483647, the largest signed 32-bit process number.
    ASSERT_EQ(blockers.size(), 4u);
    EXPECT_EQ(blockers[0].type, "PreventSystemSleep");
    EXPECT_EQ(blockers[0].reason, "Installing updates");
    // The id is the process number and the lock's position among that process's locks, so the
    // later browser lock of 812 gets "812:2".
    EXPECT_EQ(blockers[0].id(), "812:1");
    EXPECT_EQ(blockers[1].type, "PreventSystemSleep"); // sleep outranks idle
    EXPECT_EQ(blockers[1].reason, "Video Player");     // no reason: who holds it
    EXPECT_EQ(blockers[2].type, "PreventUserIdleDisplaySleep"); // idle keeps the screen on
    EXPECT_EQ(blockers[2].reason, "PreventUserIdleDisplaySleep"); // neither: the type
    EXPECT_EQ(blockers[3].id(), "812:2"); // two locks of one process stay apart
    // Conversion leaves the date empty; dateSleepBlockers fills it in.
    EXPECT_FALSE(blockers[3].since);
}

TEST(SleepBlockerReader, DesktopInhibitorsFollowLogindsLocks)
{
    // The third field is a set of flags: 8 alone gives the idle type, while 12 is 8 + 4, and the 4
    // makes it a sleep blocker.
    std::vector<systembus::DesktopInhibitor> desktop = {
        { "org.gnome.Totem", "Playing a video", 8, 812 },
        { "firefox", "", 12, 0 },
        { "", "", 8, 0 },
        { "org.gnome.Nautilus", "Copying files", 1, 77 }, // logout only
    };
    auto blockers = sleepBlockersFromInhibitors({ { "sleep", "Updater", "Updating", "block", 0, 812 } }, desktop);
    ASSERT_EQ(blockers.size(), 4u);
    EXPECT_EQ(blockers[1].type, "PreventUserIdleDisplaySleep");
    // Numbering runs on across both lists: logind's lock already took "812:1".
    EXPECT_EQ(blockers[1].id(), "812:2");
    EXPECT_EQ(blockers[2].type, "PreventSystemSleep"); // suspend outranks idle
    EXPECT_EQ(blockers[2].reason, "firefox");
    EXPECT_EQ(blockers[3].reason, "PreventUserIdleDisplaySleep");
    // Process 0 is counted like any other, so the firefox lock before this one is "0:1".
    EXPECT_EQ(blockers[3].id(), "0:2");
}

// A lock is dated from the pass that first saw it, and keeps that date while its process holds
// it, even when another lock of the process is released and the positions move.
TEST(SleepBlockerReader, ALockIsHeldSinceItWasFirstSeen)
{
    const Date first = dateFromSecondsSince1970(1'800'000'000);
    const Date later = first + std::chrono::minutes(5);
    const Inhibitor player { "idle", "Video Player", "Playing", "block", 1000, 900 };
    const Inhibitor updater { "sleep", "Updater", "Installing", "block", 0, 900 };
    auto earlier = sleepBlockersFromInhibitors({ player });
    dateSleepBlockers(earlier, {}, first);
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].since, first);

    // The updater now comes first and takes the player's former position. Matching by position
    // alone would give it the player's older date.
    auto now = sleepBlockersFromInhibitors({ updater, player });
    dateSleepBlockers(now, earlier, later);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].reason, "Playing"); // oldest first
    EXPECT_EQ(now[0].since, first);
    EXPECT_EQ(now[1].reason, "Installing");
    EXPECT_EQ(now[1].since, later);

    auto released = sleepBlockersFromInhibitors({ updater });
    dateSleepBlockers(released, now, later + std::chrono::minutes(1));
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].since, later) << "the updater's lock moved to position 1 and is still the same";
    EXPECT_EQ(released[0].id(), "900:1");

    // The player was absent from the released list, and only the pass handed in is consulted, so
    // its first date is gone.
    auto back = sleepBlockersFromInhibitors({ player });
    dateSleepBlockers(back, released, later + std::chrono::minutes(2));
    EXPECT_EQ(back[0].since, later + std::chrono::minutes(2)) << "a lock taken again is new";
}

TEST(SleepBlockerReader, NoBusReadsAsNoBlockers)
{
    // Neither socket exists, so both connections fail, and that must read as an empty list instead
    // of an error.
    EXPECT_TRUE(readSleepBlockers("unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus").empty());
}
