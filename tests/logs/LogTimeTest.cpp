/*
 * Checks the reading of timestamps in log text and the day arithmetic on microsecond times. The
 * parser returns a time together with the index just after it, so a caller can go on with the rest
 * of the line. Tests that involve local time set the fixed zone, two hours east of UTC, before
 * anything else. The last test walks the ends of the 64-bit range, where plain arithmetic would
 * overflow.
 */
#include "LogTestSupport.h"
#include "logs/LogTime.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Returns the time and the end index, counted from the start of the text and not from `start`.
std::optional<std::pair<LogTime, size_t>> parse(std::string_view text, size_t start = 0)
{
    return parseLogTimestamp(reinterpret_cast<const unsigned char*>(text.data()), text.size(), start);
}

} // namespace

TEST(ParseLogTimestamp, ReadsTheFormsAndEndsAfterThem)
{
    useFixedZone();
    const LogTime utc = at(1700000000); // 2023-11-14 22:13:20 UTC
    // `end` shows how much was taken: 19 for date and time alone, 31 with six decimals and
    // "-0800". The values that run on: second 60 is 40 s after second 20, and 31 February becomes
    // 3 March.
    struct Case {
        std::string text;
        std::optional<LogTime> date;
        size_t end;
    } cases[] = {
        { "2023-11-14 14:13:20.123456-0800 rest", utc + 123456, 31 },
        { "2023-11-14T22:13:20Z", utc, 20 },
        { "2023-11-14 22:13:20 UTC x", utc, 23 },
        { "2023-11-14 22:13:20 GMT", utc, 23 },
        { "2023-11-15 03:43:20+05:30", utc, 25 },
        { "2023-11-15 03:43:20+0530", utc, 24 },
        { "2023-11-15 00:13:20", utc, 19 },            // no zone: local time
        { "2023-11-15 00:13:20.x", utc, 19 },          // a point without digits is not taken
        { "2023-11-15 00:13:20,5", utc + 500000, 21 }, // comma fraction
        { "2023-11-15 00:13:20 abc", utc, 19 },        // a space before no zone is not taken
        { "2023-11-14 22:13:60Z", utc + 40 * MicrosPerSecond, 20 }, // leap second runs on
        { "2023-02-31 00:00:00Z", at(1677801600), 20 },               // day past month end runs on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->first, c.date);
        EXPECT_EQ(parsed->second, c.end);
    }
}

TEST(ParseLogTimestamp, RejectsWhatIsOutOfRangeOrShort)
{
    for (std::string text : { "2023-13-01 00:00:00", "2023-01-32 00:00:00", "2023-01-01 24:00:00",
             "2023-01-01 00:60:00", "2023-01-01 00:00:61", "2023-01-01", "2023-01-01 00:00:0", "2023/01/01 00:00:00",
             "2023-01-01X00:00:00", "abcd-01-01 00:00:00", "" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse(text).has_value());
    }
    // Start 3 cuts into the year, while start 2 meets the date exactly.
    EXPECT_FALSE(parse("xx2023-01-01 00:00:00", 3).has_value());
    EXPECT_TRUE(parse("xx2023-01-01 00:00:00", 2).has_value());
    // One character in, only 18 remain, fewer than the 19 a date and time need.
    EXPECT_FALSE(parse("2023-01-01 00:00:00", 1).has_value());
}

TEST(LogTime, LocalDaysAndBucketWidths)
{
    useFixedZone();
    // 2023-11-15 00:13:20 local: the day began 13 min 20 s earlier.
    EXPECT_EQ(startOfLocalDay(at(1700000000)), at(1700000000 - 800));
    // A full 86400 s after the day's start, as the zone has no daylight saving.
    EXPECT_EQ(startOfNextLocalDay(at(1700000000)), at(1700000000 - 800 + 86400));
    EXPECT_TRUE(sameLocalDay(at(1700000000), at(1700000000 + 3600)));
    // 900 s back passes midnight, which lies only 800 s back.
    EXPECT_FALSE(sameLocalDay(at(1700000000), at(1700000000 - 900)));
}

TEST(LogTime, DatesNearTheEndsOfTheRangeSaturateInsteadOfOverflowing)
{
    // Under UBSan a wrap here stops the test; without it, the order checks catch one.
    for (const LogTime t : { INT64_MIN, INT64_MIN + 1, DistantPast, LogTime(-1), LogTime(0), INT64_MAX - 1, INT64_MAX }) {
        SCOPED_TRACE(t);
        const LogTime start = startOfLocalDay(t);
        const LogTime next = startOfNextLocalDay(t);
        EXPECT_LE(start, next);
        // Near the ends a day's start or end may not be representable and is clamped, so there
        // only the order of the two is checked.
        if (t > INT64_MIN / 2 && t < INT64_MAX / 2) {
            EXPECT_LE(start, t);
            EXPECT_GT(next, t);
        }
        (void)sameLocalDay(t, t);
        (void)logTimestampText(t);
    }
    EXPECT_NE(logTimestampText(-1).find(".999999"), std::string::npos) << "the microsecond before 1970";
    // The seconds fit in 64 bits, but not once turned into microseconds, so the result stops at
    // the limit on either side.
    EXPECT_EQ(fromWholeSeconds(INT64_MAX / 1000), INT64_MAX);
    EXPECT_EQ(fromWholeSeconds(INT64_MIN / 1000), INT64_MIN);
    EXPECT_EQ(fromWholeSeconds(-3), -3 * MicrosPerSecond);
}
