/*
 * Checks how a log target and a set of levels become a journalctl query, and which entries pass
 * afterwards. The first test compares the match arguments for each kind of target, the last one
 * the options for range, levels and source. Between them stands accepts, which decides on entries
 * already read, because some rules cannot be put as a match. A change to the matches therefore has
 * to stay in step with accepts.
 */
#include "LogTestSupport.h"
#include "logs/LogPredicate.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnel;
using namespace tarnel::test;

namespace {

const LogLevelSet Problems { LogLevel::Error, LogLevel::Fault };
// Everything but Debug. As priorities this is 0 to 6, while Problems above is 0 to 3.
const LogLevelSet Ordinary { LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault };

// The matches after the options, as journalctl reads them.
std::vector<std::string> matchesOf(const std::vector<std::string>& args)
{
    // The + between groups has no leading dashes, so it stays in the result and its position is
    // compared too.
    std::vector<std::string> out;
    std::copy_if(args.begin(), args.end(), std::back_inserter(out), [](const std::string& a) { return !a.starts_with("--"); });
    return out;
}

bool has(const std::vector<std::string>& args, const std::string& arg)
{
    return std::find(args.begin(), args.end(), arg) != args.end();
}

LogEntry fromProcess(int32_t pid, std::string path, LogLevel level = LogLevel::Error)
{
    // The process name is copied out of path here, before the next line moves path away.
    LogEntry e = entry(level, "m", std::nullopt, std::string(lastPathComponent(path)), pid);
    e.processPath = std::move(path);
    return e;
}

} // namespace

TEST(LogPredicate, MatchesPerTargetKind)
{
    LogTarget app;
    app.kind = LogTarget::Kind::App;
    app.name = "Editor";
    app.bundlePath = "/usr/share/applications/org.example.Editor.desktop";
    app.pids = { 5, 9 };
    app.outsidePIDs = { 5, 9 };
    // journalctl takes either value when a field is given twice, so no + is needed. Each pid
    // appears once although both lists hold it.
    EXPECT_EQ(matchesOf(LogPredicate(app, Ordinary).showQuery(0, 0, {}).arguments()),
        (std::vector<std::string> { "_PID=5", "_PID=9" }));

    LogTarget tool;
    tool.kind = LogTarget::Kind::Tool;
    tool.name = "cargo";
    tool.executablePath = "/usr/bin/cargo";
    tool.pids = { 3 };
    // Matches on different fields must all hold unless a + parts them; without it only pid 3
    // running this very executable would match.
    EXPECT_EQ(matchesOf(LogPredicate(tool, Ordinary).showQuery(0, 0, {}).arguments()),
        (std::vector<std::string> { "_EXE=/usr/bin/cargo", "+", "_PID=3" }));

    // A tool known only by its name: the program's name or the name it logs under.
    LogTarget named;
    named.kind = LogTarget::Kind::Tool;
    named.name = "a-very-long-tool-name";
    LogPredicate byName(named, Ordinary);
    // The kernel cuts a program's name to 15 characters, so _COMM has to be compared with the cut
    // name, while the identifier keeps its full length.
    EXPECT_EQ(matchesOf(byName.showQuery(0, 0, {}).arguments()),
        (std::vector<std::string> { "_COMM=a-very-long-too", "+", "SYSLOG_IDENTIFIER=a-very-long-tool-name" }));
    LogEntry logged = fromProcess(5, "/usr/bin/logger");
    logged.category = "a-very-long-tool-name";
    EXPECT_TRUE(byName.accepts(logged));
    EXPECT_FALSE(byName.accepts(fromProcess(5, "/usr/bin/logger")));

    LogTarget unit = LogTarget::forUnit("demo.service");
    EXPECT_EQ(matchesOf(LogPredicate(unit, Ordinary).showQuery(0, 0, {}).arguments()),
        (std::vector<std::string> { "_SYSTEMD_UNIT=demo.service", "+", "_SYSTEMD_USER_UNIT=demo.service" }));

    LogTarget empty;
    empty.kind = LogTarget::Kind::App;
    empty.name = "gone";
    LogPredicate nothing(empty, Ordinary);
    // A query without matches would read the whole journal. The impossible pid makes a target with
    // nothing to look for find nothing.
    EXPECT_EQ(matchesOf(nothing.showQuery(0, 0, {}).arguments()), (std::vector<std::string> { "_PID=-1" }));
    EXPECT_FALSE(nothing.accepts(fromProcess(1, "/usr/bin/x")));

    LogTarget project;
    project.kind = LogTarget::Kind::Project;
    project.pids = { 7, 8 };
    EXPECT_EQ(matchesOf(LogPredicate(project, Ordinary).showQuery(0, 0, {}).arguments()),
        (std::vector<std::string> { "_PID=7", "_PID=8" }));

    // Here the empty list is meant: the system target reads every process.
    EXPECT_TRUE(matchesOf(LogPredicate(LogTarget::system(), Problems).showQuery(0, 0, {}).arguments()).empty());
}

TEST(LogPredicate, WhatTheJournalCannotMatchIsFilteredAfterReading)
{
    // An app installed in a folder: its executables inside, or its other processes.
    LogTarget app;
    app.kind = LogTarget::Kind::App;
    // Quotes, spaces and the word OR are plain characters of the path and must not act as syntax.
    app.bundlePath = "/opt/My \"Editor\" OR x";
    app.outsidePIDs = { 812, 950 };
    LogPredicate predicate(app, Ordinary);
    EXPECT_TRUE(predicate.matchGroups().empty()); // read the range, keep what belongs
    EXPECT_TRUE(predicate.accepts(fromProcess(1, "/opt/My \"Editor\" OR x/bin/editor")));
    EXPECT_TRUE(predicate.accepts(fromProcess(950, "/usr/bin/python3")));
    // The folder's own path is not inside the folder; something has to follow it.
    EXPECT_FALSE(predicate.accepts(fromProcess(2, "/opt/My \"Editor\" OR x")));
    EXPECT_FALSE(predicate.accepts(fromProcess(3, "/usr/bin/other")));

    // A process target: its pid, and the program's name guards against a reused pid.
    LogTarget process = LogTarget::forProcess(processUsage(42, "node", "/usr/bin/node"), nullptr);
    LogPredicate byPid(process, Ordinary);
    EXPECT_TRUE(byPid.accepts(fromProcess(42, "/usr/bin/node")));
    // An empty path does not count as another program, so the pid alone decides.
    EXPECT_TRUE(byPid.accepts(fromProcess(42, "")));
    EXPECT_FALSE(byPid.accepts(fromProcess(42, "/usr/bin/bash")));

    // Levels are checked exactly, whatever range the priority option covered.
    LogPredicate levels(LogTarget::system(), { LogLevel::Debug, LogLevel::Fault });
    EXPECT_TRUE(levels.accepts(fromProcess(1, "/x", LogLevel::Fault)));
    // Error ranks between Debug and Fault, so one priority range that spans both also lets it
    // through, and accepts has to drop it.
    EXPECT_FALSE(levels.accepts(fromProcess(1, "/x", LogLevel::Error)));
}

TEST(LogPredicate, RangeLevelsAndSourceBecomeOptions)
{
    const LogTarget system = LogTarget::system();
    // 12:00:00.4 to 12:05:00.2 covers the whole seconds 12:00:00 to 12:05:01.
    auto args = LogPredicate(system, Problems)
                    .showQuery(at(1700000000, 400000), at(1700000300, 200000), JournalSource::inNamespace("ci"))
                    .arguments();
    EXPECT_TRUE(has(args, "--since=@1700000000"));
    // The end is rounded up, from 300.2 to 301, since rounding down would lose the last fraction
    // of a second.
    EXPECT_TRUE(has(args, "--until=@1700000301"));
    EXPECT_TRUE(has(args, "--priority=0..3"));
    EXPECT_TRUE(has(args, "--namespace=ci"));
    EXPECT_TRUE(has(args, "--output=json"));
    EXPECT_FALSE(has(args, "--follow"));

    args = LogPredicate(system, Ordinary).showQuery(0, 0, JournalSource::fromFiles({ "/tmp/a.journal" })).arguments();
    EXPECT_TRUE(has(args, "--priority=0..6"));
    EXPECT_TRUE(has(args, "--file=/tmp/a.journal"));
    LogLevelSet withDebug = Ordinary;
    withDebug.insert(LogLevel::Debug);
    args = LogPredicate(system, withDebug).streamQuery(at(1700000000, 900000), {}).arguments();
    EXPECT_TRUE(has(args, "--priority=0..7"));
    EXPECT_TRUE(has(args, "--follow"));
    // The start is rounded down from .9, so the stream may begin with entries slightly older than
    // asked for.
    EXPECT_TRUE(has(args, "--since=@1700000000"));
    // A followed stream has no end, so no --until may be given.
    EXPECT_FALSE(std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--until"); }));
}
