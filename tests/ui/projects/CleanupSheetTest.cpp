/*
 * Drives the cleanup sheet over a live app model and checks which servers it ticks, what it says
 * about them and what the model reports after a stop. A test publishes hand-built projects, opens
 * a sheet on the same model, then clicks rows or the stop button. The stopper passed to the sheet
 * decides how real the run is: a recorder, a function that signals child processes, or none, which
 * leaves the sheet its default. Outcomes arrive later through the model's toast and error message,
 * so the tests with real processes poll for them.
 */
#include "app/AppModelFixture.h"
#include "ui/projects/CleanupSheet.h"

#include "platform/ProcessSignal.h"
#include "projects/ServerControl.h"
#include "support/LoopbackPort.h"
#include "support/Spawn.h"
#include "ui/main/MainTestSupport.h"
#include "ui/projects/ProjectSamples.h"

#include <QCheckBox>
#include <QPushButton>

#include <csignal>
#include <filesystem>

namespace tarnel::test {
namespace {

// Decimal megabytes, so that 100 * MB comes out as the "100 MB" the summary is expected to print.
constexpr uint64_t MB = 1'000'000;

class CleanupSheetFixture : public AppModelFixture {
protected:
    // Stands for one new sample: the projects of a ready-made snapshot are replaced and the whole
    // goes to the model. A sheet that is already open sees the change through the model, so a
    // second call tests how it follows.
    void publish(std::vector<Project> projects)
    {
        Snapshot snapshot = sample(0);
        snapshot.projects = std::move(projects);
        model->setSnapshot(std::move(snapshot));
    }
    // Records each stop and fails the servers named in `failing`.
    CleanupSheet::Stopper recorder(std::set<std::string> failing = {})
    {
        return [this, failing](const std::vector<ServerControl::ProcessRef>& processes, const std::string& name)
                   -> std::optional<std::string> {
            stops.push_back({ name, processes });
            if (failing.contains(name))
                return name + " couldn't be stopped (Operation not permitted).";
            return std::nullopt;
        };
    }
    std::vector<std::pair<std::string, std::vector<ServerControl::ProcessRef>>> stops;
};

Project idleServer(std::string path, std::string name, uint64_t memory, std::vector<int64_t> ports, int32_t pid)
{
    auto p = project(std::move(path), std::move(name), { process(pid, "node", memory, std::move(ports)) });
    // This flag makes the sheet propose the server; a project built without it, like /busy below,
    // starts unticked.
    p.isIdleServer = true;
    return p;
}

TEST_F(CleanupSheetFixture, SeedsOncePerPresentationAndNeverTicksAProtectedServer)
{
    // Idle and protected at once, so it would be proposed if idleness alone decided.
    auto guarded = idleServer("/db", "db", 50 * MB, { 5432 }, 3);
    guarded.isProtected = true;
    auto busy = project("/busy", "busy", { process(4, "vite", 30 * MB, { 5173 }) });
    publish({ idleServer("/a", "a", 100 * MB, { 3000, 3001 }, 1), guarded, busy });

    CleanupSheet sheet(*model, recorder());
    sheet.show();
    EXPECT_EQ(sheet.chosen(), (std::set<std::string> { "/a" }));
    EXPECT_EQ(sheet.header(), "1 server looks left over and is ticked.");
    // Both figures come from /a alone, 100 MB and ports 3000 and 3001; the unticked db and busy
    // add nothing.
    EXPECT_EQ(sheet.summary(), "Frees 100 MB and 2 ports");
    EXPECT_EQ(sheet.stopButton()->text(), "Stop 1 Server");
    EXPECT_EQ(sheet.width(), 560);

    // Rows stand in the published order here: /a, the protected /db, then /busy.
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[1]->checkBox()->isEnabled());
    click(rows[1], QPoint(200, 5)); // a protected row ignores clicks
    EXPECT_FALSE(sheet.chosen().contains("/db"));
    click(rows[0], QPoint(200, 5)); // any other row flips its tick
    EXPECT_TRUE(sheet.chosen().empty());
    EXPECT_EQ(sheet.summary(), "");
    EXPECT_EQ(sheet.stopButton()->text(), "Stop 0 Servers");
    EXPECT_FALSE(sheet.stopButton()->isEnabled());

    // A server that turns idle later is not ticked by itself; an untick survives new samples.
    auto later = busy;
    later.isIdleServer = true;
    publish({ idleServer("/a", "a", 100 * MB, { 3000, 3001 }, 1), guarded, later });
    EXPECT_TRUE(sheet.chosen().empty());
    EXPECT_EQ(sheet.header(), "2 servers look left over and are ticked.");

    // A new presentation ticks the candidates again.
    CleanupSheet again(*model, recorder());
    again.show();
    EXPECT_EQ(again.chosen(), (std::set<std::string> { "/a", "/busy" }));
}

// Real processes: one leaves on SIGTERM, one ignores it, one the stopper can't signal. The
// stopper sends SIGTERM alone, so only a confirmed end counts as a stop.
TEST_F(CleanupSheetFixture, OnlyServersConfirmedGoneAreCountedAndEveryOtherIsReported)
{
    // The stubborn child outlives the grace period, so the test has to sit it out; one second
    // keeps that short.
    prefs->setStopGraceSeconds(1);
    const auto ready = dir / "trap-set";
    // exec replaces the shell with sleep, so the pid returned is the sleeping process itself and
    // the signal reaches it directly.
    const pid_t polite = spawnQuiet({ "/bin/sh", "-c", "exec sleep 300" });
    const pid_t stubborn = spawnQuiet(
        { "/bin/sh", "-c", "trap '' TERM; : > '" + ready.string() + "'; while :; do sleep 1; done" });
    const pid_t refused = spawnQuiet({ "/bin/sh", "-c", "exec sleep 300" });
    // The file appears only after the shell has set its trap. A SIGTERM sent before that would end
    // the stubborn child and the test would count two stops.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ready); }, 30000));
    // Read once the children are running, because serverAt looks up their pids with at(), which
    // throws for a missing one.
    const auto table = ServerControl::processTable();
    const auto serverAt = [&](const std::string& name, pid_t pid) {
        auto p = idleServer("/" + name, name, MB, { freeLoopbackPort() }, pid);
        // A pid can be reused by the system, so a process is identified by its pid together with
        // its start time.
        p.processes[0].startTicks = table.at(pid).startTicks;
        return p;
    };
    publish({ serverAt("alpha", polite), serverAt("beta", stubborn), serverAt("gamma", refused) });
    const CleanupSheet::Stopper sigtermOnly = [refused](const std::vector<ServerControl::ProcessRef>& processes,
                                                   const std::string& name) -> std::optional<std::string> {
        // Servers here hold one process, so the first pid is enough to recognise the refused one.
        if (processes.front().pid == refused)
            return name + " couldn't be stopped (Operation not permitted).";
        for (const auto& process : processes)
            signalProcess(process.pid, process.startTicks, SIGTERM);
        return std::nullopt;
    };
    {
        // The inner block destroys the sheet right after the click, so the results awaited below
        // must reach the model without it.
        CleanupSheet sheet(*model, sigtermOnly);
        sheet.show();
        sheet.stopButton()->click();
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(model->toast(), "Stopping 3 dev servers\u2026");
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }, 30000));
    EXPECT_EQ(model->errorTitle(), "Couldn't Quit");
    // The refusal comes first, then the survivor. The message says "sh" although the published
    // process is called "node", so the name comes from the running process and not from the
    // snapshot.
    EXPECT_EQ(model->errorMessage(), "gamma couldn't be stopped (Operation not permitted).\n"
                                     "beta is still running: sh (pid " + std::to_string(stubborn) + ").");
    // Three were asked to stop, but gamma was refused and beta survived, which leaves alpha.
    EXPECT_EQ(model->toast(), "1 dev server stopped.");
    EXPECT_TRUE(ServerControl::isSameLiveProcess(stubborn, table.at(stubborn).startTicks));

    // Nothing confirmed gone: no toast claims a stop.
    model->dismissError();
    publish({ serverAt("beta", stubborn) });
    CleanupSheet again(*model, sigtermOnly);
    again.show();
    again.stopButton()->click();
    // This wait means something only because dismissError cleared the first run's message;
    // otherwise it would end at once on the old text.
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }, 30000));
    EXPECT_FALSE(model->toast());
    ::kill(stubborn, SIGKILL); // it ignores the SIGTERM stopChild sends
    for (pid_t pid : { polite, stubborn, refused })
        stopChild(pid);
}

// Stops a real server the test started, through the server control, from the sheet.
TEST_F(CleanupSheetFixture, StopsARealServerAndFreesItsPort)
{
    const int port = freeLoopbackPort();
    const pid_t pid = spawnQuiet({ "/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
        dir.path().string(), std::to_string(port) });
    ASSERT_GT(pid, 0);
    // A taken port shows that the server is listening, so it is up before it is looked up and
    // stopped.
    ASSERT_TRUE(waitFor([port] { return !loopbackPortIsFree(port); }, 60000));
    const auto table = ServerControl::processTable();
    ASSERT_TRUE(table.contains(pid));

    auto server = idleServer(dir.path().string(), "site", 20 * MB, { port }, pid);
    server.processes[0].startTicks = table.at(pid).startTicks;
    publish({ server });
    // No stopper is passed, so the sheet's own default does the work.
    CleanupSheet sheet(*model);
    sheet.show();
    ASSERT_EQ(sheet.chosen().size(), 1u);
    sheet.stopButton()->click();
    EXPECT_TRUE(waitFor([port] { return loopbackPortIsFree(port); }, 60000));
    // Waited for separately, since the port can be free before the model has confirmed the stop
    // and set its toast.
    EXPECT_TRUE(waitFor([&] { return model->toast() == "1 dev server stopped."; }, 60000))
        << model->toast().value_or("");
    EXPECT_FALSE(model->errorMessage());
    stopChild(pid);
}

} // namespace
} // namespace tarnel::test
