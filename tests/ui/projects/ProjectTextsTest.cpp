/*
 * Checks the functions that turn projects, processes and links into the wording, chips and menu
 * items of the Projects pane, its cleanup banner and its cleanup sheet. No widget is built: a test
 * makes projects with project() and process(), sets the idle, orphan or protection fields
 * afterwards, and compares the returned values. Counts are checked under a fixed locale, and times
 * are made from one "now" that is also passed to the function. The banner and sheet tests share
 * the same notion of a leftover server, so a change to the orphan or idle rules is likely to show
 * in both.
 */
#include "ui/projects/ProjectTexts.h"

#include "ui/projects/ProjectSamples.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

using namespace projectTexts;

// Fixed so that digit grouping, as in "1,200", doesn't depend on the machine running the test.
const QLocale English(QLocale::English, QLocale::UnitedStates);
// Decimal, matching the unit the texts print, so 100 * MB reads "100 MB" without rounding.
constexpr uint64_t MB = 1'000'000;

// Paths and pids differ but the port is 3000 throughout, so a list of 1200 servers still has one
// distinct port.
std::vector<Project> servers(size_t count)
{
    std::vector<Project> list;
    for (size_t i = 0; i < count; ++i)
        list.push_back(project("/p/" + std::to_string(i), "p", { process(int32_t(i + 10), "node", MB, { 3000 }) }));
    return list;
}

TEST(ProjectsPaneTexts, SummaryCountsServersAndDistinctPortsInTheLocale)
{
    EXPECT_EQ(summaryText({}, English), "Dev servers");
    // The two projects share port 3001. Together they list three ports but open two, which tells a
    // distinct count from a sum.
    const auto a = project("/a", "a", { process(1, "node", MB, { 3000, 3001 }) });
    const auto b = project("/b", "b", { process(2, "vite", MB, { 3001 }) });
    EXPECT_EQ(summaryText({ a }, English), "1 dev server \u00b7 2 ports open");
    EXPECT_EQ(summaryText({ a, b }, English), "2 dev servers \u00b7 2 ports open");
    const auto one = project("/c", "c", { process(3, "node", MB, { 8080 }) });
    EXPECT_EQ(summaryText({ one }, English), "1 dev server \u00b7 1 port open");
    EXPECT_EQ(summaryText(servers(1200), English), "1,200 dev servers \u00b7 1 port open");
}

TEST(ProjectsPaneTexts, GroupsSplitByListeningPortAndBannerFollowsTheSetting)
{
    const auto server = project("/s", "s", { process(1, "node", MB, { 3000 }) });
    const auto shell = project("/o", "o", { process(2, "zsh", MB, {}, true) });
    // The shell project is passed first, so the split has to look at ports and not at position.
    const auto g = groups({ shell, server });
    ASSERT_EQ(g.servers.size(), 1u);
    EXPECT_EQ(g.servers[0].path, "/s");
    ASSERT_EQ(g.others.size(), 1u);
    EXPECT_EQ(g.others[0].path, "/o");

    // The same server is a candidate in ask mode alone; with cleanup off or automatic there is
    // nothing to ask about and the list is empty.
    EXPECT_EQ(bannerCandidates(CleanupMode::ask, { server }).size(), 1u);
    EXPECT_TRUE(bannerCandidates(CleanupMode::off, { server }).empty());
    EXPECT_TRUE(bannerCandidates(CleanupMode::automatic, { server }).empty());
}

TEST(ProjectsPaneTexts, OrderFreezesForExpandedShownRowsPointerCardsAndMenus)
{
    const std::vector<Project> shown { project("/a", "a", {}) };
    // Each true row switches on a single input, which shows that one reason is enough to hold the
    // order. An expanded path counts just while its project is among those shown.
    struct Case {
        std::set<std::string> expanded;
        bool pointer, hover, menu, frozen;
    } cases[] = {
        { {}, false, false, false, false },
        { { "/a" }, false, false, false, true },
        { { "/gone" }, false, false, false, false }, // an absent project doesn't hold the list
        { {}, true, false, false, true },            // in an inactive window too: a click there acts on the row
        { {}, false, true, false, true },
        { {}, false, false, true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(orderFrozen(shown, c.expanded, c.pointer, c.hover, c.menu), c.frozen);
}

TEST(CleanupBannerTexts, TitleGroupsMessageDoesNotAndCountsOnlyListeningMemory)
{
    // The shell's 50 MB must stay out of the figure: stopping this project is said to free 100 MB,
    // not 150.
    auto idle = project("/i", "i", { process(1, "node", 100 * MB, { 3000 }), process(2, "zsh", 50 * MB, {}, true) });
    idle.isIdleServer = true;
    auto gone = project("/g", "g", { process(3, "vite", 20 * MB, { 5173 }) });
    // Both fields are needed for the "folder is gone" wording. An orphan reason without
    // orphanCleanup is counted as idle, as the next project shows.
    gone.orphan = OrphanReason::folderDeleted;
    gone.orphanCleanup = true;
    auto notCounted = project("/n", "n", { process(4, "node", 30 * MB, { 4000 }) });
    notCounted.isIdleServer = true;
    notCounted.orphan = OrphanReason::worktreeRemoved; // orphanCleanup false: counts as idle
    auto quiet = project("/q", "q", { process(5, "tsc", 10 * MB) });

    EXPECT_EQ(bannerTitle({ idle }, English), "1 dev server can be cleaned up");
    EXPECT_EQ(bannerMessage({ idle }), "1 idle. Stopping it frees 100 MB.");
    EXPECT_EQ(bannerTitle({ idle, gone }, English), "2 dev servers can be cleaned up");
    // 100 MB from idle plus 20 MB from gone. The wording also changes from "it" to "them" once
    // there are two servers.
    EXPECT_EQ(bannerMessage({ idle, gone }), "1 idle, 1 whose folder is gone. Stopping them frees 120 MB.");
    EXPECT_EQ(bannerMessage({ gone }), "1 whose folder is gone. Stopping it frees 20 MB.");
    EXPECT_EQ(bannerMessage({ notCounted }), "1 idle. Stopping it frees 30 MB.");
    // Nothing of it listens, so all of it is the server: stopping it frees all of it.
    EXPECT_EQ(bannerMessage({ quiet }), "1 idle. Stopping it frees 10 MB.");

    // The title takes a locale and groups the number; the message takes none and prints plain
    // digits. Ten characters are just enough to cover "1024 idle." without tying the test to the
    // memory sum.
    std::vector<Project> many(1024, idle);
    EXPECT_EQ(bannerTitle(many, English), "1,024 dev servers can be cleaned up");
    EXPECT_EQ(bannerMessage(many).substr(0, 10), "1024 idle.");
}

TEST(ProjectRowTexts, SpokenLabelAndFooterRules)
{
    // Here the shell does count: 80 + 40 = 120 MB, unlike the banner, which reports what stopping
    // would free.
    auto web = project("/w", "web", { process(1, "node", 80 * MB, { 3000, 3001 }), process(2, "zsh", 40 * MB, {}, true) });
    web.kind = "node";
    EXPECT_EQ(rowAccessibleLabel(web, English), "web, node, ports 3000, 3001, 120 MB");
    // With no kind and no ports the label falls back to the process count and leaves out the ports
    // part.
    const auto plain = project("/w", "web", { process(1, "tsc", 12 * MB) });
    EXPECT_EQ(rowAccessibleLabel(plain, English), "web, 1 process, 12 MB");

    struct Case {
        Project project;
        bool stop, restart;
    };
    auto deleted = web;
    deleted.orphan = OrphanReason::folderDeleted;
    auto worktree = web;
    worktree.orphan = OrphanReason::worktreeRemoved;
    // Stopping needs a process that isn't a shell. Restarting needs a port as well, and a folder
    // to start in: a deleted folder rules it out, while a removed worktree doesn't.
    const Case cases[] = {
        { web, true, true },
        { plain, true, false },                                                   // no port: no restart
        { project("/s", "s", { process(3, "zsh", MB, { 3000 }, true) }), false, false }, // shells only
        { deleted, true, false },
        { worktree, true, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canStop(c.project), c.stop) << c.project.path;
        EXPECT_EQ(canRestart(c.project), c.restart) << c.project.path;
    }
}

// Reduces the items to their labels, so a whole menu, order included, is compared in one go; a
// mismatch prints the full list.
std::vector<std::string> texts(const std::vector<MenuItem>& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.text);
    return result;
}

TEST(ProjectRowMenu, ItemsFollowTheProjectAndOnlySafeDashboards)
{
    const auto bare = project("/b", "b", { process(1, "tsc", MB) });
    EXPECT_EQ(texts(menuItems(bare)), (std::vector<std::string> { "Stop Project\u2026", "Show Logs", "Show in Files",
                                          "Open in Terminal", "Copy Path" }));
    // A project of shells alone loses the Stop item and keeps the rest.
    EXPECT_EQ(texts(menuItems(project("/s", "s", { process(1, "zsh", MB, {}, true) }))),
        (std::vector<std::string> { "Show Logs", "Show in Files", "Open in Terminal", "Copy Path" }));

    // Ports are given out of order on purpose; the menu is expected to list 3000 before 5173.
    auto rich = project("/r", "r", { process(1, "node", MB, { 5173, 3000 }) });
    AgentLink codex1 { AgentLink::Kind::codex, "abc-1", std::nullopt, std::nullopt, std::nullopt };
    AgentLink codex2 { AgentLink::Kind::codex, "abc-2", std::nullopt, std::nullopt, std::nullopt };
    AgentLink conductor { AgentLink::Kind::conductor, std::nullopt, std::nullopt, "/r/ws", std::string("ws") };
    AgentLink noSession { AgentLink::Kind::claudeCode, std::nullopt, "t", std::nullopt, std::nullopt };
    AgentLink unsafe { AgentLink::Kind::claudeCode, "x; rm -rf ~", std::nullopt, std::nullopt, std::nullopt };
    // Five links give two Resume items. The Conductor link and the one without a session id have
    // nothing to resume, and the id holding a semicolon and spaces is refused rather than offered
    // as a command.
    rich.agents = { codex1, conductor, noSession, codex2, unsafe };
    // Of the three targets just Netlify gets a dashboard item: Vercel has no address, and Render's
    // isn't a web address.
    rich.deploys = {
        { DeployTarget::Platform::vercel, std::nullopt, std::nullopt, std::nullopt },
        { DeployTarget::Platform::netlify, std::nullopt, std::string("https://app.netlify.com/sites/r"), std::nullopt },
        { DeployTarget::Platform::render, std::nullopt, std::string("javascript:alert(1)"), std::nullopt },
    };
    // A deleted folder doesn't change the menu: the file, terminal and path items are still
    // expected.
    rich.orphan = OrphanReason::folderDeleted;
    const auto items = menuItems(rich);
    EXPECT_EQ(texts(items),
        (std::vector<std::string> { "Stop Project\u2026", "Resume Codex Session", "Resume Codex Session",
            "Open Netlify Dashboard", "Show Logs", "Show in Files", "Open in Terminal", "Open localhost:3000",
            "Open localhost:5173", "Copy Path" }));
    // The two Codex items read the same, so the attached session ids are what tells them apart;
    // they keep the order of the links.
    EXPECT_EQ(items[1].agent->sessionID, "abc-1");
    EXPECT_EQ(items[2].agent->sessionID, "abc-2");
    EXPECT_EQ(items[3].url, "https://app.netlify.com/sites/r");
    // Index 7 is the first localhost item, after Stop, two Resume, the dashboard, logs, files and
    // terminal.
    EXPECT_EQ(items[7].port, 3000);
}

TEST(ProjectRowMenu, ResumeRunsTheWordsInTheSessionFolderWhileItExists)
{
    const auto p = project("/proj", "p", {});
    AgentLink claude { AgentLink::Kind::claudeCode, "s1", std::nullopt, std::string("/elsewhere"), std::nullopt };
    // The command is a list of separate words, not one line of text, so the session id stays a
    // single argument.
    EXPECT_EQ(*resumeWords(claude), (std::vector<std::string> { "claude", "--resume", "s1" }));
    // The existence check is passed in, so the test decides the answer and needs no real folders.
    // A missing session folder falls back to the project's path.
    EXPECT_EQ(resumeFolder(claude, p, [](const std::string&) { return true; }), "/elsewhere");
    EXPECT_EQ(resumeFolder(claude, p, [](const std::string&) { return false; }), "/proj");
    AgentLink codex { AgentLink::Kind::codex, "c9", std::nullopt, std::nullopt, std::nullopt };
    EXPECT_EQ(*resumeWords(codex), (std::vector<std::string> { "codex", "resume", "c9" }));
    // The check says yes to everything here, yet the link has no folder of its own, so the
    // project's path is still used.
    EXPECT_EQ(resumeFolder(codex, p, [](const std::string&) { return true; }), "/proj");
}

TEST(ProjectChips, StatusChipByCase)
{
    // Shared by the statuses and the chip calls, which keeps the ages exact at the unit borders.
    const Date now = currentDate();
    EXPECT_FALSE(statusChip(ProjectStatus::none(), now));
    const auto working = statusChip(ProjectStatus::working(), now);
    // Stops the test before the empty optional would be dereferenced.
    ASSERT_TRUE(working);
    EXPECT_EQ(working->text, "working");
    EXPECT_EQ(working->color, Palette::battery());
    EXPECT_EQ(working->symbol, "bolt.fill");
    // Durations are given in one whole unit: half a minute reads "1 min" rather than 0, 90 minutes
    // drops the extra half hour, and 3 * 24 * 60 = 4320 minutes reads "3 days".
    struct Case {
        ProjectStatus status;
        std::string text;
    } cases[] = {
        { ProjectStatus::idle(minutesAgo(now, 0.5)), "idle 1 min" },
        { ProjectStatus::idle(minutesAgo(now, 45)), "idle 45 min" },
        { ProjectStatus::idle(minutesAgo(now, 90)), "idle 1 hour" },
        { ProjectStatus::barelyUsed(minutesAgo(now, 3 * 24 * 60)), "up 3 days, barely used" },
    };
    for (const auto& c : cases) {
        const auto chip = statusChip(c.status, now);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->text, c.text);
        EXPECT_EQ(chip->color, Palette::secondaryText());
        EXPECT_EQ(chip->symbol, "moon.fill");
    }
}

TEST(ProjectProcessTexts, LoadCaptionSymbolAndTitle)
{
    // 0.0004 cores is 0.04%, too little for one decimal, and reads "0%" rather than "0.0%".
    struct LoadCase {
        double cores;
        CPUScale scale;
        int64_t logical;
        std::string text;
    } loads[] = {
        { 1.5, CPUScale::perCore, 10, "150.0%" },
        { 1.5, CPUScale::perMac, 10, "15.0%" },
        { 0.0004, CPUScale::perCore, 8, "0%" },
        { 0.5, CPUScale::perMac, 0, "50.0%" }, // no core count: divided by one
    };
    for (const auto& c : loads)
        EXPECT_EQ(loadText(c.cores, c.scale, c.logical), c.text);

    const Date now = currentDate();
    // No start time is set yet, so the caption ends at the pid. Once it is set, 125 minutes reads
    // "2 hours", coarser than the "2h 5m" of the project subtitle.
    auto p = process(4242, "node", MB, { 3000 });
    EXPECT_EQ(processCaption(p, now), "node \u00b7 pid 4242");
    p.started = minutesAgo(now, 125);
    EXPECT_EQ(processCaption(p, now), "node \u00b7 pid 4242 \u00b7 up 2 hours");
    EXPECT_EQ(processTitle(p), "node");
    EXPECT_EQ(roleSymbol(std::nullopt), "gearshape");
    // A role's name replaces the process name in the title, and its category picks the symbol;
    // without a role the symbol is the gear.
    p.role = ProcessRole { ProcessRole::Category::database, "PostgreSQL", "A database.", std::nullopt };
    EXPECT_EQ(processTitle(p), "PostgreSQL");
    EXPECT_EQ(roleSymbol(p.role), "cylinder.split.1x2");
}

TEST(ProjectLinkChips, PullRequestPreviewAndDeployChips)
{
    // The state appears in the text and also picks the color, so the three states each need their
    // own row.
    struct PrCase {
        PullRequestInfo pr;
        std::string text;
        DynamicColor color;
    } prs[] = {
        { { 42, "Fix login", "https://github.com/o/r/pull/42", "Open" }, "#42 Fix login \u00b7 Open", Palette::battery() },
        { { 7, "", "https://github.com/o/r/pull/7", "Closed" }, "#7 Closed", Palette::secondaryText() },
        { { 9, "Docs", "https://github.com/o/r/pull/9", "Merged" }, "#9 Docs \u00b7 Merged", Palette::memory() },
    };
    for (const auto& c : prs) {
        const auto chip = pullRequestChip(c.pr);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->text, c.text);
        EXPECT_EQ(chip->color, c.color);
        EXPECT_EQ(chip->symbol, "arrow.triangle.pull");
    }
    // The address decides whether there is a chip at all: a file address and a plain http one give
    // none, although number, title and state are filled in.
    EXPECT_FALSE(pullRequestChip({ 1, "x", "file:///etc/passwd", "Open" }));
    EXPECT_FALSE(pullRequestChip({ 1, "x", "http://example.com/pr", "Open" }));

    // No platform is known, so the chip falls back to "Preview" and the eye; with Railway given,
    // the platform supplies both name and symbol. The color follows the state in either case.
    const auto building = previewChip({ "https://x.vercel.app", PreviewDeployment::State::building, std::nullopt });
    ASSERT_TRUE(building);
    EXPECT_EQ(building->text, "Preview \u00b7 building");
    EXPECT_EQ(building->symbol, "eye");
    EXPECT_EQ(building->color, Palette::fair());
    const auto ready = previewChip({ "https://x.up.railway.app", PreviewDeployment::State::ready,
        DeployTarget::Platform::railway });
    EXPECT_EQ(ready->text, "Railway \u00b7 ready");
    EXPECT_EQ(ready->symbol, "tram.fill");
    EXPECT_EQ(ready->color, Palette::accent());

    const DeployTarget both { DeployTarget::Platform::fly, std::string("api"), std::string("https://fly.io/apps/api"),
        std::string("https://api.fly.dev/x") };
    const auto chips = deployChips(both);
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].text, "Fly.io \u00b7 api");
    EXPECT_EQ(chips[0].symbol, "paperplane.fill");
    EXPECT_EQ(chips[1].text, "Live \u00b7 api.fly.dev");
    EXPECT_EQ(chips[1].symbol, "globe");
    // A file address, or a target with neither address, gives no chip.
    EXPECT_TRUE(deployChips({ DeployTarget::Platform::netlify, std::nullopt, std::nullopt, std::string("file:///srv/site") })
            .empty());
    EXPECT_TRUE(deployChips({ DeployTarget::Platform::vercel, std::nullopt, std::nullopt, std::nullopt }).empty());
}

TEST(ProjectLinkChips, AgentDescriptionsAndActions)
{
    // The three links walk down the choice of action: a session id gives resume, a folder without
    // a session gives showWorkspace, and a link with neither gives none.
    AgentLink claude { AgentLink::Kind::claudeCode, "s1", std::string("Fix tests"), std::nullopt, std::nullopt };
    EXPECT_EQ(agentDescription(claude), "Claude Code, session \u201cFix tests\u201d");
    EXPECT_EQ(agentAction(claude), AgentAction::resume);
    AgentLink codex { AgentLink::Kind::codex, std::nullopt, std::nullopt, std::string("/w"), std::nullopt };
    // Without a title the description stops at the word "session", with no quotes after it.
    EXPECT_EQ(agentDescription(codex), "Codex, session");
    EXPECT_EQ(agentAction(codex), AgentAction::showWorkspace);
    AgentLink conductor { AgentLink::Kind::conductor, std::nullopt, std::nullopt, std::nullopt, std::string("lima") };
    EXPECT_EQ(agentDescription(conductor), "Conductor, workspace lima");
    EXPECT_EQ(agentAction(conductor), AgentAction::none);
}

TEST(CleanupSheetTexts, ServersCandidatesHeaderFooterAndToast)
{
    // The five projects differ in why they are or aren't ticked: idle, idle but protected,
    // orphaned without orphanCleanup, orphaned with it, and shells only.
    auto idle = project("/i", "i", { process(1, "node", 600 * MB, { 3000, 3001 }) });
    idle.isIdleServer = true;
    auto guarded = idle;
    guarded.path = "/guard";
    guarded.isProtected = true;
    auto orphanIgnored = project("/o", "o", { process(2, "vite", 200 * MB, { 5173 }) });
    orphanIgnored.orphan = OrphanReason::folderDeleted; // orphanCleanup false
    auto gone = project("/g", "g", { process(3, "next", 1024 * MB, { 3001, 4000, 4001, 4002 }) });
    gone.orphan = OrphanReason::worktreeRemoved;
    gone.orphanCleanup = true;
    const auto shellOnly = project("/s", "s", { process(4, "zsh", MB, { 7000 }, true) });

    // Of the five, just the shell project is dropped, even though it listens on 7000: there is
    // nothing in it that may be stopped.
    const auto list = sheetServers({ idle, guarded, orphanIgnored, gone, shellOnly });
    ASSERT_EQ(list.size(), 4u);
    // Listed and ticked are separate steps. The protected server and the orphan without
    // orphanCleanup stay in the list for the user to tick, but aren't picked in advance.
    const auto picked = sheetCandidates(list);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].path, "/i");
    EXPECT_EQ(picked[1].path, "/g");

    // Zero has a sentence of its own instead of "0 servers", and for one server the verbs change
    // along with the noun.
    EXPECT_EQ(sheetHeader(0, English), "Nothing looks left over. Tick anything you'd still like to stop.");
    EXPECT_EQ(sheetHeader(1, English), "1 server looks left over and is ticked.");
    EXPECT_EQ(sheetHeader(3, English), "3 servers look left over and are ticked.");
    EXPECT_EQ(sheetHeader(1200, English), "1,200 servers look left over and are ticked.");

    EXPECT_EQ(freesText({}, English), "");
    EXPECT_EQ(freesText({ idle }, English), "Frees 600 MB and 2 ports");
    // 600 + 1024 = 1624 MB reads "1.62 GB". The two servers list six ports between them, but 3001
    // is in both and counts once, leaving 5.
    EXPECT_EQ(freesText({ idle, gone }, English), "Frees 1.62 GB and 5 ports");
    EXPECT_EQ(freesText({ orphanIgnored }, English), "Frees 200 MB and 1 port");
    EXPECT_EQ(stopButtonTitle(0, English), "Stop 0 Servers");
    EXPECT_EQ(stopButtonTitle(1, English), "Stop 1 Server");
    EXPECT_EQ(stopButtonTitle(4, English), "Stop 4 Servers");
    EXPECT_EQ(stoppedToast(1, English), "1 dev server stopped.");
    EXPECT_EQ(stoppedToast(4, English), "4 dev servers stopped.");

    // The guarded copy is still marked idle, so this also shows that protection comes first on the
    // chip.
    EXPECT_EQ(sheetStatusChip(guarded, currentDate())->text, "protected");
    EXPECT_EQ(sheetStatusChip(gone, currentDate())->text, "worktree removed");
    // An orphan reason that cleanup doesn't act on gets no chip here, in line with the box left
    // unticked.
    EXPECT_FALSE(sheetStatusChip(orphanIgnored, currentDate()));
}

} // namespace
} // namespace tarnel::test
