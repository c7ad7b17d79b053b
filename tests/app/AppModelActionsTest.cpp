#include "AppModelFixture.h"

#include "platform/ProcessSignal.h"
#include "projects/ServerRestart.h"
#include "projects/ServerStopCheck.h"
#include "support/LoopbackPort.h"
#include "support/Spawn.h"

#include <sys/prctl.h>

#include <set>

namespace tarnel::test {
namespace {

using ActionsTest = AppModelFixture;

// The pid and the start time are copied as a pair, because the model checks both before it
// signals. A test that wants a stale row changes the start time afterwards.
ProcessUsage processOf(const Child& child, const std::string& name, uint64_t memory = 0)
{
    ProcessUsage process;
    process.pid = child.pid;
    process.startTicks = child.startTicks;
    process.name = name;
    process.memory = memory;
    return process;
}

// The ports are moved into the process first, so the server mark has to be worked out from
// process.ports; the parameter is no longer usable by then.
ProjectProcess serverOf(const Child& child, const std::string& name, std::vector<int64_t> ports, uint64_t memory = 0)
{
    ProjectProcess process;
    process.pid = child.pid;
    process.startTicks = child.startTicks;
    process.name = name;
    process.ports = std::move(ports);
    process.memory = memory;
    // As the scan marks it: a listener is a server of its own.
    process.server = process.ports.empty() ? 0 : process.pid;
    return process;
}

// Projects start out as idle servers; a test that needs another kind clears the mark. The path is
// just a key here and need not exist on disk.
Project projectWith(const std::string& name, std::vector<ProjectProcess> processes)
{
    Project project;
    project.path = "/work/" + name;
    project.name = name;
    project.processes = std::move(processes);
    project.isIdleServer = true;
    return project;
}

// ---- Idle watches ----

TEST_F(ActionsTest, AQuietAppIsNoticedAfterAMinuteOfQuietFullPasses)
{
    // One step of the table: the sample's time and CPU share, and what the watch should look like
    // once it is taken in.
    struct Pass {
        double at;
        double cpu;
        bool quietSince; // the watch holds a date after the pass
        bool noticed;
    };
    // Shares of 0.02 and below count as quiet and 0.04 as busy, around the 3% limit. Had the busy
    // pass at 65 not cleared the date, the minute begun at 10 would end at 70. Instead it begins
    // at 70, so 129 is one second short and 130 fires.
    const Pass passes[] = {
        { 0, 0.05, false, false },  // busy
        { 10, 0.01, true, false },  // quiet from here
        { 40, 0.02, true, false },
        { 65, 0.04, false, false }, // busy again: the minute starts over
        { 70, 0.0, true, false },
        { 129, 0.0, true, false },
        { 130, 0.0, false, true },  // 60 s after 70
    };
    // Switched off to show that a notice the user asked for is posted all the same.
    prefs->setNotifyAlerts(false);
    model->watchForIdle("render");
    for (const Pass& pass : passes) {
        Snapshot s = sample(pass.at);
        s.apps = { appNamed("render", pass.cpu) };
        model->ingest(s, {});
        const auto& watches = model->idleWatches();
        if (pass.noticed) {
            // A notice uses up its watch, so the app is not reported again.
            EXPECT_FALSE(watches.contains("render"));
        } else {
            // Asserted rather than expected, because at() on the next line throws for a missing
            // key.
            ASSERT_TRUE(watches.contains("render")) << pass.at;
            EXPECT_EQ(watches.at("render").has_value(), pass.quietSince) << pass.at;
        }
    }
    ASSERT_EQ(model->insights().size(), 1u);
    const Insight& notice = model->insights().front();
    EXPECT_EQ(notice.kind, Insight::Kind::idle);
    EXPECT_EQ(notice.title, "render has gone quiet");
    EXPECT_EQ(notice.detail, "Its CPU use has stayed under 3% for a minute, so whatever it was doing is probably done.");
    ASSERT_EQ(poster->posted.size(), 1u); // posted whatever the alert setting says
}

TEST_F(ActionsTest, AWatchedAppThatQuitIsNamedByItsLastSeenName)
{
    prefs->setNotifyAlerts(false);
    model->watchForIdle("seen");
    // This watch is cancelled after its app has been seen, so the app's disappearance must produce
    // no notice.
    model->watchForIdle("never");
    Snapshot s = sample(0);
    s.apps = { appNamed("seen", 0.5) };
    s.apps[0].identity.name = "Seen App";
    s.apps.push_back(appNamed("never", 0.5));
    s.apps[1].identity.name = "Never";
    model->ingest(s, {});
    model->cancelIdleWatch("never");
    // Watched after the sample and not part of it, so the model has no name for it and falls back
    // to "The app".
    model->watchForIdle("other");

    model->ingest(sample(5), {}); // both gone: two notices, in the watch list's order, each put in front
    ASSERT_EQ(model->insights().size(), 2u);
    // The notice for "other" is made first and the one for "seen" is then put in front of it,
    // which is why the later one is at index 0.
    EXPECT_EQ(model->insights()[0].title, "Seen App has quit");
    EXPECT_EQ(model->insights()[0].detail, "It was running when you asked to be told.");
    EXPECT_EQ(model->insights()[1].title, "The app has quit");
    EXPECT_EQ(poster->posted.size(), 2u);
    EXPECT_TRUE(model->idleWatches().empty());
}

TEST_F(ActionsTest, SwitchingAWatchOffAndOnClearsItsQuietDate)
{
    model->watchForIdle("a");
    Snapshot s = sample(0);
    s.apps = { appNamed("a", 0) };
    model->ingest(s, {});
    ASSERT_TRUE(model->idleWatches().at("a"));
    model->cancelIdleWatch("a");
    model->watchForIdle("a");
    // The watch exists again but holds no date. A kept date would let quiet time from before the
    // switch count towards the new minute.
    EXPECT_FALSE(model->idleWatches().at("a"));
}

// ---- Quit and stop requests on processes the test starts ----

TEST_F(ActionsTest, NoPendingRequestDoesNothing)
{
    // With no request set, the call must not even ask for a new sample.
    model->performQuit(false);
    EXPECT_EQ(calls->sampleNow, 0);
    EXPECT_FALSE(model->toast());
}

TEST_F(ActionsTest, AProcessRequestSignalsOnlyTheProcessItsSampleSaw)
{
    Child child = Child::spawn();
    // A start time of 0 would mean the process could not be read, and the comparisons below would
    // prove nothing.
    ASSERT_GT(child.startTicks, 0u);
    Count requests(model->quitRequestChanged());

    // The pid named with another start time: a reused pid, never signalled.
    ProcessUsage reused = processOf(child, "worker");
    reused.startTicks += 1;
    model->setQuitRequest(QuitRequest::process(reused, "Tools"));
    EXPECT_EQ(model->quitRequest()->identity(), "pid:" + std::to_string(child.pid));
    model->performQuit(false);
    // The request is used up even when it fails, so the same confirmation cannot be carried out
    // twice.
    EXPECT_FALSE(model->quitRequest());
    EXPECT_EQ(model->errorTitle(), "Couldn't Quit");
    EXPECT_EQ(model->errorMessage(), "worker has already quit.");
    // The child gets 300 ms to end, so a signal sent by mistake would show.
    EXPECT_FALSE(child.ended(std::chrono::milliseconds(300)));
    EXPECT_EQ(calls->sampleNow, 1);

    // Cleared so that the check for no error after the next quit cannot be answered by the old
    // one.
    model->dismissError();
    model->setQuitRequest(QuitRequest::process(processOf(child, "worker"), "Tools"));
    model->performQuit(false);
    EXPECT_TRUE(child.ended());
    EXPECT_EQ(model->toast(), "worker quit.");
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(calls->sampleNow, 2);
    // Two requests were set and performQuit cleared both, which makes four changes.
    EXPECT_EQ(requests.n, 4);

    // The same request again, now that the process is gone.
    model->setQuitRequest(QuitRequest::process(processOf(Child {}, "worker"), "Tools"));
    // Forcing the quit changes nothing for a process that is gone: the message is the same as for
    // the polite one.
    model->performQuit(true);
    EXPECT_EQ(model->errorMessage(), "worker has already quit.");
}

TEST_F(ActionsTest, AnAppRequestQuitsItsProcessesAndNamesTheMemoryOfTheConfirmedRow)
{
    Child first = Child::spawn();
    Child second = Child::spawn();
    AppUsage app = appNamed("Builder", 0.5, 300ull << 20);
    app.identity.kind = AppIdentity::Kind::app;
    app.processes = { processOf(first, "builder"), processOf(second, "builder-helper") };
    model->setQuitRequest(QuitRequest::app(app));
    EXPECT_EQ(model->quitRequest()->identity(), "app:Builder");
    EXPECT_FALSE(model->quitRequest()->isStop());

    // The app grows to 900 MiB after the request was made. The toast must keep to the row the user
    // confirmed: 300 MiB is 314,572,800 bytes, shown as 315 MB.
    Snapshot later = sample(0);
    AppUsage grown = app;
    grown.memory = 900ull << 20;
    later.apps = { grown };
    model->ingest(later, {});

    model->performQuit(false);
    EXPECT_TRUE(first.ended());
    EXPECT_TRUE(second.ended());
    EXPECT_EQ(model->toast(), "Builder quit. 315 MB is free.");
}

// A polite quit asks the app's windows to close and signals nothing while one still shows
// (a save dialog); an app that closed them and lives on gets the signal after the wait. A
// forced quit asks no window.
TEST_F(ActionsTest, APoliteQuitAsksTheWindowsFirst)
{
    // The memory of 100 MiB is 104,857,600 bytes, which the toasts below show as 105 MB.
    auto appOf = [](const Child& child, const std::string& name) {
        AppUsage app = appNamed(name, 0.1, 100ull << 20);
        app.identity.kind = AppIdentity::Kind::app;
        app.processes = { processOf(child, name) };
        return app;
    };
    for (const bool windowStays : { true, false }) {
        SCOPED_TRACE(windowStays ? "a window stays" : "the windows went");
        Child editor = Child::spawn();
        const AppUsage app = appOf(editor, "Editor");
        // Both rounds share the fixture's record, so it is emptied before each one.
        closeAsked.clear();
        windowsShown = 1;
        model->setQuitRequest(QuitRequest::app(app));
        model->performQuit(false);
        ASSERT_EQ(closeAsked.size(), 1u);
        // The windows are asked for by pid, in a single request for the whole app.
        EXPECT_EQ(closeAsked[0], std::set<int32_t> { editor.pid });
        // Still running, because the signal has to wait until the windows have had their chance to
        // close.
        EXPECT_FALSE(editor.ended(std::chrono::milliseconds(300)));
        EXPECT_EQ(model->toast(), "Editor quit. 105 MB is free.");
        // Changed before the clock moves, since the model looks at the windows again when the wait
        // is over.
        windowsShown = windowStays ? 1 : 0;
        advance(10); // the wait after the windows were asked to close
        // The time is an upper limit on waiting. A process that should end gets up to 10 seconds,
        // while one that should survive is watched for 300 ms.
        EXPECT_EQ(editor.ended(std::chrono::milliseconds(windowStays ? 300 : 10'000)), !windowStays);
    }

    Child stuck = Child::spawn();
    closeAsked.clear();
    // A window is showing, so the forced quit is seen to pass it by rather than to find nothing to
    // ask.
    windowsShown = 1;
    model->setQuitRequest(QuitRequest::app(appOf(stuck, "Stuck")));
    model->performQuit(true);
    EXPECT_TRUE(closeAsked.empty());
    EXPECT_TRUE(stuck.ended());
}

TEST_F(ActionsTest, StopWordingFollowsTheRequest)
{
    // Ports nothing listens on: whether one is free is read from the machine's socket table.
    std::set<int64_t> free;
    // The set drops a port that is handed out twice, so the loop runs until there are four
    // different ones. They come out in ascending order, which gives "first" and "second" the order
    // the message uses.
    while (free.size() < 4)
        free.insert(test::freeLoopbackPort());
    auto at = free.begin();
    const int64_t first = *at++, second = *at++, web = *at++, dev = *at;
    Child server = Child::spawn();
    Child api = Child::spawn();
    Project shop = projectWith("shop", { serverOf(server, "node", { web }) });

    model->setQuitRequest(QuitRequest::project(shop));
    EXPECT_TRUE(model->quitRequest()->isStop());
    model->performQuit(false);
    EXPECT_EQ(model->toast(), "Stopping shop\u2026");
    EXPECT_TRUE(server.ended());
    // Said once the server has really gone and its port is closed.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "shop stopped. Port " + std::to_string(web) + " is free."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");
    // Stopping a whole project asks for two samples by the time its final toast appears. The
    // single process below adds one more.
    EXPECT_EQ(calls->sampleNow, 2);

    Project backend = projectWith("backend", { serverOf(api, "api", { first, second }) });
    model->setQuitRequest(QuitRequest::projectProcess(backend.processes[0], backend));
    EXPECT_EQ(model->quitRequest()->identity(), "pp:" + std::to_string(api.pid));
    model->performQuit(false);
    EXPECT_TRUE(api.ended());
    // A single process is reported as soon as performQuit returns, with its two ports joined by
    // "and".
    EXPECT_EQ(model->toast(),
        "api stopped. Port " + std::to_string(first) + " and " + std::to_string(second) + " is free.");
    EXPECT_EQ(calls->sampleNow, 3);

    Child again = Child::spawn();
    Project direct = projectWith("direct", { serverOf(again, "vite", { dev }) });
    Snapshot s = sample(0);
    s.projects = { direct };
    // Taken in first, because stopProject finds the project by its path among those the model
    // knows.
    model->ingest(s, {});
    model->stopProject(std::string("/work/elsewhere"));
    // An unknown path does nothing, so the count stays where it was.
    EXPECT_EQ(calls->sampleNow, 3);
    model->stopProject(std::string("/work/direct"));
    EXPECT_TRUE(again.ended());
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "direct stopped. Port " + std::to_string(dev) + " is free."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");
    // The direct stop adds two samples, like the confirmed project stop above.
    EXPECT_EQ(calls->sampleNow, 5);
}

TEST_F(ActionsTest, IdleServersCountOnlyWhatIsConfirmedGoneAndReportFailures)
{
    Child a = Child::spawn();
    Child b = Child::spawn();
    Child c = Child::spawn();
    Child shell = Child::spawn();
    const int64_t port = test::freeLoopbackPort();
    std::vector<Project> idle = {
        projectWith("a", { serverOf(a, "node", { port }) }),
        projectWith("b", { serverOf(b, "node", { port + 1 }), serverOf(shell, "zsh", {}) }),
        projectWith("c", { serverOf(c, "node", { port + 2 }) }),
    };
    model->setQuitRequest(QuitRequest::idleServers(idle));
    EXPECT_EQ(model->quitRequest()->identity(), "idle");
    model->performQuit(false);
    EXPECT_EQ(model->toast(), "Stopping 3 idle dev servers\u2026");
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());
    EXPECT_TRUE(c.ended());
    EXPECT_FALSE(shell.ended(std::chrono::milliseconds(300))); // no port: left alone
    // Four processes were listed, but the count is of the three projects whose servers ended.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "3 idle dev servers stopped."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");

    // One of two is a pid reused since the scan: only the other counts.
    Child d = Child::spawn();
    Child e = Child::spawn();
    ProjectProcess reused = serverOf(e, "node", { port + 4 });
    // The child is real and running, so only the start time can keep it from being signalled.
    reused.startTicks += 1;
    model->setQuitRequest(QuitRequest::idleServers({ projectWith("d", { serverOf(d, "node", { port + 3 }) }),
        projectWith("e", { reused }) }));
    model->performQuit(false);
    EXPECT_TRUE(d.ended());
    EXPECT_FALSE(e.ended(std::chrono::milliseconds(300)));
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "1 idle dev server stopped."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");
}

// A server that ignores SIGTERM outlives its grace period only when nothing
// escalates: with the settings' stop it is killed and counted, and the count
// never runs ahead of what really ended.
TEST_F(ActionsTest, IdleServersThatOutliveTheStopAreReportedNotCounted)
{
    // Kept short so that the forced stop at the end of the test follows soon after the polite one.
    prefs->setStopGraceSeconds(1);
    // exec puts sleep in the shell's place, so the pid that gets the signal is the sleeping
    // program itself.
    const pid_t polite = spawnQuiet({ "/bin/sh", "-c", "exec sleep 300" });
    const auto ready = dir / "trap-set";
    // The file is made after the trap is set, so its presence shows that SIGTERM is already
    // ignored. The sleeps started in the loop inherit that.
    const pid_t stubborn = spawnQuiet(
        { "/bin/sh", "-c", "trap '' TERM; : > '" + ready.string() + "'; while :; do sleep 1; done" });
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    // Waits at most 3000 times 10 ms, about 30 seconds. A SIGTERM sent before the trap is in place
    // would end the shell and spoil the test.
    for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready));
    Child first;
    Child second;
    first.pid = polite;
    second.pid = stubborn;
    // Filled in by hand because these processes were not started through Child. Both the signal
    // and the later checks need the start time.
    first.startTicks = ProcFs().stat(polite)->startTicks;
    second.startTicks = ProcFs().stat(stubborn)->startTicks;
    std::vector<Project> idle = { projectWith("polite", { serverOf(first, "sh", { test::freeLoopbackPort() }) }),
        projectWith("stubborn", { serverOf(second, "sh", { test::freeLoopbackPort() }) }) };

    // SIGTERM alone, as a stop that cannot escalate would send it.
    bool done = false;
    ServerControl::CleanupReport report;
    // The last argument replaces the settings' way of stopping. It ignores the force flag and the
    // grace period and returns no error, so the report has to find out by itself that one server
    // is still there.
    model->stopServers(idle,
        [&](const std::vector<Project>&, const ServerControl::CleanupReport& result) {
            report = result;
            done = true;
        },
        [](const std::vector<ServerControl::ProcessRef>& refs, const std::string&, bool, double)
            -> std::optional<std::string> {
            for (const auto& ref : refs)
                signalProcess(ref.pid, ref.startTicks, SIGTERM);
            return std::nullopt;
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_EQ(report.stopped, 1);
    // The index is the project's place in the list that was passed in: "polite" is 0 and
    // "stubborn" is 1.
    EXPECT_EQ(report.stoppedIndexes, std::vector<std::size_t> { 0 });
    EXPECT_EQ(report.failures,
        std::vector<std::string> { "stubborn is still running: sh (pid " + std::to_string(stubborn) + ")." });
    EXPECT_TRUE(first.ended());
    EXPECT_TRUE(second.running());

    // The settings' stop escalates after the grace period: now it is gone, and said so.
    model->setQuitRequest(QuitRequest::idleServers({ idle[1] }));
    model->performQuit(false);
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "1 idle dev server stopped."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(second.ended());
}

TEST_F(ActionsTest, ARestartWhoseCommandCannotBeReadStopsNothing)
{
    Child server = Child::spawn();
    ProjectProcess process = serverOf(server, "node", { 3000 });
    // With the wrong start time the running process is not the one that was scanned, so its
    // command line must not be taken for the server's.
    process.startTicks += 1; // not the process the scan saw
    Project project = projectWith("shop", { process });
    model->restartProject(project);
    EXPECT_EQ(model->errorTitle(), "Couldn't Restart");
    EXPECT_EQ(model->errorMessage(),
        "Tarnel couldn't read how node was started, so it can't start it again. Stop it here and start it from its "
        "Terminal tab.");
    EXPECT_FALSE(model->toast());
    // No sample is asked for because nothing changed: the restart gives up before it stops the
    // server.
    EXPECT_EQ(calls->sampleNow, 0);
    EXPECT_FALSE(server.ended(std::chrono::milliseconds(300)));
    model->dismissError();
    // Dismissing the error also brings back the default title, so the next failed quit is not
    // headed "Couldn't Restart".
    EXPECT_EQ(model->errorTitle(), "Couldn't Quit");
}

// ---- Port colours and cleanup candidates ----

TEST_F(ActionsTest, PortColoursStayWhileInUseAndAreFreedForNewPorts)
{
    // Publishes one project per port, replacing the earlier set. Ports left out of a call are no
    // longer listening afterwards.
    auto publishPorts = [&](std::vector<int64_t> ports) {
        Snapshot s = sample(0);
        for (int64_t port : ports) {
            Project project;
            project.path = "/p" + std::to_string(port);
            project.processes = { listening(int32_t(port), { port }) };
            s.projects.push_back(project);
        }
        model->ingest(s, {});
    };
    publishPorts({ 3000, 3001, 3002 });
    // Colours are given out when they are first asked for, so the order of these three calls
    // decides the numbers.
    EXPECT_EQ(model->portColorIndex(3000), 0);
    EXPECT_EQ(model->portColorIndex(3001), 1);
    EXPECT_EQ(model->portColorIndex(3002), 2);
    publishPorts({ 3000, 3002, 4000 });
    EXPECT_EQ(model->portColorIndex(3001), 1); // known: nothing pruned
    EXPECT_EQ(model->portColorIndex(4000), 1); // prunes 3001 and takes its colour
    // 3000, 4000 and 3002 hold colours 0, 1 and 2, so the next free one is 3.
    EXPECT_EQ(model->portColorIndex(9999), 3); // not listening yet: still gets one
    EXPECT_EQ(model->portColorIndex(9998), 3); // ...but the next new port prunes it

    // The eight listening ports take eight colours between them. A ninth port then has to share
    // one, and the expected 5 is also what is left of 5173 after dividing by 8 (8 times 646 is
    // 5168).
    publishPorts({ 1, 2, 3, 4, 5, 6, 7, 8 });
    for (int64_t port = 1; port <= 8; ++port)
        model->portColorIndex(port);
    EXPECT_EQ(model->portColorIndex(5173), 5);
}

TEST_F(ActionsTest, CleanupCandidatesLeaveOutProtectedShellOnlyAndKeptOrphans)
{
    Project idle = projectWith("idle", { listening(10, { 3000 }) });
    Project guarded = idle;
    guarded.path = "/work/guarded";
    guarded.isProtected = true;
    Project shells = projectWith("shells", { listening(11, {}) });
    shells.processes[0].isShell = true;
    Project orphan = projectWith("orphan", { listening(12, { 3001 }) });
    // With the idle mark cleared, the orphan can get into the list only for being an orphan.
    orphan.isIdleServer = false;
    orphan.orphan = OrphanReason {};
    // Copied before the cleanup mark is set on the original, so the two orphans differ in that
    // mark and in their path.
    Project keptOrphan = orphan;
    keptOrphan.path = "/work/kept";
    orphan.orphanCleanup = true;
    Snapshot s = sample(0);
    s.projects = { idle, guarded, shells, orphan, keptOrphan };
    model->ingest(s, {});
    std::vector<std::string> paths;
    for (const Project& project : model->cleanupCandidates())
        paths.push_back(project.path);
    // The candidates keep the order they have in the snapshot.
    EXPECT_EQ(paths, (std::vector<std::string> { "/work/idle", "/work/orphan" }));
}

// ---- Automatic cleanup ----

TEST_F(ActionsTest, CleanupWaitsTwentySecondsOfFullPassesAndPausesThreeMinutes)
{
    // Set before the first sample, because waiting times are collected only in the automatic mode.
    prefs->setServerCleanup(CleanupMode::automatic);
    // A process unknown to the system (start time 0) is never signalled, so
    // this table follows the timing alone.
    const Project idle = projectWith("idle", { listening(999'999, { 3000 }) });
    struct Pass {
        double at;
        bool fresh;
        bool candidate;
        bool stopped; // a stop was recorded in this pass
    };
    // The plain pass at 15 restarts the wait, so it counts from 20: 39 is 19 seconds in and 40 is
    // the full 20. After the stop at 40 the project is back from 141, long enough by 200 to be due
    // again, so the pause alone holds it back until more than 180 seconds have gone by, at 221.
    const Pass passes[] = {
        { 0, true, true, false },
        { 10, true, true, false },
        { 15, false, true, false }, // a plain pass: the wait starts over
        { 20, true, true, false },
        { 39, true, true, false },
        { 40, true, true, true },
        { 140, true, false, false }, // gone for a pass
        { 141, true, true, false },
        { 200, true, true, false },   // 160 s after the stop
        { 220, true, true, false },   // exactly 180 s: still paused
        { 221, true, true, true },
    };
    Date lastStop {};
    for (const Pass& pass : passes) {
        Snapshot s = sample(pass.at, pass.fresh);
        if (pass.candidate)
            s.projects = { idle };
        model->ingest(s, {});
        const auto& stops = model->cleanupStopped();
        // An entry stays in the map after its stop, so a new stop is told by its changed date and
        // not by its presence.
        const bool stopped = stops.contains(idle.path) && stops.at(idle.path) != lastStop;
        EXPECT_EQ(stopped, pass.stopped) << pass.at;
        if (stopped)
            lastStop = stops.at(idle.path);
    }

    prefs->setServerCleanup(CleanupMode::ask);
    Snapshot s = sample(500);
    s.projects = { idle };
    model->ingest(s, {});
    // Leaving the automatic mode forgets the waiting times, so switching back starts a full wait.
    EXPECT_TRUE(model->cleanupFirstSeen().empty());
}

TEST_F(ActionsTest, CleanupNeverTouchesLeakingProtectedOrShellOnlyProjects)
{
    prefs->setServerCleanup(CleanupMode::automatic);
    Project leaking = projectWith("leaking", { listening(999'990, { 3000 }) });
    leaking.leak = ServerLeak {};
    Project guarded = projectWith("guarded", { listening(999'991, { 3001 }) });
    guarded.isProtected = true;
    Project shells = projectWith("shells", { listening(999'992, {}) });
    shells.processes[0].isShell = true;
    // The passes are 30 seconds apart, longer than the 20-second wait, so it is the exclusions and
    // not the timing that keep these projects running.
    for (double t : { 0.0, 30.0 }) {
        Snapshot s = sample(t);
        s.projects = { leaking, guarded, shells };
        model->ingest(s, {});
    }
    EXPECT_TRUE(model->cleanupStopped().empty());
}

TEST_F(ActionsTest, CleanupStopsDueServersNamesThemAndSkipsAReusedPid)
{
    prefs->setServerCleanup(CleanupMode::automatic);
    Child web = Child::spawn();
    Child api = Child::spawn();
    Child other = Child::spawn();
    const int64_t port = test::freeLoopbackPort();
    Project first = projectWith("web", { serverOf(web, "node", { port }, 100ull << 20) });
    Project second = projectWith("api", { serverOf(api, "node", { port + 1 }, 200ull << 20) });
    // Its 500 MiB are larger than the other two together, so counting it by mistake would show
    // clearly in the freed amount.
    ProjectProcess reused = serverOf(other, "node", { port + 2 }, 500ull << 20);
    reused.startTicks += 1;
    Project third = projectWith("stale", { reused });
    // The second pass comes 25 seconds after the first, which makes all three projects due in the
    // same pass.
    for (double t : { 0.0, 25.0 }) {
        Snapshot s = sample(t);
        s.projects = { first, second, third };
        model->ingest(s, {});
    }
    EXPECT_TRUE(web.ended());
    EXPECT_TRUE(api.ended());
    EXPECT_FALSE(other.ended(std::chrono::milliseconds(300)));
    // Named once they are confirmed gone.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return model->toast() == "Stopped web and api to free 315 MB."; }, std::chrono::seconds(30)))
        << model->toast().value_or("");
    // One notification covers both servers. Their 100 and 200 MiB add up to 314,572,800 bytes,
    // shown as 315 MB.
    ASSERT_EQ(poster->posted.size(), 1u);
    EXPECT_EQ(poster->posted[0].title, "Cleaned up 2 dev servers");
    EXPECT_EQ(poster->posted[0].body, "Stopped web and api to free 315 MB.");
    EXPECT_EQ(calls->sampleNow, 1);
}

} // namespace
} // namespace tarnel::test

namespace tarnel::test {
namespace {

// Ends the processes below this test whose working folder is `folder` (the
// relaunched server, which this test adopted as its orphan: see the test).
int endProcessesIn(const std::filesystem::path& folder)
{
    int ended = 0;
    for (pid_t pid : ServerControl::descendants({ ::getpid() }, ServerControl::processTable())) {
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
        if (!error && cwd == folder && ::kill(pid, SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

TEST_F(ActionsTest, ARestartRelaunchesTheServerAndNamesItsLog)
{
    // Made canonical because the link in /proc holds the resolved path, and endProcessesIn
    // compares the two exactly.
    const auto folder = std::filesystem::canonical(dir.path()) / "shop";
    std::filesystem::create_directories(folder);
    const std::string home = (std::filesystem::canonical(dir.path()) / "home").string();
    std::filesystem::create_directories(home);
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // Copied now, since the text getenv points to may not survive the setenv below. The pointer
    // itself is later tested for null alone, to tell an unset variable from an empty one.
    const std::string keptState = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    // The relaunched server leaves for a session of its own: adopted here, it
    // stays below this test, which ends only what is below it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    Child server;
    server.pid = ::fork();
    // The child enters the project's folder and becomes the server. If either step fails it leaves
    // through _exit, so that it does not run the rest of the test or its cleanup.
    if (server.pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        const std::string homeVariable = "HOME=" + home;
        // The server gets just these two variables. The list must end with a null pointer, and the
        // string behind HOME has to live until the exec.
        char* const environment[] = { const_cast<char*>(homeVariable.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
            nullptr };
        ::execle("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr), environment);
        ::_exit(127);
    }
    // Wait until the child runs the server, not the copy of this test.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            auto stat = ProcFs().stat(server.pid);
            return stat && stat->comm == "sleep";
        },
        std::chrono::seconds(10)));
    server.startTicks = ProcFs().stat(server.pid)->startTicks;
    ProjectProcess process = serverOf(server, "sleep", {});
    // serverOf leaves a process without ports unmarked, so the mark is set by hand to make this
    // one the project's server.
    process.server = process.pid;
    Project project = projectWith("shop", { process });
    // The real folder replaces the made-up path, as the server has to be started there again and
    // its log is named after it.
    project.path = folder.string();

    model->restartProject(project);
    EXPECT_EQ(model->toast(), "Restarting shop\u2026");
    EXPECT_TRUE(server.ended());
    // The sample is asked for when the restart is through, so it serves as the sign that the toast
    // or the error is final.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls->sampleNow == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->starts_with("shop restarted. Its output is in ")) << *model->toast();
    // Named after the project's folder, not its shown name.
    EXPECT_TRUE(model->toast()->ends_with("/tarnel/logs/" + ServerControl::logName(folder.string()) + "-1.log.")) << *model->toast();
    // At least one, because the relaunch may leave more than the server itself running in the
    // folder.
    EXPECT_GE(endProcessesIn(folder), 1);

    if (oldState)
        ::setenv("XDG_STATE_HOME", keptState.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

} // namespace
} // namespace tarnel::test

namespace tarnel::test {
namespace {

bool hasLine(const std::vector<HealthStatus>& lines, std::string_view key)
{
    return std::any_of(lines.begin(), lines.end(), [&](const HealthStatus& line) { return line.key == key; });
}

TEST_F(ActionsTest, AConfirmedStopDropsTheIdleServersLineAtOnceADirectStopDoesNot)
{
    for (const bool confirmed : { true, false }) {
        // A new model for each round, so that nothing remembered from the confirmed stop can hide
        // the line in the direct one.
        model = makeModel();
        Child server = Child::spawn();
        const Project idle = projectWith("shop", { serverOf(server, "node", { 3000 }, 100ull << 20) });
        for (double t : { 0.0, 15.0, 30.0 }) {
            Snapshot s = sample(t);
            s.projects = { idle };
            model->ingest(s, {});
        }
        *clock = sample(30).date;
        // The line has to be there first, or its absence after the stop would mean nothing.
        ASSERT_TRUE(hasLine(model->healthIssues(), HealthStatus::ServersIdleKey));
        if (confirmed) {
            model->setQuitRequest(QuitRequest::project(idle));
            model->performQuit(false);
        } else {
            model->stopProject(idle);
        }
        EXPECT_TRUE(server.ended());
        // No sample is taken in after the stop, so the line goes in the confirmed round because
        // the model drops it by itself. After a direct stop it is still there.
        EXPECT_EQ(hasLine(model->healthIssues(), HealthStatus::ServersIdleKey), !confirmed) << confirmed;
    }
}

} // namespace
} // namespace tarnel::test
