/*
 * Checks how a log target is built from apps, tools, processes, projects and log entries, and how
 * it is later refreshed, compared and stored. Each factory reduces its source to a kind, a sorted
 * pid list, process names and optional paths, from which the id follows. Equality goes by that id,
 * so a refreshed target with other pids is still the same target.
 */
#include "LogTestSupport.h"
#include "logs/LogTarget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// The pids are deliberately out of order, and the four paths cover two processes inside the
// folder, one elsewhere and one whose path is the folder itself.
AppUsage editor()
{
    return appUsage("Editor", "/opt/editor", "org.example.Editor", AppIdentity::Kind::app,
        { processUsage(300, "editor", "/opt/editor/bin/editor"), processUsage(120, "helper", "/opt/editor/lib/helper"),
            processUsage(950, "python3", "/usr/bin/python3"), processUsage(812, "node", "/opt/editor") });
}

} // namespace

TEST(LogTarget, AppSplitsProcessesInsideAndOutsideItsFolder)
{
    const LogTarget t = LogTarget::forApp(editor());
    EXPECT_EQ(t.kind, LogTarget::Kind::App);
    EXPECT_EQ(t.id(), "app:/opt/editor");
    EXPECT_EQ(t.pids, (std::vector<int32_t> { 120, 300, 812, 950 }));
    // A path equal to the folder itself (no "/" after it) lies outside.
    EXPECT_EQ(t.outsidePIDs, (std::vector<int32_t> { 812, 950 }));
    // Names come only from processes inside the folder: python3 and node, listed in outsidePIDs,
    // add none.
    EXPECT_EQ(t.processNames, (std::vector<std::string> { "editor", "helper" }));
    EXPECT_FALSE(t.executablePath.has_value());

    AppUsage later = editor();
    // Drops pid 812, so the pid lists differ while the id stays "app:/opt/editor".
    later.processes.pop_back();
    EXPECT_EQ(LogTarget::forApp(later), t); // identity is the id alone
}

TEST(LogTarget, ToolsProcessesProjectsAndTheirIds)
{
    // The tool has no folder and its first process has no path, so the executable path, and with
    // it the id, must come from a rustc process. The two rustc processes give one name.
    const AppUsage tool = appUsage("cargo", std::nullopt, std::nullopt, AppIdentity::Kind::tool,
        { processUsage(7, "cargo", ""), processUsage(5, "rustc", "/usr/bin/rustc"), processUsage(9, "rustc", "/usr/bin/rustc") });
    const LogTarget t = LogTarget::forApp(tool);
    EXPECT_EQ(t.executablePath, "/usr/bin/rustc");
    EXPECT_EQ(t.id(), "tool:/usr/bin/rustc");
    EXPECT_EQ(t.processNames, (std::vector<std::string> { "cargo", "rustc" }));

    // A process target without pids or path still has an id, with 0 in place of the pid.
    LogTarget none;
    none.kind = LogTarget::Kind::Process;
    none.name = "ghost";
    EXPECT_EQ(none.id(), "pid:0:ghost");
    const auto p1 = LogTarget::forProcess(processUsage(11, "node", "/usr/bin/node"), nullptr);
    const auto p2 = LogTarget::forProcess(processUsage(12, "node", "/usr/bin/node"), nullptr);
    // Two processes with the same name and executable stay apart, because a process id includes
    // the pid.
    EXPECT_NE(p1, p2);
    const auto owned = LogTarget::forProcess(processUsage(11, "node", ""), &tool);
    EXPECT_EQ(owned.ownerName, "cargo");
    EXPECT_FALSE(owned.executablePath.has_value());

    // Shells are left out as long as something else runs in the project: of 40, 41 and 39 only
    // node's 41 stays.
    auto pt = LogTarget::forProject(project("/home/u/site", "site", { { 40, "zsh", true }, { 41, "node", false }, { 39, "bash", true } }));
    EXPECT_EQ(pt.pids, (std::vector<int32_t> { 41 }));
    // With nothing but shells they are kept, sorted by pid, since otherwise the target would have
    // no process at all.
    pt = LogTarget::forProject(project("/home/u/site", "site", { { 40, "zsh", true }, { 39, "bash", true } }));
    EXPECT_EQ(pt.pids, (std::vector<int32_t> { 39, 40 }));
    EXPECT_EQ(pt.processNames, (std::vector<std::string> { "bash", "zsh" }));
    EXPECT_EQ(pt.id(), "project:/home/u/site");
    EXPECT_EQ(LogTarget::system().id(), "system");
}

TEST(LogTarget, EntryProcessTakesTheOwnersContext)
{
    LogEntry e;
    e.process = "worker";
    e.processPath = "/usr/bin/worker";
    e.pid = 77;
    const LogTarget app = LogTarget::forApp(editor());
    // The entry supplies pid and name; the target it was read under supplies the owner's name and
    // its bundle or project fields.
    auto t = LogTarget::forEntryProcess(e, app);
    EXPECT_EQ(t.id(), "pid:77:worker");
    EXPECT_EQ(t.bundleID, "org.example.Editor");
    EXPECT_EQ(t.ownerName, "Editor");
    t = LogTarget::forEntryProcess(e, LogTarget::forProject(project("/p", "proj", {})));
    EXPECT_EQ(t.projectPath, "/p");
    EXPECT_EQ(t.ownerName, "proj");
    t = LogTarget::forEntryProcess(e, LogTarget::system());
    EXPECT_EQ(t.ownerName, "Linux");
    EXPECT_FALSE(t.bundlePath.has_value());
}

TEST(LogTarget, RefreshedFollowsTheSampleOrStaysAsItWas)
{
    const LogTarget t = LogTarget::forApp(editor());
    Snapshot snapshot;
    AppUsage now = editor();
    // The app was restarted under a new pid. The refresh finds it in the snapshot and takes the
    // new list whole, dropping the old pids.
    now.processes = { processUsage(301, "editor", "/opt/editor/bin/editor") };
    snapshot.apps = { now };
    EXPECT_EQ(t.refreshed(snapshot).pids, (std::vector<int32_t> { 301 }));

    // The empty snapshot holds no such project, so the last known pids remain.
    const LogTarget pt = LogTarget::forProject(project("/p", "proj", { { 5, "node", false } }));
    EXPECT_EQ(pt.refreshed(Snapshot {}).pids, (std::vector<int32_t> { 5 }));
}

TEST(LogTarget, EncodesInFieldOrderAndDecodesStrictly)
{
    const LogTarget t = LogTarget::forApp(editor());
    const auto json = t.toJson();
    // Iteration shows the order in which keys are written. Optional fields without a value, such
    // as executablePath, have no key.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "kind", "name", "bundlePath", "bundleID", "pids", "outsidePIDs",
                        "processNames" }));
    // Goes through text into a plain json object, which sorts its keys, so decoding can't depend
    // on their order.
    auto back = LogTarget::fromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outsidePIDs, t.outsidePIDs);
    EXPECT_EQ(back->bundleID, t.bundleID);

    // Each bad document starts from a fresh copy, so only one thing is wrong in it: an unknown
    // kind, a missing pids field, then a pid given as text.
    auto bad = nlohmann::json::parse(json.dump());
    bad["kind"] = "daemon";
    EXPECT_FALSE(LogTarget::fromJson(bad).has_value());
    bad = nlohmann::json::parse(json.dump());
    bad.erase("pids");
    EXPECT_FALSE(LogTarget::fromJson(bad).has_value());
    bad = nlohmann::json::parse(json.dump());
    bad["pids"] = { "1" };
    EXPECT_FALSE(LogTarget::fromJson(bad).has_value());
    EXPECT_FALSE(LogTarget::fromJson(nlohmann::json::array()).has_value());
}
