#include "SessionTestSupport.h"

#include "platform/CorePattern.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

bool phaseIs(const LogSession& s, LogPhase::Kind kind) { return s.phase().kind == kind; }

} // namespace

// Selecting a file stashes a finished system read, and selecting the system log again puts it back
// without running the tool. A new range makes the stash out of date, so it is dropped.
TEST(LogSessionLifecycle, AHistoryReadEndsDoneAndIsStashedWhileAFileIsShown)
{
    TempDir dir;
    const LogTime now = logNow();
    const auto tool = fakeTool(dir, { journalLine("first", 6, now - 60 * MicrosPerSecond), journalLine("second", 3, now - 30 * MicrosPerSecond),
                                        journalLine("not ours", 3, now, 999) });
    dir.write("app.log", "2023-11-15 10:00:00 INFO file line\n");
    auto session = makeSession(appTarget(), tool, dir);
    session->start();
    EXPECT_TRUE(session->started());
    ASSERT_TRUE(pumpUntil([&] { return phaseIs(*session, LogPhase::Kind::Done); }));
    EXPECT_EQ(session->entries().size(), 2u); // pid 999 is not the app's
    EXPECT_TRUE(session->loadedAt().has_value());
    EXPECT_FALSE(session->progress().has_value());
    EXPECT_FALSE(session->stoppedAt().has_value());
    EXPECT_EQ(runCount(dir), 1);

    // Hides one of the two entries. Choosing a file resets the filter, and coming back does not
    // bring it back: shownCount() is 2 below, where this filter would leave 1.
    session->setFilter({ { LogLevel::Error }, "", {}, {} });
    session->selectSource(LogSource::fromFile(dir.path() / "app.log"));
    EXPECT_TRUE(session->stash().has_value());
    EXPECT_EQ(session->filter(), LogFilter {});
    // Entries from the file are marked raw, so system entries left from before cannot satisfy this
    // wait.
    ASSERT_TRUE(pumpUntil([&] { return !session->entries().empty() && session->entries().front().raw; }));

    session->selectSource(LogSource::system());
    // There is no pumping here because selectSource restores the stash, phase included, before it
    // returns.
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Done));
    EXPECT_EQ(session->entries().size(), 2u);
    EXPECT_EQ(session->shownCount(), 2);
    EXPECT_EQ(runCount(dir), 1); // restored, not read again

    // Changing the range while a file is shown reads again and drops the stash.
    session->selectSource(LogSource::fromFile(dir.path() / "app.log"));
    session->selectRange(LogRange::Hour);
    session->selectSource(LogSource::system());
    EXPECT_FALSE(session->stash().has_value());
    ASSERT_TRUE(pumpUntil([&] { return runCount(dir) == 2 && phaseIs(*session, LogPhase::Kind::Done); }));
    session->selectSource(LogSource::system()); // the same source: nothing at all
    EXPECT_EQ(runCount(dir), 2);
}

// stop() ends a history read as Done, not Failed, and keeps its entries. stoppedAt() then holds
// the date of the last entry read, here 20 s before now, and so tells how far the read got.
TEST(LogSessionLifecycle, StoppingAHistoryReadKeepsWhatWasReadAndStaysMarkedThroughAStash)
{
    TempDir dir;
    const LogTime now = logNow();
    const LogTime last = now - 20 * MicrosPerSecond;
    // exec replaces the shell with sleep, so the process stays alive after printing its two lines
    // and the read remains Loading until stop().
    const auto tool = fakeTool(dir, { journalLine("a", 6, now - 40 * MicrosPerSecond), journalLine("b", 6, last) }, "exec sleep 60");
    dir.write("app.log", "line\n");
    auto session = makeSession(appTarget(), tool, dir);
    session->reload();
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == 2; }));
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Loading));
    EXPECT_TRUE(session->progress().has_value());
    session->stop();
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Done));
    EXPECT_EQ(session->stoppedAt(), last);
    EXPECT_EQ(session->entries().size(), 2u);

    // A stopped read that is stashed and restored still says where it stopped.
    session->selectSource(LogSource::fromFile(dir.path() / "app.log"));
    session->selectSource(LogSource::system());
    EXPECT_EQ(session->stoppedAt(), last);
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Done));

    // Moving the generation even when idle makes a batch still on its way stale, so ingest ignores
    // it.
    const auto generation = session->generation();
    session->stop(); // not loading: only the generation moves
    EXPECT_EQ(session->generation(), generation + 1);
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Done));
}

// The outcome of a failing tool depends on whether entries came first. With none, the phase is
// Failed and its message quotes standard error. With one, the read is Done and keeps it,
// streamProblem() carries the text and stoppedAt() the entry's date.
TEST(LogSessionLifecycle, ToolFailuresBecomeMessagesAndABrokenReadIsNotComplete)
{
    TempDir dir;
    auto failing = makeSession(appTarget(), fakeTool(dir, {}, "echo 'Failed to open files: No such file' >&2; exit 1"), dir);
    failing->reload();
    ASSERT_TRUE(pumpUntil([&] { return phaseIs(*failing, LogPhase::Kind::Failed); }));
    EXPECT_EQ(failing->phase().message, "The log tool said: Failed to open files: No such file");

    TempDir dir2;
    const LogTime now = logNow();
    auto broken = makeSession(appTarget(), fakeTool(dir2, { journalLine("partial", 3, now - MicrosPerSecond) }, "echo 'I/O error' >&2; exit 1"), dir2);
    broken->reload();
    ASSERT_TRUE(pumpUntil([&] { return !phaseIs(*broken, LogPhase::Kind::Loading); }));
    EXPECT_TRUE(phaseIs(*broken, LogPhase::Kind::Done));
    EXPECT_EQ(broken->entries().size(), 1u);
    EXPECT_EQ(broken->stoppedAt(), now - MicrosPerSecond);
    ASSERT_TRUE(broken->streamProblem().has_value());
    EXPECT_EQ(*broken->streamProblem(), "The read stopped early. The log tool said: I/O error");
    const auto json = nlohmann::json::parse(broken->exportJSON(broken->entries()));
    // The export ends where the read stopped, not where the range does, so it does not claim a
    // span that was never read.
    EXPECT_EQ(json["to"], logTimestampText(now - MicrosPerSecond));

    TempDir dir3;
    // A tool that cannot be started ends in the same phase as one that failed. The message gives
    // its file name without the folder.
    auto missing = makeSession(appTarget(), (dir3.path() / "no-such-tool").string(), dir3);
    missing->reload();
    ASSERT_TRUE(pumpUntil([&] { return phaseIs(*missing, LogPhase::Kind::Failed); }));
    EXPECT_EQ(missing->phase().message, "The log tool said: Couldn't start no-such-tool: No such file or directory.");
}

// The exit status cannot show that entries were left out, so the session must recognise the hint
// on standard error. It replaces the tool's wording with advice and keeps the entry that did come.
TEST(LogSessionLifecycle, AReadThatHidOtherUsersEntriesSaysSoThoughTheToolSucceeded)
{
    // journalctl run by a user outside the journal's groups leaves out the system's
    // and other users' entries, says so on standard error, and exits with success.
    const std::string hint = "echo 'Hint: You are currently not seeing messages from other users and the system.' >&2; "
                             "echo '      Users in groups adm, systemd-journal can see all messages.' >&2; exit 0";
    const LogTime now = logNow();
    for (bool live : { false, true }) {
        SCOPED_TRACE(live ? "live" : "history");
        TempDir dir;
        auto session = makeSession(appTarget(), fakeTool(dir, { journalLine("mine", 3, now - MicrosPerSecond) }, hint), dir);
        if (live)
            session->selectRange(LogRange::Live);
        else
            session->reload();
        // The phase and the problem need not change at the same moment, so the wait asks for both.
        ASSERT_TRUE(pumpUntil([&] { return !phaseIs(*session, LogPhase::Kind::Loading) && session->streamProblem(); }));
        EXPECT_EQ(session->entries().size(), 1u);
        EXPECT_EQ(*session->streamProblem(), "Reading the system log needs an administrator account. Sign in as an "
                                             "administrator, or add your account to the systemd-journal group.");
        session->stop();
    }
}

// A live read runs the tool twice: a seed that lists recent entries and ends, and a stream that
// follows new ones. Stopping it gives Done without a stoppedAt(), unlike a history read that was
// cut short.
TEST(LogSessionLifecycle, LiveReadJoinsSeedAndStreamAndStopKeepsEntries)
{
    TempDir dir;
    const LogTime now = logNow();
    // The same stand-in serves as seed (ends) and stream (keeps running): it tells them
    // apart by the follow option.
    const std::string script = "#!/bin/sh\necho run >> '" + (dir.path() / "runs.txt").string() + "'\n"
        + "case \"$*\" in *--follow*) printf '%s\\n' '" + journalLine("streamed", 3, now + 10 * MicrosPerSecond)
        + "'; exec sleep 60;; esac\nprintf '%s\\n' '" + journalLine("seeded", 6, now - 10 * MicrosPerSecond) + "'\n";
    // In the script "$*" joins the arguments into one string, so --follow is found at any
    // position. That branch ends in exec and never reaches the seed's printf.
    const auto tool = dir.write("journalctl", script);
    ::chmod(tool.c_str(), 0755);
    auto session = makeSession(appTarget(), tool.string(), dir);
    session->selectRange(LogRange::Live);
    ASSERT_TRUE(pumpUntil([&] { return phaseIs(*session, LogPhase::Kind::Live) && session->entries().size() == 2; }));
    EXPECT_EQ(session->entries()[0].message, "seeded");
    EXPECT_EQ(session->entries()[1].message, "streamed");
    // With no end to the range, the streamed entry is kept although it is stamped 10 s ahead of
    // now.
    EXPECT_FALSE(session->rangeEnd().has_value());
    session->tick();
    session->stop();
    EXPECT_TRUE(phaseIs(*session, LogPhase::Kind::Done));
    EXPECT_EQ(session->entries().size(), 2u);
    EXPECT_FALSE(session->stoppedAt().has_value());
    // A live read is never stashed.
    dir.write("app.log", "x\n");
    session->selectSource(LogSource::fromFile(dir.path() / "app.log"));
    EXPECT_FALSE(session->stash().has_value());
}

// readLevel adds a level to what is read and to what the filter shows, and starts a read. For the
// whole system it does nothing: the generation stays 0, so no read was begun.
TEST(LogSessionLifecycle, LevelsSourcesAndReadingAgain)
{
    TempDir dir;
    const auto tool = fakeTool(dir, {});
    auto system = makeSession(LogTarget::system(), tool, dir);
    EXPECT_EQ(system->range(), LogRange::Minutes5);
    EXPECT_EQ(system->loadedLevels(), (LogLevelSet { LogLevel::Error, LogLevel::Fault }));
    system->readLevel(LogLevel::Debug); // the whole machine is read at error and fault only
    EXPECT_EQ(system->loadedLevels().size(), 2u);
    EXPECT_EQ(system->generation(), 0u);

    auto app = makeSession(appTarget(), tool, dir);
    EXPECT_EQ(app->range(), LogRange::Minutes15);
    app->readLevel(LogLevel::Debug);
    EXPECT_TRUE(app->loadedLevels().contains(LogLevel::Debug));
    EXPECT_TRUE(app->filter().levels.contains(LogLevel::Debug));
    EXPECT_EQ(app->generation(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return phaseIs(*app, LogPhase::Kind::Done); }));

    // Reading again lists new log files whichever view shows, and while the crash
    // list shows it reads nothing else.
    app->selectSource(LogSource::crashes());
    const int runs = runCount(dir);
    dir.write("state/Demo.log", "2023-11-15 10:00:00 hello\n");
    app->readAgain();
    ASSERT_TRUE(pumpUntil([&] { return app->files().size() == 1; }));
    EXPECT_EQ(runCount(dir), runs);
    app->selectSource(LogSource::system()); // back from the crash list: nothing re-read
    EXPECT_EQ(runCount(dir), runs);
    dir.write("state/Demo/second.log", "2023-11-15 10:00:00 hello\n");
    app->readAgain();
    // The listing and the read finish independently, so both must be awaited before the runs are
    // counted.
    ASSERT_TRUE(pumpUntil([&] { return app->files().size() == 2 && phaseIs(*app, LogPhase::Kind::Done); }));
    EXPECT_EQ(runCount(dir), runs + 1);

    // Following off while the system log shows changes only the flag.
    app->setFollowing(false);
    EXPECT_FALSE(app->following());
    EXPECT_EQ(runCount(dir), runs + 1);
}

// Marker files force the order: "first" appears once the slow run has begun, "release" lets it go
// on, and "first-done" says it is about to end.
TEST(LogSessionLifecycle, AListingThatEndsAfterALaterOneIsDropped)
{
    // The listing made when the window opens waits on a slow journal; one made by
    // reading again meanwhile finds a new crash. The first one's older lists, coming
    // last, must not take the crash away again.
    TempDir dir;
    const auto crashes = dir.path() / "crash";
    fs::create_directories(crashes);
    // Only the first run waits. It creates "first" before polling, so later runs find that file
    // and exit at once.
    const std::string slow = "#!/bin/sh\nif [ ! -e '" + (dir.path() / "first").string() + "' ]; then\n  touch '"
        + (dir.path() / "first").string() + "'\n  while [ ! -e '" + (dir.path() / "release").string()
        + "' ]; do sleep 0.05; done\n  touch '" + (dir.path() / "first-done").string() + "'\nfi\nexit 0\n";
    const auto slowTool = dir.write("coredumps", slow);
    ::chmod(slowTool.c_str(), 0755);
    LogTarget target;
    target.kind = LogTarget::Kind::Tool;
    target.name = "demo-tool";
    // The environment is copied from a throwaway session, so only the crash sources differ from
    // the usual test set-up.
    LogSessionEnvironment env = makeSession(target, fakeTool(dir, {}), dir)->environment();
    env.crashSources = { {}, { crashes }, true, slowTool.string(), "/nonexistent", {} };
    auto session = LogSession::make(target, std::move(env));
    session->start();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(dir.path() / "first"); }));
    fs::copy_file(fs::path(TARNEL_FIXTURES) / "logs" / "crashes" / "demo.crash", crashes / "demo.crash");
    fs::last_write_time(crashes / "demo.crash", fs::file_time_type::clock::now());
    // This listing starts while the first is still held, so it is the later one although it ends
    // sooner.
    session->readAgain();
    ASSERT_TRUE(pumpUntil([&] { return session->crashes().size() == 1; }));
    dir.write("release", "");
    // The tool has all but ended here, but its result must still travel back to the session. The
    // wait below is therefore expected to run out its 3 seconds.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(dir.path() / "first-done"); }));
    // Nothing more is to come: give the first listing's late lists every chance to land.
    EXPECT_FALSE(pumpUntil([&] { return session->crashes().empty(); }, std::chrono::seconds(3)));
    session->stop();
}

// The note names the newest core file only if there is one. Both cases go the whole way from the
// pattern file to crashNote(), while the collector is checked on crashCollectionNote directly.
TEST(LogSessionLifecycle, ASystemThatKeepsNoCrashReportsSaysSoAndWhereTheCoreWent)
{
    // No crash collector: the kernel writes a plain "core" into the folder the server ran in.
    struct Case {
        const char* name;
        std::string pattern;
        bool coreFile;
        std::optional<std::string> note; // "{core}" stands for the core file's path
    };
    const std::string none = "This system doesn't collect crash reports: a program that crashes leaves at most a core file "
                             "(core_pattern \u201ccore\u201d).";
    const std::vector<Case> cases {
        { "a core file in the project", "core", true, none + " The newest one is {core}." },
        { "no core file", "core", false, none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto project = dir.path() / "api";
        fs::create_directories(project);
        if (c.coreFile)
            dir.write("api/core", "ELF");
        LogTarget target = appTarget();
        target.projectPath = project.string();
        LogSessionEnvironment env = makeSession(target, fakeTool(dir, {}), dir)->environment();
        // The pattern comes from this file, so the result does not depend on the machine's own
        // setting. The note quotes the bare word, without the line's newline.
        env.corePattern = dir.write("core_pattern", c.pattern + "\n");
        auto session = LogSession::make(target, std::move(env));
        session->start();
        ASSERT_TRUE(pumpUntil([&] { return session->crashNote().has_value(); }));
        // Each case has a new folder, so the path can only be filled in here. The 6 is the length
        // of "{core}".
        std::string expected = *c.note;
        if (const auto at = expected.find("{core}"); at != std::string::npos)
            expected.replace(at, 6, (project / "core").string());
        EXPECT_EQ(session->crashNote(), expected);
        session->stop();
    }
    // A crash collector keeps reports (they are listed as crashes): nothing to say.
    const CorePattern collector { "|/lib/systemd/systemd-coredump %P %u %g %s %t %c %h" };
    // A leading "|" makes the kernel pipe the core to a program instead of writing a file, so no
    // note is due.
    EXPECT_FALSE(crashCollectionNote(collector, "/tmp"));
}
