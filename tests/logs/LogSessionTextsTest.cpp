/*
 * Checks the one-line texts shown for a log target and for a histogram bar. Targets are built
 * directly, while the bar readout needs a live session, since its wording depends on the selected
 * range and filter. Setting those comes before each readout, and the session is stopped at the
 * end.
 */
#include "SessionTestSupport.h"
#include "logs/LogSessionTexts.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

TEST(LogSessionTexts, SubtitlePerTargetKind)
{
    LogTarget app = appTarget();
    EXPECT_EQ(logTargetSubtitle(app, "/home/u"), "App \u00b7 2 processes");
    app.kind = LogTarget::Kind::Tool;
    // With a single pid the count must read "1 process", not "1 processes".
    app.pids = { 3 };
    EXPECT_EQ(logTargetSubtitle(app, "/home/u"), "Command-line tool \u00b7 1 process");
    LogTarget process = LogTarget::forProcess(processUsage(42, "node", ""), nullptr);
    EXPECT_EQ(logTargetSubtitle(process, "/home/u"), "Process 42");
    process.ownerName = "Editor";
    EXPECT_EQ(logTargetSubtitle(process, "/home/u"), "Process 42 \u00b7 Editor");
    LogTarget site = LogTarget::forProject(project("/home/u/site", "site", { { 5, "node", false } }));
    EXPECT_EQ(logTargetSubtitle(site, "/home/u"), "Project \u00b7 1 process \u00b7 ~/site");
    EXPECT_EQ(logTargetSubtitle(LogTarget::system(), "/home/u"), "Linux itself \u00b7 errors and faults");
}

TEST(LogSessionTexts, BarReadoutCountsOrMatches)
{
    useFixedZone();
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->selectRange(LogRange::Hour); // bars of 60 s: minutes only
    const std::string readout = logBarReadout(*session, 12, 3, 1, 0);
    // The first five characters are the bar's local HH:MM, skipped here so that only the counts
    // are compared.
    EXPECT_EQ(readout.substr(5), " \u00b7 12 entries, 1 fault, 3 errors");
    EXPECT_EQ(logBarReadout(*session, 1, 0, 0, 0).substr(5), " \u00b7 1 entry");
    session->setFilter({ { LogLevel::Error }, "", {}, {} });
    // With a filter set, matches replace the fault and error counts.
    EXPECT_EQ(logBarReadout(*session, 12, 3, 1, 0).substr(5), " \u00b7 0 of 12 entries match");
    session->selectRange(LogRange::Minutes5); // bars of 5 s: with seconds
    EXPECT_EQ(logBarReadout(*session, 2, 0, 0, 0).size(), std::string("00:00:00 \u00b7 2 entries").size());
    session->stop();
}
