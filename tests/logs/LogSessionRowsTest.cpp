/*
 * Checks how a session turns its entries into rows: folding, filtering, day marks and match
 * counts. Entries go in through ingest, and rows() then holds runs of alike neighbours among the
 * shown ones. setFilter changes what is shown at once and leaves the kept entries alone. Day marks
 * are tested on rows built by hand, since findDayStarts works on rows and a time without a
 * session.
 */
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

LogEntry with(LogEntry e, std::string subsystem, std::string category = "")
{
    e.subsystem = std::move(subsystem);
    e.category = std::move(category);
    return e;
}

std::vector<size_t> runLengths(const LogSession& session)
{
    std::vector<size_t> out;
    for (const auto& row : session.rows())
        out.push_back(row.count());
    return out;
}

} // namespace

// Neighbours fold when level and process name match and their texts differ at most in digits, as
// in "took 3 ms" and "took 41 ms". "x 1" and "x 3" stay apart because an entry from "other" lies
// between them, and "x 4" because it is an error.
TEST(LogSessionRows, AlikeNeighboursFoldIntoOneRow)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->ingest({ entry(LogLevel::Info, "took 3 ms"), entry(LogLevel::Info, "took 41 ms"), entry(LogLevel::Info, "took 3 ms"),
                        entry(LogLevel::Info, "same"), entry(LogLevel::Info, "same"),
                        entry(LogLevel::Info, "x 1"), entry(LogLevel::Info, "x 2", std::nullopt, "other"), entry(LogLevel::Info, "x 3"),
                        entry(LogLevel::Error, "x 4") },
        session->generation());
    EXPECT_EQ(runLengths(*session), (std::vector<size_t> { 3, 2, 1, 1, 1, 1 }));
    // varied is set when the texts within a run differ. A row takes the id of its first entry:
    // three entries precede the second row, so its id is 4.
    EXPECT_TRUE(session->rows()[0].varied);
    EXPECT_FALSE(session->rows()[1].varied);
    EXPECT_EQ(session->rows()[1].id, 4);
    EXPECT_EQ(session->shownEntries().size(), 9u); // folded runs copy whole
    EXPECT_EQ(session->processCount(), 1);          // all share pid 10
    EXPECT_EQ(session->processNames(), (std::set<std::string> { "demo", "other" }));
    EXPECT_FALSE(session->mostlyProblems());
}

// A run goes on growing when alike entries come in a later delivery, so the two batches still make
// one row.
TEST(LogSessionRows, AFoldedRunShowsItsNewestText)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->ingest({ entry(LogLevel::Info, "live tick 45"), entry(LogLevel::Info, "live tick 50") }, session->generation());
    session->ingest({ entry(LogLevel::Info, "live tick 55"), entry(LogLevel::Info, "live tick 60") }, session->generation());
    ASSERT_EQ(runLengths(*session), (std::vector<size_t> { 4 }));
    EXPECT_EQ(session->rows()[0].message(), "live tick 60");
    EXPECT_EQ(session->rows()[0].first().message, "live tick 45"); // the run still starts where it did
}

TEST(LogSessionRows, FilterPicksLevelsProcessSubsystemsAndSearch)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->ingest({ with(entry(LogLevel::Info, "Café opened"), "net.service"),
                        with(entry(LogLevel::Error, "disk FULL", std::nullopt, "backup", 11), "net.service.conn"),
                        with(entry(LogLevel::Debug, "pid 4242 started"), "", "Worker"),
                        entry(LogLevel::Fault, "crash") },
        session->generation());
    auto shownMessages = [&] {
        std::vector<std::string> out;
        for (const auto& e : session->shownEntries())
            out.push_back(e.message);
        return out;
    };
    // A default filter shows all four entries, but one with an empty level set shows none. Hidden
    // subsystems must match exactly, so "net.service.conn" stays. The search trims blanks, ignores
    // case and accents, and looks at message, category and process name; "11" finds nothing
    // although the disk entry has pid 11.
    struct Case {
        std::string name;
        LogFilter filter;
        std::vector<std::string> shown;
    } cases[] = {
        { "all", {}, { "Café opened", "disk FULL", "pid 4242 started", "crash" } },
        { "no levels", { {}, "", {}, {} }, {} },
        { "problems", { { LogLevel::Error, LogLevel::Fault }, "", {}, {} }, { "disk FULL", "crash" } },
        { "process", { allLogLevelSet(), "", "backup", {} }, { "disk FULL" } },
        { "hidden exact subsystem", { allLogLevelSet(), "", {}, { "net.service" } }, { "disk FULL", "pid 4242 started", "crash" } },
        { "accent and case", { allLogLevelSet(), "  CAFE\t", {}, {} }, { "Café opened" } },
        { "capitals", { allLogLevelSet(), "full", {}, {} }, { "disk FULL" } },
        { "category", { allLogLevelSet(), "worker", {}, {} }, { "pid 4242 started" } },
        { "process name", { allLogLevelSet(), "BACKUP", {}, {} }, { "disk FULL" } },
        { "pid digits only in message", { allLogLevelSet(), "11", {}, {} }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->setFilter(c.filter);
        EXPECT_EQ(shownMessages(), c.shown);
        EXPECT_EQ(session->keptCount(), 4);
    }
    // Only spaces: hides nothing, yet the filter is active and match counts exist.
    session->setFilter({ allLogLevelSet(), "   ", {}, {} });
    EXPECT_EQ(session->shownCount(), 4);
    EXPECT_TRUE(session->filter().isActive());
    EXPECT_TRUE(session->matchCounts().has_value());
    session->setFilter({});
    EXPECT_FALSE(session->matchCounts().has_value());
}

// Problems must make up more than half: 3 of 6 is not enough, 4 of 7 is. tagLength() is 38 here,
// the full length of the long subsystem name.
TEST(LogSessionRows, ProblemShareProcessesAndTagLength)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    std::vector<LogEntry> batch;
    for (int i = 0; i < 3; ++i)
        batch.push_back(entry(LogLevel::Error, "e" + std::string(i + 1, 'x'), std::nullopt, "a", 1));
    for (int i = 0; i < 3; ++i)
        batch.push_back(entry(LogLevel::Info, "i" + std::string(i + 1, 'x'), std::nullopt, "b", 2));
    batch[0].subsystem = "a-rather-long-subsystem-name-here-0123";
    session->ingest(batch, session->generation());
    EXPECT_FALSE(session->mostlyProblems()); // 3 of 6
    session->ingest({ entry(LogLevel::Fault, "f", std::nullopt, "c", 3) }, session->generation());
    EXPECT_TRUE(session->mostlyProblems()); // 4 of 7
    EXPECT_EQ(session->processCount(), 2);  // three pids count as "two or more"
    EXPECT_EQ(session->tagLength(), 38);
}

// A row is marked when its day is later than that of the dated rows before it, and undated rows
// are passed over. The first dated row is marked too, unless it is from today.
TEST(LogSessionRows, DayStartsMarkTheFirstRowOfEachDay)
{
    // Days are local, so without a fixed zone the marks could change with the machine.
    useFixedZone();
    const LogTime now = at(1700049600); // 2023-11-15 14:00 local
    auto rows = [](std::vector<LogEntry> entries) {
        // The rows share one list and find their entry by position, from i up to but not including
        // i + 1. The list can therefore keep growing after a row is made.
        auto shown = std::make_shared<std::vector<SharedLogEntry>>();
        std::vector<LogRow> out;
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].id = static_cast<int64_t>(i + 1);
            shown->push_back(std::make_shared<const LogEntry>(entries[i]));
            out.push_back({ static_cast<int64_t>(i + 1), shown, i, i + 1, false });
        }
        return out;
    };
    const LogTime day = 86400 * MicrosPerSecond;
    EXPECT_TRUE(LogSession::findDayStarts(rows({ entry(LogLevel::Info, "a", now - 3600 * MicrosPerSecond), entry(LogLevel::Info, "b", now) }), now).empty());
    // The 60 is in microseconds, so "b" falls on the same day as "a" and gets no mark, while "c"
    // is the first of today.
    EXPECT_EQ(LogSession::findDayStarts(rows({ entry(LogLevel::Info, "a", now - day), entry(LogLevel::Info, "b", now - day + 60), entry(LogLevel::Info, "c", now) }), now),
        (std::set<int64_t> { 1, 3 }));
    // Both are from one earlier day, and its start is marked even though no other day follows.
    EXPECT_EQ(LogSession::findDayStarts(rows({ entry(LogLevel::Info, "a", now - 2 * day), entry(LogLevel::Info, "b", now - 2 * day + 60) }), now),
        (std::set<int64_t> { 1 }));
    // Out of order: an earlier day after a later one starts no new day.
    EXPECT_EQ(LogSession::findDayStarts(rows({ entry(LogLevel::Info, "a", now - day), entry(LogLevel::Info, "u"), entry(LogLevel::Info, "b", now - 3 * day), entry(LogLevel::Info, "c", now) }), now),
        (std::set<int64_t> { 1, 4 }));
}

TEST(LogSessionRows, MatchCountsCountShownDatesPerBar)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    const LogTime now = logNow();
    session->selectRange(LogRange::Minutes5); // bars of 5 s over the last five minutes
    // Taken from the histogram and not worked out from the time, because the first bar starts on a
    // multiple of the bar width.
    const LogTime start = session->histogram().start;
    // "in" and "hidden" both lie one second into bar 0, but only the error passes the filter set
    // below, so that bar counts 1 and not 2.
    session->ingest({ entry(LogLevel::Error, "in", start + MicrosPerSecond), entry(LogLevel::Error, "before", start - 10 * MicrosPerSecond),
                        entry(LogLevel::Info, "hidden", start + MicrosPerSecond) },
        session->generation());
    session->setFilter({ { LogLevel::Error }, "", {}, {} });
    ASSERT_TRUE(session->matchCounts().has_value());
    EXPECT_EQ(session->matchCounts()->size(), session->histogram().bars.size());
    EXPECT_EQ(session->matchCounts()->at(0), 1);
    int64_t total = 0;
    for (auto c : *session->matchCounts())
        total += c;
    EXPECT_EQ(total, 1); // the entry before the first bar is not counted
    (void)now;
    session->stop();
}
