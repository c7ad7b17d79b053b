/*
 * Exercises how a log session takes in batches: numbering, trimming, holding back while paused,
 * bucketing into the histogram and rebuilding rows. Batches go straight to ingest with the
 * session's current generation, so /bin/true can stand in for the log tool and no test waits for a
 * read. A batch or drop count that carries another generation is ignored. Entries pass from ingest
 * into the window that entries() returns and from there into rows, which may lag behind while the
 * session is off screen or a flood is under way.
 */
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Problems follow the ordinary entries, so they are the newest in arrival order: batchOf(2, 1)
// gives "o0", "o1", "p0". Numbering restarts with each call.
std::vector<LogEntry> batchOf(size_t ordinary, size_t problems, std::optional<LogTime> date = std::nullopt)
{
    std::vector<LogEntry> batch;
    for (size_t i = 0; i < ordinary; ++i)
        batch.push_back(entry(LogLevel::Info, "o" + std::to_string(i), date));
    for (size_t i = 0; i < problems; ++i)
        batch.push_back(entry(LogLevel::Error, "p" + std::to_string(i), date));
    return batch;
}

size_t problemsIn(LogEntryView entries)
{
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) { return isProblem(e.level); }));
}

} // namespace

// The results fit a window of 8,000 in which ordinary entries give way to up to 3,000 problems:
// 9000+100 keeps all 100 problems and 7,900 ordinary entries, 6000+3600 keeps 3,000 and 5,000.
// Slack is judged for each kind, not for the sum. 5400+3200 is 600 over in total but only 400 and
// 200 by kind, so it stays whole, while 8600+0 is 600 over in one kind and is cut.
TEST(LogSessionIntake, CapsFavourProblemsAndTrimWithSlack)
{
    TempDir dir;
    struct Case {
        size_t ordinary, problems;
        bool force;
        size_t keptOrdinary, keptProblems;
        int64_t dropped, droppedProblems;
    } cases[] = {
        { 8600, 0, false, 8000, 0, 600, 0 },
        { 8400, 0, false, 8400, 0, 0, 0 },
        { 6000, 3600, false, 5000, 3000, 1600, 600 },
        { 5400, 3200, false, 5400, 3200, 0, 0 },
        { 5400, 3200, true, 5000, 3000, 600, 200 },
        { 9000, 100, false, 7900, 100, 1100, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ordinary) + "+" + std::to_string(c.problems) + (c.force ? " forced" : ""));
        auto session = makeSession(appTarget(), "/bin/true", dir);
        session->setIsOnScreen(false);
        session->ingest(batchOf(c.ordinary, c.problems), session->generation());
        // trim(true) ignores the slack: 5400+3200 then loses 400 ordinary entries and 200
        // problems.
        if (c.force)
            session->trim(true);
        const auto& kept = session->entries();
        EXPECT_EQ(problemsIn(kept), c.keptProblems);
        EXPECT_EQ(kept.size() - problemsIn(kept), c.keptOrdinary);
        // problemCount() follows the window and falls with a trim, unlike counts().
        EXPECT_EQ(session->problemCount(), static_cast<int64_t>(c.keptProblems));
        EXPECT_EQ(session->droppedCount(), c.dropped);
        EXPECT_EQ(session->droppedProblemCount(), c.droppedProblems);
        EXPECT_EQ(session->counts().total(), static_cast<int64_t>(c.ordinary + c.problems)); // counts never shrink
        // Ordinary entries lead the batch, so the number of the first one left equals how many
        // went: 9000 - 7900 makes it "o1100".
        if (c.dropped > 0 && c.keptOrdinary > 0) { // the oldest went first
            EXPECT_EQ(kept.front().message, "o" + std::to_string(c.ordinary - c.keptOrdinary));
        }
    }
}

TEST(LogSessionIntake, NumbersCountsAndDropsStaleBatches)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    auto batch = batchOf(2, 1);
    batch[0].message = "token=<private>";
    session->ingest(batch, session->generation());
    ASSERT_EQ(session->entries().size(), 3u);
    EXPECT_EQ(session->entries()[0].id, 1);
    EXPECT_EQ(session->entries()[2].id, 3);
    EXPECT_TRUE(session->hasPrivate());
    EXPECT_EQ(session->counts()[LogLevel::Error], 1);

    session->ingest(batchOf(5, 5), session->generation() + 1); // a replaced read
    EXPECT_EQ(session->entries().size(), 3u);
    session->ingest({}, session->generation());
    EXPECT_EQ(session->counts().total(), 3);

    auto upper = makeSession(appTarget(), "/bin/true", dir);
    auto shout = batchOf(1, 0);
    // The marker is matched by exact case, so capitals do not set the flag.
    shout[0].message = "<PRIVATE>";
    upper->ingest(shout, upper->generation());
    EXPECT_FALSE(upper->hasPrivate());
}

// While paused, ingest fills a backlog instead of the window, yet counts() already includes the
// entries. The backlog drops purely by age: the errors lead the batch and go first, where the
// window's trim would have favoured them.
TEST(LogSessionIntake, PausedBacklogIsBoundedAndItsDropsCountProblems)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->togglePause();
    // The oldest 1,000 of 9,000 held entries go; 300 of them were errors.
    auto batch = batchOf(0, 300);
    auto rest = batchOf(8700, 0);
    batch.insert(batch.end(), rest.begin(), rest.end());
    session->ingest(batch, session->generation());
    EXPECT_EQ(session->backlogCount(), 8000);
    EXPECT_EQ(session->droppedCount(), 1000);
    EXPECT_EQ(session->droppedProblemCount(), 300);
    EXPECT_EQ(session->counts().total(), 9000);
    EXPECT_TRUE(session->entries().empty());
    EXPECT_TRUE(session->rows().empty());

    // Ids were given on arrival, not on release, so with 1 to 1000 dropped the first entry left
    // has 1001.
    session->togglePause();
    EXPECT_EQ(session->backlogCount(), 0);
    EXPECT_EQ(session->entries().size(), 8000u);
    EXPECT_EQ(session->entries().front().id, 1001); // arrival order kept
    EXPECT_EQ(session->shownCount(), 8000);
}

// Bars start on whole multiples of the bucket width, not at the moment of the rebuild. At noon + 2
// s the 300 s span begins at 11:55:02, which rounds down to 11:55:00, and its end at 12:00:02
// needs a 61st bar. At exactly noon 60 are enough.
TEST(LogSessionIntake, SystemHistogramCoversTheRangeInBuckets)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->selectRange(LogRange::Live);
    EXPECT_DOUBLE_EQ(session->bucketWidth(), 5);
    EXPECT_FALSE(session->rangeEnd().has_value());
    const LogTime noon = at(1700049600); // a whole multiple of 5 s
    session->rebuildHistogram(noon + 2 * MicrosPerSecond);
    EXPECT_EQ(session->histogram().bars.size(), 61u);
    EXPECT_EQ(session->histogram().start, noon - 300 * MicrosPerSecond);
    session->rebuildHistogram(noon);
    EXPECT_EQ(session->histogram().bars.size(), 60u);

    // Both problems, at 11:59:53 and 11:59:54, fall in bar 58, which starts 58 * 5 = 290 s after
    // 11:55:00. The undated entry is not in its total.
    session->ingest({ entry(LogLevel::Fault, "f", noon - 7 * MicrosPerSecond), entry(LogLevel::Error, "e", noon - 6 * MicrosPerSecond),
                        entry(LogLevel::Info, "i") },
        session->generation());
    session->rebuildHistogram(noon);
    const auto& bar = session->histogram().bars.at(58); // 11:59:50 – 11:59:55
    EXPECT_EQ(bar.total, 2);
    EXPECT_EQ(bar.errors, 1);
    EXPECT_EQ(bar.faults, 1);

    for (auto [range, width] : { std::pair { LogRange::Hour, 60.0 }, { LogRange::Minutes15, 15.0 }, { LogRange::Minutes5, 5.0 } }) {
        SCOPED_TRACE(std::string(logRangeRaw(range)));
        session->selectRange(range);
        EXPECT_DOUBLE_EQ(session->bucketWidth(), width);
        ASSERT_TRUE(session->rangeEnd().has_value());
        const auto bars = session->histogram().bars.size();
        EXPECT_TRUE(bars == 60 || bars == 61);
    }
    // The results fit a limit of 72 bars: 72 s still gets bars of 1 s, but one second more than 72
    // days no longer fits one-day bars and gets two-day ones.
    EXPECT_DOUBLE_EQ(logBucketWidth(600), 10);
    EXPECT_DOUBLE_EQ(logBucketWidth(72), 1);
    EXPECT_DOUBLE_EQ(logBucketWidth(86400 * 72 + 1), 2 * 86400);
    session->stop();
}

TEST(LogSessionIntake, OffScreenIntakeRebuildsOnceWhenShownAgain)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    int rowChanges = 0;
    auto connection = session->changed.connect([&](LogSessionField f) { rowChanges += f == LogSessionField::Rows; });
    session->setIsOnScreen(false);
    session->ingest(batchOf(3, 0), session->generation());
    EXPECT_TRUE(session->needsRebuild());
    EXPECT_EQ(rowChanges, 0);
    session->setIsOnScreen(true);
    EXPECT_FALSE(session->needsRebuild());
    EXPECT_EQ(rowChanges, 1);
    EXPECT_EQ(session->shownCount(), 3);
    session->setIsOnScreen(false);
    session->setIsOnScreen(true); // nothing owed: nothing rebuilt
    EXPECT_EQ(rowChanges, 1);
}

// noteDropped adds losses that happened before ingest, so they are counted although the entries
// never reached the session.
TEST(LogSessionIntake, LiveBufferDropsAreCountedForTheCurrentReadOnly)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->noteDropped(5000, 120, session->generation());
    EXPECT_EQ(session->droppedCount(), 5000);
    EXPECT_EQ(session->droppedProblemCount(), 120);
    session->noteDropped(10, 10, session->generation() + 1);
    EXPECT_EQ(session->droppedCount(), 5000);
}

// Entries outside the range are gone before counting, so the Error count stays 0 although two
// errors came in. An undated entry cannot be judged and is kept.
TEST(LogSessionIntake, EntriesStampedOutsideTheRangeOfARangedReadAreDropped)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->selectRange(LogRange::Minutes5);
    const LogTime inside = session->histogram().start + 10 * MicrosPerSecond;
    session->ingest({ entry(LogLevel::Error, "before 1970", -5 * MicrosPerSecond), entry(LogLevel::Info, "inside", inside),
                        entry(LogLevel::Error, "year 9999", *parseLogDate("9999-12-31 00:00:00Z")),
                        entry(LogLevel::Info, "undated") },
        session->generation());
    std::vector<std::string> kept;
    for (const auto& e : session->entries())
        kept.push_back(e.message);
    EXPECT_EQ(kept, (std::vector<std::string> { "inside", "undated" }));
    EXPECT_EQ(session->counts()[LogLevel::Error], 0);
    session->stop();
}

TEST(LogSessionIntake, RowsFollowAFloodAndCatchUpWithTheDeliveryAfterIt)
{
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->ingest(batchOf(3, 0), session->generation());
    ASSERT_EQ(session->shownCount(), 3);
    // Rows were just built: a flood delivery leaves them owed.
    session->ingest(batchOf(4, 1), session->generation(), true);
    EXPECT_EQ(session->shownCount(), 3);
    EXPECT_TRUE(session->needsRebuild());
    EXPECT_EQ(session->entries().size(), 8u);
    // The delivery after a flood builds them, whatever it carries.
    session->ingest(batchOf(1, 0), session->generation());
    EXPECT_EQ(session->shownCount(), 9);
    EXPECT_FALSE(session->needsRebuild());
    // An ordinary delivery always rebuilds, however soon.
    session->ingest(batchOf(1, 0), session->generation());
    EXPECT_EQ(session->shownCount(), 10);
}

// Rows hold shared pointers to the window's entries, so a trimmed entry lives on while a row still
// shows it. The address checks show the sharing; the text check after the trim reads entries the
// window no longer has.
TEST(LogSessionIntake, RowsShareTheWindowsEntriesAndOutliveItsTrim)
{
    TempDir dir;
    // Time stands still: a flood's deliveries all come just after the last rebuild, however slow the machine.
    auto session = makeSession(appTarget(), "/bin/true", dir, [] { return std::chrono::steady_clock::time_point(std::chrono::hours(1)); });
    session->ingest(batchOf(3, 0), session->generation());
    ASSERT_EQ(session->rows().size(), 1u); // "o0".."o2" fold into one run
    // Shown entries are the window's own, not copies.
    EXPECT_EQ(&session->rows()[0].first(), &session->entries()[0]);
    EXPECT_EQ(&session->rows()[0].last(), &session->entries()[2]);

    // A flood that trims those entries out of the window leaves the owed rows whole.
    session->ingest(batchOf(LogSession::EntryCap + LogSession::TrimSlack + 1, 0), session->generation(), true);
    ASSERT_TRUE(session->needsRebuild());
    // The flood batch has an "o0" of its own, but the trim removes TrimSlack + 4 entries, the
    // three old ones and the start of the batch, so that one is gone too.
    ASSERT_NE(session->entries().front().message, "o0");
    const auto run = session->rows()[0].entries();
    std::vector<std::string> shown;
    for (const auto& e : run)
        shown.push_back(e.message);
    EXPECT_EQ(shown, (std::vector<std::string> { "o0", "o1", "o2" }));

    session->ingest(batchOf(1, 0), session->generation());
    EXPECT_EQ(session->shownCount(), static_cast<int64_t>(session->entries().size()));
    EXPECT_EQ(&session->rows().back().last(), &session->entries().back());
}

// Owed rows keep trimmed entries alive, so their lag is limited. The limit is compared with the
// drops made before a delivery: the one that crosses RowsLagLimit still leaves the rows owed, and
// the next rebuilds them.
TEST(LogSessionIntake, AFloodRebuildsRowsThatHoldManyEntriesTheWindowLetGo)
{
    TempDir dir;
    // Time stands still: a flood's deliveries all come just after the last rebuild, however slow the machine.
    auto session = makeSession(appTarget(), "/bin/true", dir, [] { return std::chrono::steady_clock::time_point(std::chrono::hours(1)); });
    const auto g = session->generation();
    session->ingest(batchOf(LogSession::EntryCap, 0), g);
    ASSERT_FALSE(session->needsRebuild());
    // Used only as an address. The rows still hold the entry when it is compared, so the address
    // cannot have been reused.
    const LogEntry* shownFirst = &session->rows().front().first();

    // Flood deliveries just after a rebuild leave the rows owed while the window has
    // let go of fewer entries than the limit, or has only now let go of more.
    const size_t under = LogSession::RowsLagLimit - 1;
    // The window is exactly full and this batch exceeds TrimSlack, so the trim goes back to
    // EntryCap and the drops equal the batch size.
    session->ingest(batchOf(under, 0), g, true); // trims all it brings
    EXPECT_EQ(session->droppedCount(), static_cast<int64_t>(under));
    session->ingest(batchOf(LogSession::TrimSlack + 1, 0), g, true);
    ASSERT_GE(session->droppedCount(), static_cast<int64_t>(LogSession::RowsLagLimit));
    ASSERT_TRUE(session->needsRebuild());
    EXPECT_EQ(&session->rows().front().first(), shownFirst);

    // The next flood delivery rebuilds them, so they let go of those entries.
    session->ingest(batchOf(1, 0), g, true);
    EXPECT_FALSE(session->needsRebuild());
    EXPECT_EQ(&session->rows().front().first(), &session->entries().front());
    EXPECT_EQ(session->shownCount(), static_cast<int64_t>(session->entries().size()));
}
