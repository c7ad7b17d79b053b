/*
 * Checks the functions that turn log entries, levels and times into the words and colours of the
 * log views, calling them directly with no window or session. Small helpers build entries and runs
 * in memory, and several tests keep their cases in tables whose loops name the failing case.
 * Expected times are relative, compared in part, or counted from local midnight, so that the
 * results do not hang on the time zone the tests run in.
 */
#include "ui/logs/LogTextRules.h"

#include "logs/LogTime.h"
#include "ui/kit/Palette.h"

#include "support/FixedNow.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnel;

namespace {

// The parse result is used unchecked, so the text must be a date that parseLogDate accepts.
LogTime at(const char* text) { return *parseLogDate(text); }

// Needs at least one entry, because the row takes its id from the first. The row covers the
// half-open range from 0 to the number of entries, and shares ownership of the list.
LogRow runOf(std::vector<LogEntry> entries, bool varied = false)
{
    auto shared = std::make_shared<std::vector<SharedLogEntry>>();
    for (auto& e : entries)
        shared->push_back(std::make_shared<const LogEntry>(std::move(e)));
    return LogRow { (*shared)[0]->id, shared, 0, shared->size(), varied };
}

LogEntry entry(std::string message, std::optional<LogTime> date = std::nullopt)
{
    // The id is 1 for every entry made here, so these entries suit checks of text and dates, not
    // lookups by id.
    LogEntry e;
    e.id = 1;
    e.message = std::move(message);
    e.date = date;
    return e;
}

} // namespace

TEST(LogTextRules, ShortProcessNames)
{
    struct Case {
        const char* name;
        std::string process;
        std::optional<std::string> app;
        std::string expected;
    };
    const Case cases[] = {
        { "same as app", "Safari", "Safari", "Safari" },
        { "no app", "com.example.Worker", std::nullopt, "com.example.Worker" },
        { "app and a space", "Notes Widget", "Notes", "Widget" },
        { "no space after app", "Notesy", "Notes", "Notesy" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortProcessName(c.process, c.app), c.expected);
    }
    // "Mailbox" is the app itself and keeps its 7 characters. "Mailbox Helper" loses the app name
    // and the space, leaving 6, while "MailboxHelper" has no space after the app name and keeps
    // all 13.
    EXPECT_EQ(processNameLengths({ "Mailbox", "Mailbox Helper", "dt.Agent", "MailboxHelper" }, "Mailbox"),
        (std::vector<int> { 7, 6, 8, 13 }));
}

TEST(LogTextRules, AgesSpansAndTimes)
{
    const LogTime now = at("2026-12-12 12:00:00Z");
    struct Case {
        const char* name;
        double secondsAgo;
        std::string expected;
    };
    // Seconds are cut, not rounded: 59.9 gives 59. A time ahead of now reads like a fresh one
    // instead of giving a negative age.
    const Case ages[] = {
        { "under five seconds", 4.9, "just now" },
        { "just under a minute", 59.9, "59 seconds ago" },
        { "a minute", 60, "1 min ago" },
        { "future", -30, "just now" },
    };
    for (const auto& c : ages) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relativeAgeText(now - fromSeconds(c.secondsAgo), now), c.expected);
    }
    // A span is rounded, but its unit is chosen before that: 59.5 is below a minute and so becomes
    // "60 s", while 60 becomes "1 min".
    EXPECT_EQ(spanText(59.5), "60 s");
    EXPECT_EQ(spanText(60), "1 min");
    EXPECT_EQ(spanText(12.2), "12 s");
    const std::string micro = microsecondTimeText(at("2026-12-12 09:05:03.004120Z"));
    // The hour depends on the local zone, so just the fraction and the total length are compared.
    // The zeros in front of 4120 must stay.
    EXPECT_EQ(micro.substr(micro.size() - 7), ".004120");
    EXPECT_EQ(micro.size(), std::string("09:05:03.004120").size());
    // Dates before 1970 keep a fraction between 0 and 999999.
    EXPECT_EQ(microsecondTimeText(-1).substr(8), ".999999");
}

TEST(LogTextRules, FixedFormatTimes)
{
    // A local day: noon UTC is already the next day where the clock is 14 hours ahead.
    const LogTime noon = fromWholeSeconds(int64_t(secondsSince1970(test::localMidday())));
    // Counting 32,703.042 seconds from local midnight makes the clock read 09:05:03.042 in
    // whatever zone the test runs.
    const LogTime t = startOfLocalDay(noon) + fromSeconds(9 * 3600 + 5 * 60 + 3.042);
    EXPECT_EQ(logTimeText(t), "09:05:03");
    EXPECT_EQ(logMinuteText(t), "09:05");
    EXPECT_EQ(logMillisecondText(t), "09:05:03.042");
    EXPECT_EQ(logFileStampText(t), "2026-06-17 09.05");
}

TEST(LogTextRules, MessagesAndRuns)
{
    struct Case {
        const char* text;
        bool structured;
    };
    // Two key=value pairs still count as prose and three do not. A lone opening brace is no
    // structure, but a line break is.
    const Case cases[] = { { "a=1 b=2", false }, { "a=1 b=2 c=3", true }, { "{}", true }, { "{", false }, { "two\nlines", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isStructuredMessage(c.text), c.structured);
    }
    // 401 bytes of two-byte characters are 200 characters: all are kept.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\u00e9";
    wide += "x";
    // The text is 401 bytes but 201 characters. A limit of 400 counted in bytes would drop the
    // last one.
    EXPECT_EQ(oneLineMessage(wide), wide);
    EXPECT_EQ(oneLineMessage("a\nb"), "a \u23ce b");
    std::string longText(500, 'a');
    EXPECT_EQ(oneLineMessage(longText).size(), 400u);

    const LogTime now = at("2026-12-12 12:00:00Z");
    auto alike = runOf({ entry("x", now - fromSeconds(12)), entry("x", now) });
    EXPECT_EQ(runSummaryText(alike, now), "Logged 2 times in a row, over 12 s");
    // The entries have no dates, which reads as "within a second". The varied flag changes the
    // wording from a repeated message to alike ones.
    EXPECT_EQ(runHeaderText(runOf({ entry("x 1"), entry("x 2"), entry("x 3") }, true), now), "3 alike messages in a row, within a second");
    EXPECT_EQ(runSummaryText(runOf({ entry("x 1"), entry("x 2") }, true), now),
        "2 messages like this in a row, within a second. Their numbers differ.");
}

TEST(LogTextRules, SearchMatchesIgnoreCaseAndMarksWithoutOverlap)
{
    using Ranges = std::vector<std::pair<size_t, size_t>>;
    // Ranges are byte offsets with the end left out. The accented letter takes two bytes, so the
    // first match ends at 5, and the accent is ignored along with the case.
    EXPECT_EQ(searchMatches("Caf\u00e9 and CAFE", "cafe"), (Ranges { { 0, 5 }, { 10, 14 } }));
    // The search goes on from the end of a match, so the "aa" at offset 1 is not reported.
    EXPECT_EQ(searchMatches("aaaa", "aa"), (Ranges { { 0, 2 }, { 2, 4 } }));
    EXPECT_TRUE(searchMatches("text", "  \t").empty());
    EXPECT_EQ(searchMatches("a <b>bold</b>", " <b> "), (Ranges { { 2, 5 } }));
}

TEST(LogTextRules, DetailFieldsFollowTheSource)
{
    LogEntry e = entry("m");
    e.level = LogLevel::Error;
    e.process = "demo";
    e.pid = 42;
    e.thread = 255;
    LogRowLayout system;
    auto fields = entryDetailFields(e, system, 0);
    // A system entry keeps its fields even where a value is absent, with a dash or "None" in its
    // place.
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0].first, "Level");
    EXPECT_EQ(fields[1].second, "demo \u00b7 42");
    EXPECT_EQ(fields[2].second, "0xff");
    EXPECT_EQ(fields[3].second, "\u2014");
    EXPECT_EQ(fields[6].second, "None");
    LogRowLayout file;
    file.isFile = true;
    fields = entryDetailFields(e, file, 0);
    // The same entry read from a file drops process, pid and thread, although they are set.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "Level");
    EXPECT_EQ(fields[1].first, "File");
    e.line = 12345;
    EXPECT_EQ(entryDetailFields(e, file, 0)[1].second, "12,345");
}

TEST(LogTextRules, OffersAndTitles)
{
    LogTarget system = LogTarget::system();
    LogTarget process;
    process.kind = LogTarget::Kind::Process;
    LogRowLayout quiet;
    EXPECT_TRUE(offersOnlyProcess(quiet, system));
    EXPECT_FALSE(offersOnlyProcess(quiet, process));
    LogEntry e;
    e.pid = 7;
    EXPECT_FALSE(offersOpenProcess(e, process));
    EXPECT_TRUE(offersOpenProcess(e, system));
    e.pid = 0;
    // A pid of 0 means there is no process to open, even in the system window.
    EXPECT_FALSE(offersOpenProcess(e, system));
    // A dotted name gets the general title, while a plain one is put into the title itself.
    EXPECT_EQ(hideSubsystemTitle("org.freedesktop.network1"), "Hide Subsystem");
    EXPECT_EQ(hideSubsystemTitle("NetworkManager"), "Hide NetworkManager");
    // A sentence a person reads, never the argument string.
    EXPECT_EQ(terminalHelp(LogSource::system(), true),
        "Follow these entries in a terminal as new ones arrive, with the same filters");
    EXPECT_EQ(terminalHelp(LogSource::system(), false),
        "Read these entries in a terminal, with the same filters and time range");
}

TEST(LogTextRules, ChipColours)
{
    struct Case {
        const char* name;
        LogLevel level;
        int64_t count;
        LevelChipState state;
        DynamicColor mark, text, fill;
    };
    const Case cases[] = {
        { "shown with entries", LogLevel::Error, 3, LevelChipState::Shown, Palette::thermal(), Palette::thermal(), Palette::thermal() },
        { "shown, none", LogLevel::Fault, 0, LevelChipState::Shown, Palette::tertiaryText(), Palette::secondaryText(), Palette::secondaryText() },
        { "hidden", LogLevel::Info, 5, LevelChipState::Hidden, Palette::cpu(), Palette::secondaryText(), Palette::cpu() },
        { "not read", LogLevel::Debug, 0, LevelChipState::NotRead, Palette::tertiaryText(), Palette::secondaryText(), Palette::secondaryText() },
    };
    // A count of 0 turns all three colours neutral whatever the level. The state matters to the
    // text alone: hidden Info with 5 entries keeps its own colour for mark and fill.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelChipMarkColor(c.level, c.count), c.mark);
        EXPECT_EQ(levelChipTextColor(c.level, c.count, c.state), c.text);
        EXPECT_EQ(levelChipFillColor(c.level, c.count), c.fill);
    }
    EXPECT_EQ(levelDotColor(LogLevel::Debug), Palette::memory().withOpacity(0.6));
    EXPECT_EQ(problemColor(LogLevel::Fault), Palette::hot());
}
