/*
 * Checks the record file behind ServerObservations: what is read from damaged content, how looks
 * are judged, and when the file is written again. Construction loads the file, observe and
 * keepOnly change the record in memory, and save or saveEvery puts it on disk. The tests confirm a
 * write by opening a second object on the same path and asking it for lastActive. Dates are passed
 * in as arguments, so hours go by without waiting.
 */
#include "projects/ServerObservations.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnel {
namespace {

const Date Now = dateFromSecondsSince1970(2'000'000'000);

// True if a file set aside under the corrupt name lies in the folder. Searching backwards from
// position 0 can match only at the start of the name, so this is a prefix test.
bool anyCorruptCopy(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("server-activity.json.corrupt-", 0) == 0)
            return true;
    return false;
}

TEST(ServerObservations, FieldsOfTheWrongTypeDropTheirEntryAndTheRunGoesOn)
{
    test::TempDir dir;
    const auto file = dir / "server-activity.json";
    // The good entry was last seen a second ago, busy since: its ticks decide.
    dir.write("server-activity.json",
        R"({"processes": [
            {"pid": "123", "startTicks": 5, "seen": 1999999999.0},
            {"pid": 124, "startTicks": 5, "seen": null},
            {"pid": 125, "startTicks": 5, "seen": 1999999999.0, "cpuTicks": [1]},
            {"pid": 126, "startTicks": {}, "seen": 1999999999.0},
            {"pid": 127, "startTicks": 5, "seen": 1999999999.0, "firstSeen": "x", "active": true},
            {"pid": 128, "startTicks": 5, "seen": 1999999990.0, "firstSeen": 1999999000.0, "cpuTicks": 10},
            "not an entry", 7, null
        ]})");
    ServerObservations observations(file);
    // A wrong pid, startTicks, seen or cpuTicks costs the whole entry, because without them it
    // can't be matched or compared.
    for (const int32_t pid : { 123, 124, 125, 126 })
        EXPECT_FALSE(observations.lastActive(pid, 5)) << pid;
    ASSERT_TRUE(observations.lastActive(127, 5)) << "wrong optional fields fall back, the entry stands";
    // Neither firstSeen nor active is usable in this entry, so its seen time takes their place.
    EXPECT_EQ(*observations.lastActive(127, 5), dateFromSecondsSince1970(1999999999.0));
    ASSERT_TRUE(observations.lastActive(128, 5));
    // No active date was stored, so the answer is firstSeen, not the later seen time.
    EXPECT_EQ(*observations.lastActive(128, 5), dateFromSecondsSince1970(1999999000.0));
    // The run's own window is given as 0, so only the file can make this busy: 500 - 10 = 490
    // ticks since the entry was seen 10 s before Now.
    EXPECT_TRUE(observations.observe(128, 5, 500, Now, false, 0, 0)) << "the earlier ticks were read";
    EXPECT_FALSE(anyCorruptCopy(dir.path())) << "a file with bad entries is still ours";
    observations.save();
    EXPECT_TRUE(ServerObservations(file).lastActive(128, 5));
}

// The desktop program observes all day with one record: each look is judged
// against its own last one, traffic counts as work, gone processes are
// forgotten, and the file is written every so often for the command line.
TEST(ServerObservations, AProgramThatObservesAllDayJudgesEachLookByTheLastOne)
{
    test::TempDir dir;
    const auto file = dir / "server-activity.json";
    ServerObservations observations(file);
    const auto at = [](double seconds) { return dateFromSecondsSince1970(2'000'000'000 + seconds); };
    // The first look has no earlier one to compare with, so the 100 ticks already used do not
    // count as work.
    EXPECT_FALSE(observations.observe(300, 7, 100, at(0), false, 0, 2));
    EXPECT_FALSE(observations.observe(300, 7, 101, at(2), false, 0, 2)) << "one tick is noise";
    EXPECT_TRUE(observations.observe(300, 7, 111, at(4), false, 0, 2)) << "10 ticks in 2 s are work";
    // Judged against the look at 4 s, nothing was gained. Against the first look it would be 11
    // ticks in 6 s, and the server would seem busy long after its work ended.
    EXPECT_FALSE(observations.observe(300, 7, 111, at(6), false, 0, 2));
    EXPECT_TRUE(observations.observe(300, 7, 111, at(8), false, 0, 2, true)) << "traffic is work";
    EXPECT_EQ(observations.lastActive(300, 7), at(8));
    observations.observe(301, 7, 0, at(8), false, 0, 2);

    // The first call only starts the interval. The one at 40 s comes 32 s later, past the 30 s,
    // and writes.
    observations.saveEvery(std::chrono::seconds(30), at(8));
    EXPECT_FALSE(std::filesystem::exists(file)) << "not at once";
    // This must come before the write, or process 301 would still go into the file.
    observations.keepOnly({ 300 });
    observations.saveEvery(std::chrono::seconds(30), at(40));
    ServerObservations read(file);
    EXPECT_EQ(read.lastActive(300, 7), at(8));
    EXPECT_FALSE(read.lastActive(301, 7)) << "a process that is gone is forgotten";
}

// A write costs the disk a flush: the record is written again only once it
// says more than that its processes were seen again, or that for long.
TEST(ServerObservations, TheRecordIsWrittenAgainOnlyOnceItChanged)
{
    struct Case {
        const char* what;
        uint64_t ticks301; // process 301's processor ticks at the second look
        bool busy301;      // ... and whether its traffic made it busy
        bool start302;     // a process met since
        bool end300;       // process 300 gone since
        double later;      // seconds after the first write
        bool written;
    };
    const Case cases[] = {
        { "only seen again", 50, false, false, false, 30, false },
        { "only seen again, for an hour", 50, false, false, false, 3600, true },
        { "ran a tick", 51, false, false, false, 30, true },
        { "busy", 50, true, false, false, 30, true },
        { "a process met", 50, false, true, false, 30, true },
        { "a process gone", 50, false, false, true, 30, true },
    };
    const auto at = [](double seconds) { return dateFromSecondsSince1970(2'000'000'000 + seconds); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = dir / "server-activity.json";
        ServerObservations observations(file);
        // Starts the interval while the record is empty, so that the call at 30 s is due and makes
        // the first write.
        observations.saveEvery(std::chrono::seconds(30), at(0));
        observations.observe(300, 7, 10, at(30), false, 0, 2);
        observations.observe(301, 7, 50, at(30), false, 0, 2);
        observations.saveEvery(std::chrono::seconds(30), at(30));
        ASSERT_TRUE(std::filesystem::exists(file));
        // With the first file removed, a file found later can only come from a second write.
        std::filesystem::remove(file);

        // Even the shortest case lies 30 s after the first write, so the interval is over in each
        // one and only the content can hold the write back.
        const double then = 30 + c.later;
        observations.observe(300, 7, 10, at(then), false, 0, 2);
        observations.observe(301, 7, c.ticks301, at(then), false, 0, 2, c.busy301);
        if (c.start302)
            observations.observe(302, 7, 0, at(then), false, 0, 2);
        // Process 302 is listed even where it was never observed; naming an unknown pid adds
        // nothing to the record.
        observations.keepOnly(c.end300 ? std::vector<int32_t> { 301, 302 } : std::vector<int32_t> { 300, 301, 302 });
        observations.saveEvery(std::chrono::seconds(30), at(then));
        EXPECT_EQ(std::filesystem::exists(file), c.written);
        if (c.written) {
            EXPECT_EQ(ServerObservations(file).lastActive(300, 7).has_value(), !c.end300);
            // One tick in 30 s is enough to write the record but not to count as activity, so the
            // date stays at 30 s, when 301 was first seen. Only the busy case moves it.
            EXPECT_EQ(ServerObservations(file).lastActive(301, 7), c.busy301 ? at(then) : at(30));
        }
    }
}

TEST(ServerObservations, AFileThatIsNoRecordIsSetAside)
{
    // Text cut short, a list at the top, processes that is not a list, and a bare string: three of
    // the four are valid JSON, so parsing alone would not reject them.
    for (const char* text : { "{", "[1, 2]", R"({"processes": 5})", "\"text\"" }) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        const auto file = dir / "server-activity.json";
        dir.write("server-activity.json", text);
        ServerObservations observations(file);
        // Checked before anything is saved: loading itself moves the bad file away, so a later
        // save can't overwrite it.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(anyCorruptCopy(dir.path())) << "kept beside, never deleted";
        observations.observe(200, 9, 1, Now, false, 0, 0);
        observations.save();
        EXPECT_TRUE(ServerObservations(file).lastActive(200, 9)) << "the next save starts a good file";
    }
}

} // namespace
} // namespace tarnel
