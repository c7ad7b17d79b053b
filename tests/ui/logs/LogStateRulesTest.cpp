/*
 * Checks the log window's wording and layout rules as plain functions, without showing a window.
 * Most tests build a state or a list of reports, run one rule over a table of cases and compare
 * the text, buttons or geometry that comes back. States start from stateOf() and are often copied
 * and changed in one field, so the copy shows what that field alone decides. Expected times are
 * mostly made with the same formatting functions the rules use, so they hold in any time zone.
 */
#include "ui/logs/LogStateRules.h"

#include "logs/LogTime.h"
#include "ui/logs/CrashTexts.h"
#include "ui/logs/LogHistogramView.h"
#include "ui/kit/FlowLayout.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

using namespace tarnel;
using Action = LogEmptyChoice::Action;
using Icon = LogEmptyChoice::Icon;

namespace {

// The text must be a date the parser accepts, because the result is used without a check.
LogTime at(const char* text) { return *parseLogDate(text); }

// The defaults are an app named Demo and the last 15 minutes, which is where those words in the
// expected texts come from.
LogViewState stateOf(LogPhase phase, LogTarget::Kind kind = LogTarget::Kind::App, LogRange range = LogRange::Minutes15)
{
    LogViewState s;
    s.phase = phase;
    s.target.kind = kind;
    s.target.name = kind == LogTarget::Kind::System ? "This computer" : "Demo";
    s.range = range;
    return s;
}

// Keeps the order of the buttons, so the cases check their order as well as their choice.
std::vector<Action> actionsOf(const LogEmptyChoice& choice)
{
    std::vector<Action> actions;
    for (const auto& b : choice.buttons)
        actions.push_back(b.action);
    return actions;
}

LogFileInfo fileInfo(const char* name) { return { std::filesystem::path("/p/logs") / name, 10, 0 }; }

} // namespace

TEST(LogEmptyStateRules, ChoosesTitleExplanationIconAndButtons)
{
    struct Case {
        const char* name;
        LogViewState state;
        std::string title;
        std::string explanation;
        Icon icon;
        std::vector<Action> actions;
    };
    auto failed = stateOf(LogPhase::failed("Reading the journal needs membership of the systemd-journal group."));
    auto readingFile = stateOf(LogPhase::loading());
    // A file source changes the title and leaves out the explanation and the Stop button that the
    // reading of the system log has.
    readingFile.source = LogSource::fromFile("/p/logs/dev.log");
    auto readingHour = stateOf(LogPhase::loading(), LogTarget::Kind::App, LogRange::Hour);
    readingHour.showsSystemHistory = true;
    readingHour.progress = 0.4;
    auto filtered = stateOf(LogPhase::done());
    // Entries were read but a filter hides them: this count is what separates "Nothing matches"
    // from "Nothing logged".
    filtered.keptCount = 12345;
    filtered.filter.search = "timeout";
    auto levelHidden = filtered;
    // With the search gone, the explanation can't quote a term and speaks of the filters instead.
    levelHidden.filter.search.clear();
    levelHidden.filter.levels = { LogLevel::Error };
    // No entries were read, so the filter isn't to blame: the text is the one for an empty time
    // range, and just the icon shows that a filter is set.
    auto filterNothingRead = stateOf(LogPhase::done());
    filterNothingRead.filter.search = "x";
    auto project = stateOf(LogPhase::done(), LogTarget::Kind::Project);
    project.target.projectPath = "/p";
    // Four files, one more than the empty state offers as buttons: the case expects three File
    // actions.
    project.files = { fileInfo("a.log"), fileInfo("b.log"), fileInfo("c.log"), fileInfo("d.log") };
    auto system = stateOf(LogPhase::done(), LogTarget::Kind::System);
    // Crash reports put a Crashes button first, and its title carries the count, as checked at the
    // end.
    system.crashCount = 2;
    auto today = stateOf(LogPhase::done(), LogTarget::Kind::App, LogRange::Today);
    auto live = stateOf(LogPhase::live(), LogTarget::Kind::App, LogRange::Live);
    // Waiting live with a filter differs from waiting without one in the icon alone.
    auto liveFiltered = live;
    liveFiltered.filter.levels = { LogLevel::Error };

    // Buttons depend on the range too: the app and project cases at 15 minutes offer the last
    // hour, while today offers just Live.
    const Case cases[] = {
        { "failed", failed, "Couldn't read the log", failed.phase.message, Icon::Failed, { Action::TryAgain, Action::OpenTerminal } },
        { "reading a file", readingFile, "Reading the file\u2026", "", Icon::Spinner, {} },
        { "reading an hour", readingHour, "Reading the log\u2026",
            "Looking through the last hour for Demo. A long range takes a while: entries appear as they're found.", Icon::Spinner,
            { Action::Stop } },
        { "search hides all", filtered, "Nothing matches", "Nothing among the 12,345 entries read mentions \u201ctimeout\u201d.",
            Icon::Filtered, { Action::ShowAll } },
        { "level hides all", levelHidden, "Nothing matches", "None of the 12,345 entries read pass the filters.", Icon::Filtered,
            { Action::ShowAll } },
        { "filter, nothing read", filterNothingRead, "Nothing logged in the last 15 minutes",
            "Demo didn't write to the system log in this time. Try a longer range, or Live to watch as it happens.", Icon::Filtered,
            { Action::LastHour, Action::Live } },
        { "project with files", project, "Nothing logged in the last 15 minutes",
            "Dev servers print to the terminal they were started in, which keeps no copy. Only messages sent to the system log "
            "appear here, and Demo hasn't sent any. Its log files may have more, the output of servers Tarnel restarted among them.",
            Icon::Empty, { Action::File, Action::File, Action::File, Action::LastHour, Action::Live } },
        { "system with crashes", system, "Nothing logged in the last 15 minutes",
            "No errors or faults from Linux in this time. That's good news.", Icon::Empty, { Action::Crashes, Action::Live } },
        { "today", today, "Nothing logged in today",
            "Demo didn't write to the system log in this time. Try a longer range, or Live to watch as it happens.", Icon::Empty,
            { Action::Live } },
        { "live, waiting", live, "Waiting for new entries", "New messages from Demo appear here as they're logged.", Icon::Pulse, {} },
        { "live, filtered", liveFiltered, "Waiting for new entries", "New messages from Demo appear here as they're logged.",
            Icon::Filtered, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = logEmptyChoice(c.state);
        EXPECT_EQ(choice.title, c.title);
        EXPECT_EQ(choice.explanation, c.explanation);
        EXPECT_EQ(choice.icon, c.icon);
        EXPECT_EQ(actionsOf(choice), c.actions);
    }
    EXPECT_TRUE(logEmptyChoice(readingHour).showsProgress);
    EXPECT_EQ(logEmptyChoice(system).buttons[0].title, "2 Crash Reports");
}

TEST(LogFooterRules, StatusText)
{
    // The states below count entries in two ways: a file by its keptCount, the system log by the
    // sum over its levels.
    const LogTime start = at("2026-12-12 13:05:00Z");
    auto live = stateOf(LogPhase::live(), LogTarget::Kind::App, LogRange::Live);
    live.counts[LogLevel::Default] = 12345;
    live.histogram.start = start;
    auto file = stateOf(LogPhase::live());
    file.source = LogSource::fromFile("/x/app.log");
    file.keptCount = 1;
    auto fileNoted = file;
    fileNoted.fileNote = "Only the last 2 MB were read";
    auto stopped = stateOf(LogPhase::done(), LogTarget::Kind::App, LogRange::Hour);
    stopped.counts[LogLevel::Info] = 532;
    // One bar of 60 seconds. The footer takes its "from" time from the histogram's start and its
    // "to" time from where reading stopped or finished.
    stopped.histogram = { start, 60, { { 1, 0, 0 } }, std::nullopt };
    stopped.stoppedAt = start + fromSeconds(36 * 60);
    auto shortSpan = stopped;
    shortSpan.stoppedAt.reset();
    // Five minutes is short enough for times with seconds; the 36 minutes of the stopped read are
    // shown to the minute.
    shortSpan.loadedAt = start + fromSeconds(300);
    auto dropped = stateOf(LogPhase::done(), LogTarget::Kind::App, LogRange::Minutes5);
    // The levels add up to what was kept, 3 + 7997 = 8000. The 100 dropped entries aren't added to
    // the total; they bring in the "showing the latest" part.
    dropped.keptCount = 8000;
    dropped.counts[LogLevel::Error] = 3;
    dropped.counts[LogLevel::Info] = 7997;
    dropped.droppedCount = 100;
    auto droppedProblems = dropped;
    // One lost error or fault is enough to take back the promise that every one of them is still
    // shown.
    droppedProblems.droppedProblemCount = 1;
    auto loading = stateOf(LogPhase::loading(), LogTarget::Kind::App, LogRange::Hour);
    auto crashes = stateOf(LogPhase::done());
    crashes.source = LogSource::crashes();

    struct Case {
        const char* name;
        LogViewState state;
        std::string expected;
    };
    const Case cases[] = {
        { "live", live, "12,345 entries since " + logMinuteText(start) },
        { "followed file", file, "app.log \u00b7 1 entry" },
        { "file with a note", fileNoted, "app.log \u00b7 1 entry \u00b7 Only the last 2 MB were read" },
        { "stopped read", stopped, "532 entries from " + logMinuteText(start) + " to " + logMinuteText(*stopped.stoppedAt) + ", where reading was stopped" },
        { "short span in seconds", shortSpan, "532 entries from " + logTimeText(start) + " to " + logTimeText(*shortSpan.loadedAt) },
        { "drops kept every problem", dropped, "8,000 entries \u00b7 showing the latest 8,000, every error and fault among them" },
        { "a problem was dropped", droppedProblems, "8,000 entries \u00b7 showing the latest 8,000" },
        { "loading", loading, "Reading the last hour\u2026" },
        { "failed", stateOf(LogPhase::failed("x")), "" },
        { "crashes name the sources read", crashes, "Crash reports from systemd-coredump and /var/crash" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logFooterStatus(c.state, start + fromSeconds(3600)), c.expected);
    }
}

TEST(LogOverviewRules, ChipClicksAndTexts)
{
    const LogLevelSet all = allLogLevelSet();
    // Debug is missing here on purpose, for the case where a level hasn't been read.
    const LogLevelSet read = { LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault };
    struct Case {
        const char* name;
        LogLevelSet read, visible;
        LogLevel level;
        LogLevelSet expected;
    };
    // A click on a chip while everything read is visible shows that level alone, and a click on
    // the sole visible level brings all back. Otherwise the click adds or removes the level.
    // Levels that weren't read stay in the set, so in the last case Debug remains beside Error and
    // its entries aren't hidden once they are read.
    const Case cases[] = {
        { "all shown: show only", all, all, LogLevel::Error, { LogLevel::Error } },
        { "only errors again: all", all, { LogLevel::Error }, LogLevel::Error, all },
        { "hide one", all, { LogLevel::Error, LogLevel::Fault }, LogLevel::Error, { LogLevel::Fault } },
        { "also show", all, { LogLevel::Info }, LogLevel::Error, { LogLevel::Info, LogLevel::Error } },
        { "unread levels stay in", read, read, LogLevel::Error, { LogLevel::Error, LogLevel::Debug } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chipClickLevels(c.read, c.visible, c.level), c.expected);
    }
    EXPECT_EQ(resumeTitle(1204), "Resume (1,204 new)");
    EXPECT_EQ(resumeTitle(0), "Resume");
    // The position is a centre: an item 100 wide in a row of 600 must keep it between 50 and 550,
    // so 4 becomes 50 and 590 becomes 550.
    EXPECT_EQ(clampToWidth(600, 4, 100), 50);
    EXPECT_EQ(clampToWidth(600, 300, 100), 300);
    EXPECT_EQ(clampToWidth(600, 590, 100), 550);
    EXPECT_EQ(clampToWidth(80, 40, 100), 50); // wider than the row: left edge
    // A span of 300 seconds gets labels with seconds, an hour gets hours and minutes.
    EXPECT_EQ(axisLabel(300, at("2026-12-12 12:00:00Z")), logTimeText(at("2026-12-12 12:00:00Z")));
    EXPECT_EQ(axisLabel(3600, at("2026-12-12 12:00:00Z")), logMinuteText(at("2026-12-12 12:00:00Z")));
    EXPECT_EQ(hiddenSubsystemTokenText("NetworkManager"), "Hiding NetworkManager");
    EXPECT_EQ(copiedToastText(1, true), "Entry copied");
    // The second argument decides whether the number is grouped: 2000 stays plain here, 1,204
    // below gets its comma.
    EXPECT_EQ(copiedToastText(2000, false), "2000 entries copied");
    EXPECT_EQ(copiedToastText(1204, true), "1,204 entries copied");
}

TEST(LogSourceRules, LabelsAndNames)
{
    const LogTime now = at("2026-12-12 12:00:00Z");
    const std::vector<LogFileInfo> six = { fileInfo("1.log"), fileInfo("2.log"), fileInfo("3.log"), fileInfo("4.log"), fileInfo("5.log"), fileInfo("6.log") };
    // The list holds the files that didn't get a place of their own. The last argument changes the
    // wording from "more" to a count of log files, and a chosen file's name replaces the count.
    EXPECT_EQ(sourceMoreLabel({ six.begin() + 4, six.end() }, std::nullopt, false), "2 more");
    EXPECT_EQ(sourceMoreLabel(six, std::nullopt, true), "6 log files");
    EXPECT_EQ(sourceMoreLabel({ six[0] }, std::nullopt, true), "1 log file");
    EXPECT_EQ(sourceMoreLabel(six, six[3], true), "4.log");
    EXPECT_EQ(sourceAgeText(now - fromSeconds(30), now), "Just now");
    // Sixty seconds is the first age given in minutes; anything shorter is "Just now".
    EXPECT_EQ(sourceAgeText(now - fromSeconds(60), now), "1 min ago");
    LogFileInfo dev { "/home/me/code/app/logs/dev.log", 12'000'000, now - fromSeconds(300) };
    // The home folder is shortened to ~, sizes use decimal megabytes, and 300 seconds make 5
    // minutes.
    EXPECT_EQ(sourceFileHelp(dev, "/home/me", now), "~/code/app/logs/dev.log \u00b7 12 MB \u00b7 changed 5 min ago");
}

TEST(CrashTexts, GroupsSummariesAndAges)
{
    auto report = [](const char* url, const char* exception, LogTime date) {
        CrashReport r;
        r.url = url;
        r.exception = exception;
        r.date = date;
        r.process = "Demo";
        return r;
    };
    const LogTime now = at("2026-12-12 12:00:00Z");
    const auto a = report("/r/a", "SIGSEGV", now - fromSeconds(3 * 86400));
    const auto b = report("/r/b", "SIGABRT", now - fromSeconds(4 * 86400));
    const auto a2 = report("/r/a2", "SIGSEGV", now - fromSeconds(5 * 86400));
    const auto c = report("/r/c", "SIGBUS", now - fromSeconds(6 * 86400));
    // Reports with the same exception fall into one group even when another lies between them, as
    // a and a2 do. Given newest first, groups keep the order of their first report, and the
    // reports keep theirs inside a group.
    const auto groups = crashGroups({ a, b, a2, c });
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][1].url, "/r/a2");
    EXPECT_EQ(groups[1][0].url, "/r/b");
    // Three wordings follow: the number of different crashes when some repeat, "all the same
    // crash" for a single group, and neither when each report is a crash of its own. No groups
    // give an empty text.
    EXPECT_EQ(crashListSummary(groups, now), "4 crash reports in the last 30 days, 3 different crashes \u00b7 the latest 3 days ago");
    EXPECT_EQ(crashListSummary(crashGroups({ a, a2 }), now), "2 crash reports in the last 30 days, all the same crash \u00b7 the latest 3 days ago");
    EXPECT_EQ(crashListSummary(crashGroups({ a, b }), now), "2 crash reports in the last 30 days \u00b7 the latest 3 days ago");
    EXPECT_EQ(crashListSummary({}, now), "");

    struct Age {
        double minutes;
        std::string text;
    };
    // Each pair sits on both sides of a limit. Values are rounded down, so 119 minutes is 1 hour,
    // and hours go on up to 47 before days begin at 2880 minutes.
    for (const auto& age : { Age { 59.0 / 60, "Just now" }, Age { 1, "1 min ago" }, Age { 119, "1 hour ago" }, Age { 120, "2 hours ago" },
             Age { 2879, "47 hours ago" }, Age { 2880, "2 days ago" } }) {
        SCOPED_TRACE(age.text);
        EXPECT_EQ(crashAgeText(now - fromSeconds(age.minutes * 60), now), age.text);
    }
}

TEST(CrashTexts, SubtitleAndSummary)
{
    CrashReport bare;
    bare.url = "/var/crash/x.crash";
    bare.process = "demo";
    // The subtitle takes the best detail there is: a reason, with the version after it, or the
    // version alone. Without either it names the top frame's function, and the process name is the
    // last resort.
    EXPECT_EQ(crashSubtitle({ bare }), "demo");
    auto versioned = bare;
    versioned.version = "1.4";
    EXPECT_EQ(crashSubtitle({ versioned }), "Version 1.4");
    auto reasoned = versioned;
    reasoned.reasons = { "abort() called" };
    EXPECT_EQ(crashSubtitle({ reasoned }), "abort() called \u00b7 version 1.4");
    auto framed = bare;
    // The offset after the function name is dropped, so "parse + 12" reads as "In parse".
    framed.frames = { { "demo", std::string("parse + 12"), false } };
    EXPECT_EQ(crashSubtitle({ framed }), "In parse");

    const std::string lone = crashSummaryText({ bare });
    // Two line breaks in total, and both stand before the path: one heading line, an empty line,
    // then the file. Missing details must not leave empty lines behind.
    EXPECT_EQ(std::count(lone.begin(), lone.end(), '\n'), 2);
    EXPECT_TRUE(lone.ends_with("\n\n/var/crash/x.crash"));
    auto threaded = bare;
    threaded.thread = "worker";
    EXPECT_NE(crashSummaryText({ threaded }).find("\n\nCrashed on worker\n"), std::string::npos);
    auto unnamed = bare;
    unnamed.frames = { { "libc.so.6", std::nullopt, true } };
    EXPECT_TRUE(crashSummaryText({ unnamed, bare, bare }).find("0\tlibc.so.6\t???") != std::string::npos);
    EXPECT_NE(crashSummaryText({ unnamed, bare, bare }).find("\nThe same crash 3 times, the first "), std::string::npos);
    // The first report's date: abbreviated, the time in hours and minutes, also in the C locale
    // (a session without a language set), whose short time form has seconds.
    QLocale::setDefault(QLocale::c());
    // The date is passed in microseconds, hence milliseconds times 1000. It is built from local
    // time, so 07:58 holds in any time zone, and the 30 seconds are cut, not rounded.
    EXPECT_EQ(crashDateText(QDateTime(QDate(2026, 12, 19), QTime(7, 58, 30)).toMSecsSinceEpoch() * 1000),
        "19 Dec 2026, 07:58");
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    QLocale::setDefault(QLocale::system());
    CrashReport record;
    // A record with the coredump: prefix has no report file to open, so its file path is empty.
    record.url = "coredump:s=abc";
    EXPECT_TRUE(isCoredumpRecord(record));
    EXPECT_EQ(crashReportFile(record), "");
}

TEST(FlowLayout, BreaksLinesAndSizes)
{
    // The two sixes are the gaps between items and between lines; the sums below depend on them.
    const FlowLayout::Options options { 6, 6, Qt::AlignLeft, 0, true };
    auto indices = [](const std::vector<FlowLayout::Line>& lines) {
        std::vector<std::vector<int>> out;
        for (const auto& line : lines)
            out.push_back(line.indices);
        return out;
    };
    const std::vector<QSize> chips = { { 50, 20 }, { 60, 24 }, { 40, 16 } };
    struct Case {
        const char* name;
        int width;
        std::vector<std::vector<int>> expected;
    };
    // The first two chips need 50 + 6 + 60 = 116, so 116 still fits and 115 doesn't. At 115 the
    // second line then holds 60 + 6 + 40 = 106.
    const Case cases[] = {
        { "first two fit", 120, { { 0, 1 }, { 2 } } },
        { "exact fit", 116, { { 0, 1 }, { 2 } } },
        { "one short", 115, { { 0 }, { 1, 2 } } },
        { "unbounded", 1 << 20, { { 0, 1, 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indices(FlowLayout::lines(chips, c.width, options)), c.expected);
    }
    // An item wider than the line isn't shrunk or dropped: it gets a line of its own and the size
    // grows to 200.
    auto wide = FlowLayout::lines({ { 200, 20 } }, 120, options);
    EXPECT_EQ(FlowLayout::size(wide, options), QSize(200, 20));
    EXPECT_EQ(FlowLayout::size(FlowLayout::lines({}, 120, options), options), QSize(0, 0));
    // A line is as high as its tallest item, 24 and then 16, and the gap is counted between lines,
    // not after the last one.
    EXPECT_EQ(FlowLayout::size(FlowLayout::lines(chips, 120, options), options), QSize(116, 24 + 6 + 16));
    // Hidden items take no place; a cap shortens wide ones.
    EXPECT_EQ(indices(FlowLayout::lines({ { 50, 20 }, { 0, 0 }, { 60, 20 } }, 116, options)), (std::vector<std::vector<int>> { { 0, 2 } }));
    FlowLayout::Options capped = options;
    // Capped at 50, two items need 50 + 6 + 50 = 106, exactly the width given; uncapped they would
    // take two lines.
    capped.maxItemWidth = 50;
    EXPECT_EQ(FlowLayout::lines({ { 200, 20 }, { 200, 20 } }, 106, capped).size(), 1u);
}

TEST(LogHistogramGeometry, BarsBandsAndIndices)
{
    LogHistogram one { at("2026-12-12 14:00:00Z"), 5, { { 10, 0, 0 } }, std::nullopt };
    auto g = LogHistogramView::geometry(one, std::nullopt, std::nullopt, 600, 50);
    ASSERT_EQ(g.bars.size(), 1u);
    // A lone bar doesn't fill its slot of 600: it is 12 wide and centred, so it begins at (600 -
    // 12) / 2 = 294.
    EXPECT_DOUBLE_EQ(g.bars[0].shape.left(), 294);
    EXPECT_DOUBLE_EQ(g.bars[0].shape.width(), 12);
    EXPECT_DOUBLE_EQ(g.bars[0].shape.height(), 50);

    LogHistogram many { 0, 5, std::vector<LogHistogram::Bar>(72, LogHistogram::Bar { 0, 0, 0 }), std::nullopt };
    // The tallest bar sets the scale, and heights follow the square root of the share so that
    // small counts stay visible: 2500 of 10000 gives half the height, 25.
    many.bars[0] = { 10000, 0, 0 };
    many.bars[1] = { 2500, 0, 0 };
    // The square root would give 0.5 pixels here, so the minimum height of 3 applies.
    many.bars[2] = { 1, 0, 0 };
    // One fault among 1000 would be too thin to see and is raised to 2.5.
    many.bars[3] = { 1000, 0, 1 };
    // When each entry is a fault, the fault part covers the whole bar and must not stick out above
    // it.
    many.bars[4] = { 4, 0, 4 };
    g = LogHistogramView::geometry(many, std::nullopt, std::nullopt, 600, 50);
    // The other 67 slots are empty and get no bar at all.
    ASSERT_EQ(g.bars.size(), 5u);
    // A slot is 600 / 72 = 8.333 wide; the bar takes 0.62 of it and the corner radius 0.4 of the
    // bar.
    EXPECT_NEAR(g.bars[0].shape.width(), 5.1667, 1e-3);
    EXPECT_NEAR(g.bars[0].radius, 2.0667, 1e-3);
    EXPECT_DOUBLE_EQ(g.bars[1].shape.height(), 25);
    EXPECT_DOUBLE_EQ(g.bars[2].shape.height(), 3);
    EXPECT_DOUBLE_EQ(g.bars[3].faultHeight, 2.5);
    EXPECT_DOUBLE_EQ(g.bars[4].faultHeight, g.bars[4].shape.height());

    // Four bars of 5 seconds cover 0 to 20 seconds, so at a width of 400 a second takes 20 pixels.
    LogHistogram empty { 0, 5, std::vector<LogHistogram::Bar>(4), std::nullopt };
    g = LogHistogramView::geometry(empty, std::nullopt, std::pair<LogTime, LogTime> { -fromSeconds(100), fromSeconds(1) }, 400, 50);
    EXPECT_TRUE(g.bars.empty());
    ASSERT_TRUE(g.band.has_value());
    // The selection starts 100 seconds too early; the band is cut just outside the left edge
    // instead of running 2000 pixels beyond it.
    EXPECT_DOUBLE_EQ(g.band->left(), -1);
    g = LogHistogramView::geometry(empty, std::nullopt, std::pair<LogTime, LogTime> { fromSeconds(100), fromSeconds(200) }, 400, 50);
    // A selection wholly after the 20 seconds leaves no band, not one of zero width.
    EXPECT_FALSE(g.band.has_value());
    g = LogHistogramView::geometry(empty, std::nullopt, std::pair<LogTime, LogTime> { fromSeconds(6), fromSeconds(6) }, 400, 50);
    ASSERT_TRUE(g.band.has_value());
    // Start and end are the same moment, yet the band keeps a width that can be seen.
    EXPECT_GE(g.band->width(), 5);

    LogHistogram filtered { 0, 5, { { 12, 0, 0 }, { 20, 0, 0 } }, std::nullopt };
    // One match count for two bars: the second bar has no entry and so no match part.
    g = LogHistogramView::geometry(filtered, std::vector<int64_t> { 5 }, std::nullopt, 200, 50);
    ASSERT_TRUE(g.bars[0].match.has_value());
    // Matches are measured against the tallest full bar, 20, and not against their own bar's 12:
    // 50 * sqrt(5 / 20) = 25.
    EXPECT_NEAR(g.bars[0].match->height(), 50 * std::sqrt(5.0 / 20), 1e-9);
    EXPECT_FALSE(g.bars[1].match.has_value());

    // Without bars there is no index, which also keeps the count of 0 out of the arithmetic.
    EXPECT_EQ(LogHistogramView::barIndex(10, 100, 0), std::nullopt);
    EXPECT_EQ(LogHistogramView::barIndex(99.9, 100, 10), 9);
    // The right edge is already outside: 99.9 falls in bar 9, while 100 would give an index of 10,
    // one past the last.
    EXPECT_EQ(LogHistogramView::barIndex(100, 100, 10), std::nullopt);
    EXPECT_EQ(LogHistogramView::barIndex(-20, 100, 10), std::nullopt);
}
