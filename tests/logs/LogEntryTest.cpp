/*
 * Checks the value conversions that logs are built on: levels from names, raw numbers and journal
 * priorities, then the tag, message shape, timestamp and text line of an entry. The functions are
 * called directly, with no session or thread. Timestamps are written in local time, so tests that
 * compare such text set the fixed zone first.
 */
#include "LogTestSupport.h"
#include "logs/LevelCounts.h"
#include "logs/LogEntry.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

TEST(LogLevel, TitlesOrderAndMessageTypes)
{
    EXPECT_LT(LogLevel::Debug, LogLevel::Fault);
    EXPECT_EQ(logLevelTitle(LogLevel::Default), "Default");
    EXPECT_EQ(logLevelFromMessageType("Error"), LogLevel::Error);
    // Names match by exact case, and an unknown one gives no value instead of falling back to a
    // default level.
    EXPECT_FALSE(logLevelFromMessageType("error").has_value());
    EXPECT_FALSE(logLevelFromMessageType("Warning").has_value());
    // Raw values end at 4, the fault level, so 5 is the first one refused.
    EXPECT_FALSE(logLevelFromRaw(5).has_value());
    EXPECT_EQ(logLevelFromRaw(4), LogLevel::Fault);
    EXPECT_TRUE(isProblem(LogLevel::Error));
    EXPECT_FALSE(isProblem(LogLevel::Default));

    // Journal priorities: emerg…crit are faults, err errors, warning and notice ordinary.
    const std::pair<int, LogLevel> priorities[] = { { 0, LogLevel::Fault }, { 2, LogLevel::Fault },
        { 3, LogLevel::Error }, { 4, LogLevel::Default }, { 5, LogLevel::Default }, { 6, LogLevel::Info },
        { 7, LogLevel::Debug } };
    for (auto [priority, level] : priorities) {
        SCOPED_TRACE(priority);
        EXPECT_EQ(logLevelFromPriority(priority), level);
    }
    // Journal priorities run from 0 to 7; anything beyond has no level.
    EXPECT_FALSE(logLevelFromPriority(8).has_value());

    LevelCounts counts;
    counts[LogLevel::Error] += 2;
    // The array is indexed by raw level, where error is 3, just below fault at 4.
    EXPECT_EQ(counts.values[3], 2);
    EXPECT_EQ(counts.total(), 2);
}

// A category that is empty or "Default" adds nothing after a subsystem, while without a subsystem
// the category stands alone.
TEST(LogEntry, TagJoinsTheSubsystemAndItsCategory)
{
    struct Case {
        std::string subsystem, category, tag;
    } cases[] = {
        { "NetworkManager", "connection", "NetworkManager \u00b7 connection" },
        { "com.example.app", "Default", "com.example.app" },
        { "", "default", "default" },
        { "nginx.service", "", "nginx.service" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subsystem + "|" + c.category);
        LogEntry e;
        e.subsystem = c.subsystem;
        e.category = c.category;
        EXPECT_EQ(e.tag(), c.tag);
    }
}

TEST(LogEntry, ShapeFoldsNumbersButNotWords)
{
    // Each number folds as a whole, fraction included, so 0.35 and 12.1 match despite their
    // different digit counts.
    EXPECT_EQ(logMessageShape("Loaded 42 items in 0.35s"), logMessageShape("Loaded 7 items in 12.1s"));
    EXPECT_NE(logMessageShape("Loaded 42 items in 0.35s"), logMessageShape("Loaded items"));
    EXPECT_EQ(logMessageShape("at 0x7ffeefbff5c8 v1.2.3"), logMessageShape("at 0x10 v9.0.12"));
    EXPECT_NE(logMessageShape("read failed"), logMessageShape("write failed"));

    const std::string base(600, 'a');
    // The first 600 bytes are equal, yet the shapes differ: a message that was cut is told apart
    // from one that ends exactly at the limit.
    EXPECT_NE(logMessageShape(base), logMessageShape(base + "b"));
    EXPECT_EQ(logMessageShape(base + "b"), logMessageShape(base + "c")); // only the first 600 bytes count
}

TEST(LogEntry, TimestampTextIsMicrosecondExactAndReadsBack)
{
    useFixedZone();
    // 2023-11-14 22:13:20 UTC is 2023-11-15 00:13:20 in the fixed zone.
    const LogTime t = at(1700000000, 123456);
    EXPECT_EQ(logTimestampText(t), "2023-11-15 00:13:20.123456+0200");
    const std::string text = logTimestampText(t);
    EXPECT_EQ(parseLogDate(text), t);
    // The last microsecond of a second must be written as it is, not rounded up into 00:13:21.
    EXPECT_EQ(logTimestampText(at(1700000000, 999999)), "2023-11-15 00:13:20.999999+0200");
    // Before 1970 the fraction still lies between 0 and 999999.
    EXPECT_EQ(logTimestampText(-1), "1970-01-01 01:59:59.999999+0200");
}

TEST(LogEntry, TextLineLaysOutTheFields)
{
    useFixedZone();
    LogEntry e = entry(LogLevel::Info, "hello", at(1700000000, 5), "demo", 42);
    // The level is padded to seven characters, the length of "Default", and two spaces follow, so
    // the process names line up.
    EXPECT_EQ(e.textLine(), "2023-11-15 00:13:20.000005+0200  Info     demo[42]  hello");
    e.thread = 0x1234;
    e.subsystem = "demo.service";
    e.category = "";
    // The thread is written in hexadecimal, and the colon after the subsystem stays even when the
    // category is empty.
    EXPECT_EQ(e.textLine(), "2023-11-15 00:13:20.000005+0200  Info     demo[42] 0x1234  [demo.service:]  hello");

    LogEntry undated = entry(LogLevel::Default, "x", std::nullopt, "p", 0);
    // Without a time its field is empty but its two-space separator remains, hence the leading
    // spaces.
    EXPECT_EQ(undated.textLine(), "  Default  p[0]  x");
    // A raw text replaces the whole layout, line breaks included.
    undated.raw = "raw line\ncontinued";
    EXPECT_EQ(undated.textLine(), "raw line\ncontinued");
}
