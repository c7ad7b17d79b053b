/*
 * Checks the menu bar panel's servers tab, its detail page, its notice and its rows by calling
 * their methods and reading back texts and states. Most tests build a Tab, which pairs a model
 * with a PanelServers on top of it; publishing a snapshot to the model is enough for the tab to
 * follow. Opening a server shows its page, or toggles its tick while cleaning, and Escape undoes
 * one such level at a time. Text scale and reduced motion are shared by the whole process, so the
 * tests that change them set them back at the end.
 */
#include "app/AppModel.h"
#include "ui/projects/PanelServers.h"

#include "base/MainThread.h"
#include "model/Format.h"
#include "projects/GitHubLookup.h"
#include "ui/kit/TextScale.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/projects/PanelNotice.h"
#include "ui/projects/PanelServerDetail.h"
#include "ui/projects/PanelServerRow.h"
#include "ui/projects/ServerFigures.h"
#include "ui/projects/ServerShareBar.h"
#include "ui/projects/ServersFixture.h"
#include "ui/projects/CannedLookup.h"
#include "platform/desktop/ReduceMotion.h"
#include "ui/hover/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::serversfixture;

namespace {

// A servers tab with the model it listens to. The world is declared first so that it is destroyed
// last: the tab is built on its model and preferences.
struct Tab {
    panelfixture::PanelWorld world;
    std::unique_ptr<PanelServers> tab;

    explicit Tab(const Snapshot& snapshot)
    {
        // The model gets its snapshot before the tab exists, so the tab starts out filled.
        world.show(snapshot, false);
        tab = std::make_unique<PanelServers>(*world.model, *world.preferences);
        tab->resize(356, 600);
    }
    void publish(const Snapshot& snapshot) { world.model->setSnapshot(snapshot); }
    std::vector<std::string> order() const
    {
        std::vector<std::string> paths;
        for (const Project& p : tab->listed())
            paths.push_back(p.path);
        return paths;
    }
};

// Servers that differ in path, port and memory: s0 has port 3000 and 100 MiB, s2 has port 3002 and
// 120 MiB.
std::vector<Project> servers(int count, Date now)
{
    std::vector<Project> list;
    for (int i = 0; i < count; ++i)
        list.push_back(devServer("/home/dev/s" + std::to_string(i), { 3000 + i }, (100 + 10 * i) * MiB, now));
    return list;
}

} // namespace

TEST(PanelServersTest, SixRowsStandSevenScrollAtTheScaledHeight)
{
    const Date now = currentDate();
    Tab six(serversSnapshot(servers(6, now)));
    EXPECT_FALSE(six.tab->rowsScroll());
    // The tab itself is not shown on screen, so isVisible would be false either way; isVisibleTo
    // asks whether the area would appear along with the tab.
    EXPECT_FALSE(six.tab->findChild<QScrollArea*>()->isVisibleTo(six.tab.get()));

    for (double scale : { 1.0, 1.5 }) {
        // Set before the tab is built, so its rows and scroll area are laid out at this scale.
        TextScale::shared().setValue(scale);
        Tab seven(serversSnapshot(servers(7, now)));
        auto* scroll = seven.tab->findChild<QScrollArea*>();
        EXPECT_TRUE(seven.tab->rowsScroll());
        EXPECT_TRUE(scroll->isVisibleTo(seven.tab.get()));
        // The scrolling height grows with the text: 276 at scale 1.0 and 414 at 1.5.
        EXPECT_EQ(scroll->height(), static_cast<int>(std::lround(276 * scale)));
        // The seventh row, s6, sits inside the scroll area's content and not directly in the tab.
        EXPECT_EQ(seven.tab->row("/home/dev/s6")->parentWidget(), scroll->widget());
    }
    // The scale is shared, so leaving 1.5 behind would change the sizes later tests see.
    TextScale::shared().setValue(1.0);
}

TEST(PanelServersTest, EmptyNoticeCountsTheProjectsWithoutPorts)
{
    // A project without ports is not a server, so it counts towards the notice instead of getting
    // a row.
    Project quiet = server("/home/dev/tools", {});
    Snapshot one = serversSnapshot({ quiet }, false);
    Tab tab(one);
    EXPECT_EQ(tab.tab->emptyProjectsLine(),
        QStringLiteral("1 project with background tools or shells are in Tarnel's Projects tab."));
    Snapshot three = serversSnapshot({ quiet, server("/a", {}), server("/b", {}) }, false);
    tab.publish(three);
    EXPECT_TRUE(tab.tab->emptyProjectsLine().startsWith(QStringLiteral("3 projects with")));
    tab.publish(serversSnapshot({}, false));
    // With no projects at all the line is empty and does not say "0 projects".
    EXPECT_TRUE(tab.tab->emptyProjectsLine().isEmpty());
}

TEST(PanelServersTest, SelectionModeFooterTitlesAndStopButton)
{
    const Date now = currentDate();
    auto list = eightServers(now);
    Tab tab(serversSnapshot(list));
    // Left over: the orphaned server and the idle docs; the leaking one is not proposed.
    EXPECT_EQ(tab.tab->leftOverCount(), 2);
    EXPECT_EQ(tab.tab->cleanUpTooltip(), QStringLiteral("2 servers look left over"));

    // Entering selection mode ticks the left-over servers at once, which is why two are selected
    // without a click.
    tab.tab->setCleaning(true);
    EXPECT_EQ(tab.tab->selection(), (std::set<std::string> { "/home/dev/Code/old-experiment", "/home/dev/Code/docs" }));
    EXPECT_EQ(tab.tab->titleText(), QStringLiteral("Clean up"));
    EXPECT_EQ(tab.tab->captionText(), QStringLiteral("freed by stopping 2"));
    const uint64_t both = list[2].serverMemory() + list[4].serverMemory(); // what stopping the servers frees
    // The expected size goes through the same bytesText as the button, so the check is on which
    // memory is summed, not on how it is formatted.
    EXPECT_EQ(tab.tab->stopButtonText(),
        QStringLiteral("Stop 2 servers \u00B7 free ") + QString::fromStdString(bytesText(static_cast<double>(both), false)));
    EXPECT_TRUE(tab.tab->stopButtonEnabled());
    for (const Project& p : tab.tab->listed())
        EXPECT_FALSE(p.isProtected) << "protected servers are not listed while picking";
    // Clicking a row toggles it; the leaking server can still be picked by hand.
    tab.tab->open(list[1].path);
    EXPECT_TRUE(tab.tab->selection().count(list[1].path));
    EXPECT_FALSE(tab.tab->detail()) << "no page opens while picking";
    // handleEscape returns true when it had something to leave. Here it leaves selection mode and
    // drops the whole selection, the row picked by hand included.
    EXPECT_TRUE(tab.tab->handleEscape());
    EXPECT_FALSE(tab.tab->cleaning());
    EXPECT_TRUE(tab.tab->selection().empty());

    // Nothing left over: no count, the plain tooltip, a disabled stop button.
    Tab busy(serversSnapshot({ list[0], list[3] }));
    EXPECT_EQ(busy.tab->cleanUpTooltip(), QStringLiteral("Choose servers to stop together"));
    // Selection mode can be entered with nothing to propose; it then opens with an empty selection
    // and asks for a choice.
    busy.tab->setCleaning(true);
    EXPECT_TRUE(busy.tab->selection().empty());
    EXPECT_EQ(busy.tab->captionText(), QStringLiteral("Pick servers to stop"));
    EXPECT_EQ(busy.tab->stopButtonText(), QStringLiteral("Stop servers"));
    EXPECT_FALSE(busy.tab->stopButtonEnabled());
    Tab single(serversSnapshot({ list[0], list[4] }));
    EXPECT_EQ(single.tab->cleanUpTooltip(), QStringLiteral("1 server look left over"));
}

TEST(PanelServersTest, DetailOpensClosesAndLeavesWithItsServer)
{
    const Date now = currentDate();
    auto list = servers(3, now);
    Tab tab(serversSnapshot(list));
    tab.tab->open(list[1].path);
    // Asserted, not just expected, because the next line dereferences the page.
    ASSERT_TRUE(tab.tab->detailPage());
    EXPECT_EQ(tab.tab->detailPage()->project().path, list[1].path);
    tab.tab->closeDetail();
    EXPECT_FALSE(tab.tab->detailPage());

    tab.tab->open(list[1].path);
    EXPECT_TRUE(tab.tab->handleEscape()) << "Escape leaves the page first";
    EXPECT_FALSE(tab.tab->detail());
    EXPECT_FALSE(tab.tab->handleEscape()) << "then the panel closes";

    tab.tab->open(list[1].path);
    auto stopped = list;
    // The server's process is still in the sample but has no port any more, which is enough to
    // take it off the list and close its page.
    stopped[1].processes.front().ports.clear(); // stopped listening
    tab.publish(serversSnapshot(stopped));
    // Both must be cleared: detail() is the path that is open, detailPage() the widget showing it.
    EXPECT_FALSE(tab.tab->detail());
    EXPECT_FALSE(tab.tab->detailPage());
}

TEST(PanelServersTest, HoverFocusDimsAndHoldsTheOrder)
{
    const Date now = currentDate();
    auto list = servers(3, now);
    Tab tab(serversSnapshot(list));
    // B reports the pointer before A reports its loss: B keeps it.
    tab.tab->rowHovered(list[0].path, true);
    tab.tab->rowHovered(list[1].path, true);
    // A late "left" from the first row must not clear the hover, so a loss counts only when it
    // comes from the row that currently holds it.
    tab.tab->rowHovered(list[0].path, false);
    EXPECT_EQ(tab.tab->hoveredRow(), list[1].path);

    // While a row is under the pointer a reordered sample keeps the rows in place; new ones follow.
    auto reordered = std::vector<Project> { list[2], devServer("/home/dev/new", { 9000 }, 50 * MiB, now), list[0], list[1] };
    tab.publish(serversSnapshot(reordered));
    // The three known rows keep their earlier order and the new one goes last, although it came
    // second in the sample.
    EXPECT_EQ(tab.order(), (std::vector<std::string> { list[0].path, list[1].path, list[2].path, "/home/dev/new" }));
    // Sent by the row that holds the hover, so this one does clear it.
    tab.tab->rowHovered(list[1].path, false);

    // An app segment dims every row; a server segment focuses its row and dims the rest.
    tab.tab->setFocus(BarFocus::app("id.Firefox"));
    for (const Project& p : tab.tab->listed())
        EXPECT_TRUE(tab.tab->row(p.path)->isDimmed());
    EXPECT_EQ(tab.tab->titleText(), QStringLiteral("Firefox"));
    tab.tab->setFocus(BarFocus::server(list[0].path));
    EXPECT_TRUE(tab.tab->row(list[0].path)->isFocused());
    EXPECT_FALSE(tab.tab->row(list[0].path)->isDimmed());
    EXPECT_TRUE(tab.tab->row(list[1].path)->isDimmed());
    // Title made of the focused server's name and port, from the path /home/dev/s0 and port 3000.
    EXPECT_EQ(tab.tab->titleText(), QStringLiteral("s0 :3000"));
    EXPECT_TRUE(tab.tab->captionText().contains(QStringLiteral(" of RAM \u00B7 CPU ")));
    tab.tab->setFocus(BarFocus::rest());
    EXPECT_EQ(tab.tab->titleText(), QStringLiteral("Everything else"));
    EXPECT_EQ(tab.tab->captionText(), QStringLiteral("System and smaller apps"));
    // Without a focus the header goes back to its general title and the CPU figure for the
    // servers.
    tab.tab->setFocus(std::nullopt);
    EXPECT_EQ(tab.tab->titleText(), QStringLiteral("Servers"));
    EXPECT_TRUE(tab.tab->captionText().startsWith(QStringLiteral("CPU (servers) ")));
}

// Toast and error are held by the model side by side; the notice picks the one to show.
TEST(PanelServersTest, TheErrorStandsOverTheToastUntilDismissed)
{
    Tab tab(serversSnapshot(servers(1, currentDate())));
    PanelNotice* notice = tab.tab->notice();
    EXPECT_EQ(notice->shown(), PanelNotice::Shown::nothing);
    EXPECT_FALSE(notice->isVisibleTo(tab.tab.get()));
    tab.world.model->showToast("1 server stopped, 120 MB freed.");
    EXPECT_EQ(notice->shown(), PanelNotice::Shown::toast);
    tab.world.model->setErrorMessage(std::string("Couldn't stop web."));
    EXPECT_EQ(notice->shown(), PanelNotice::Shown::error);
    EXPECT_EQ(notice->text(), QStringLiteral("Couldn't stop web."));
    notice->dismiss();
    // Dismissing removes the error alone, so the toast that was set before it comes back into
    // view.
    EXPECT_EQ(notice->shown(), PanelNotice::Shown::toast);
    EXPECT_EQ(notice->text(), QStringLiteral("1 server stopped, 120 MB freed."));
}

// Puts one page through two opposite projects: first a server with no listed port, no start time
// and a deleted folder, then a healthy one with two ports and deploy targets. Reusing the page
// also shows that setProject replaces what the previous project left behind.
TEST(PanelServerDetailTest, PageWithoutPortsOrFolder)
{
    panelfixture::PanelWorld world;
    const Date now = currentDate();
    Project quiet = devServer("/home/dev/Code/gone", {}, 200 * MiB, now);
    quiet.orphan = OrphanReason::folderDeleted;
    // The running time is derived from start times, so without them its text has to be empty.
    quiet.processes.front().started.reset();
    quiet.processes[1].started.reset();
    // Its server listens above the listed range: no ports shown, still a server to stop.
    for (auto& process : quiet.processes)
        process.server = process.isShell ? 0 : quiet.processes.front().pid;
    PanelServerDetail page(*world.model, *world.preferences, GitHubLookup::shared());
    page.setProject(quiet);
    EXPECT_TRUE(page.openButtonText().isEmpty());
    EXPECT_TRUE(page.runningText().isEmpty());
    EXPECT_FALSE(page.restartEnabled());
    const auto items = page.menuItems();
    EXPECT_EQ(items.front().first, QStringLiteral("Copy URL")) << "no per-port items";
    // Tells three cases apart: no value when the item is missing, otherwise whether it is enabled.
    // Comparing with false therefore demands an item that is present but disabled.
    auto find = [&](const QString& title) {
        for (const auto& item : items)
            if (item.first == title)
                return std::optional<bool>(item.second);
        return std::optional<bool>();
    };
    // The folder is gone, so the items that need it are disabled, while the logs and the command
    // stay available.
    EXPECT_EQ(find(QStringLiteral("Open in Terminal")), false);
    EXPECT_EQ(find(QStringLiteral("Show in Files")), false);
    EXPECT_EQ(find(QStringLiteral("Show Logs")), true);
    EXPECT_EQ(find(QStringLiteral("Copy Command")), true);
    // The count comes from the project's processes, so a server without a listed port still says
    // what a stop would end.
    EXPECT_EQ(PanelServerDetail::stopHelp(quiet), QStringLiteral("Stop 2 processes"));

    // Ports are given out of order on purpose: the button and the menu must both start with 3000,
    // not with 5173.
    Project two = devServer("/home/dev/Code/web", { 5173, 3000 }, 200 * MiB, now);
    // One target without a link, one with an https link and one with a file link. The last is
    // listed after Fly.io, so if it were offered it would follow the Fly.io item at the end of the
    // menu.
    two.deploys = { DeployTarget { DeployTarget::Platform::vercel, std::nullopt, std::nullopt, std::nullopt },
        DeployTarget { DeployTarget::Platform::fly, std::string("web"), std::string("https://fly.io/apps/web"), std::nullopt },
        DeployTarget { DeployTarget::Platform::render, std::nullopt, std::string("file:///etc/passwd"), std::nullopt } };
    page.setProject(two);
    EXPECT_EQ(page.openButtonText(), QStringLiteral("Open localhost:3000"));
    const auto more = page.menuItems();
    EXPECT_EQ(more[0].first, QStringLiteral("Open localhost:3000"));
    EXPECT_EQ(more[1].first, QStringLiteral("Open localhost:5173"));
    EXPECT_EQ(more.back().first, QStringLiteral("Open Fly.io Dashboard")) << "only a safe dashboard link is offered";
    EXPECT_TRUE(page.restartEnabled());
}

TEST(PanelServerDetailTest, DisclosuresAreSharedAcrossPagesAndTextsFollowTheProject)
{
    panelfixture::PanelWorld world;
    const Date now = currentDate();
    Project api = eightServers(now)[3];
    PanelServerDetail first(*world.model, *world.preferences, GitHubLookup::shared());
    first.setProject(api);
    EXPECT_FALSE(first.moreShown());
    EXPECT_EQ(first.factLabels(), (std::vector<QString> { "Session", "Branch" }));
    // Two facts are visible and seven are folded away, which gives the nine labels once the page
    // is expanded.
    EXPECT_EQ(first.moreToggleText(), QStringLiteral("7 more")); // folder, framework, command, started, session, address, connections
    first.toggleMore();
    EXPECT_EQ(first.moreToggleText(), QStringLiteral("Less"));
    EXPECT_EQ(first.factLabels().size(), 9u);

    // A new page for another server, to show that the expanded state does not belong to the page
    // or project where it was toggled.
    PanelServerDetail second(*world.model, *world.preferences, GitHubLookup::shared());
    second.setProject(eightServers(now)[0]);
    EXPECT_TRUE(second.moreShown()) << "the next page opens expanded";
    second.toggleProcesses();
    uint64_t listed = 0; // the header sums what the list shows
    for (const ProcessTreeRow& row : processRows(eightServers(now)[0]))
        listed += row.process.memory;
    EXPECT_EQ(second.processesHeaderText(), QStringLiteral("2 \u00B7 ")
            + QString::fromStdString(bytesText(static_cast<double>(listed), false)));
    const auto rows = second.processRowTexts();
    // The rows are indexed below, so a wrong count must end the test here.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("node ")));
    // The corner mark shows that esbuild is a child of the node process above it.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("\u2514 esbuild service"))) << rows[1].toStdString();

    AgentLink conductor;
    conductor.kind = AgentLink::Kind::conductor;
    AgentLink codex;
    codex.kind = AgentLink::Kind::codex;
    // With both links present the warning names Codex; with Conductor alone, below, the plain text
    // remains. So a Conductor link by itself does not count as a session the restart would leave.
    api.agents = { conductor, codex };
    EXPECT_TRUE(PanelServerDetail::restartHelp(api).contains(QStringLiteral("outside the Codex session")));
    api.agents = { conductor };
    EXPECT_EQ(PanelServerDetail::restartHelp(api),
        QStringLiteral("Restart with the same command. Its output goes to ~/.local/state/tarnel/logs."));
}

// Runs the tab inside the real panel, to check that a new sample keeps the same widget and that
// Escape is offered to the tab before it closes the panel.
TEST(PanelServersTest, ThePanelKeepsTheTabAcrossSamplesAndAsksItAboutEscapeFirst)
{
    // Must come before the panel is built, so that the panel can create a PanelServers for the
    // projects tab.
    registerServersTab();
    panelfixture::PanelWorld world;
    const Date now = currentDate();
    auto list = servers(3, now);
    world.show(serversSnapshot(list), false);
    world.model->setPanelTab(Pane::projects);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.openAt(QPoint(100, 0));
    auto* tab = dynamic_cast<PanelServers*>(panel.page());
    ASSERT_TRUE(tab);
    tab->open(list[0].path);
    world.show(serversSnapshot(list), false); // a new sample: the page follows it, nothing is rebuilt
    // Lets queued work run first, so that a rebuild put off to the event loop would show up in the
    // comparison below.
    QApplication::processEvents();
    // Compares pointers: an equal-looking new page would have lost the open server.
    ASSERT_EQ(panel.page(), tab);
    EXPECT_EQ(tab->detail(), list[0].path);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The same key event is sent three times: the first leaves the server's page, the second
    // leaves selection mode, and the third finds the tab with nothing to leave and closes the
    // panel.
    QApplication::sendEvent(&panel, &escape);
    EXPECT_TRUE(panel.isVisible()) << "Escape left the server's page";
    EXPECT_FALSE(tab->detail());
    tab->setCleaning(true);
    QApplication::sendEvent(&panel, &escape);
    EXPECT_TRUE(panel.isVisible()) << "Escape left selection mode";
    EXPECT_FALSE(tab->cleaning());
    QApplication::sendEvent(&panel, &escape);
    EXPECT_FALSE(panel.isVisible());
}

TEST(PanelServerDetailTest, PullRequestAndAFailedPreviewFromTheLookup)
{
    panelfixture::PanelWorld world;
    // Declared before the page, which uses it, so it is destroyed after the page.
    GitHubLookup lookup(cannedlookup::config("failure"));
    Project api = eightServers(currentDate())[3];
    PanelServerDetail page(*world.model, *world.preferences, lookup);
    page.setProject(api);
    EXPECT_TRUE(page.previewText().isEmpty()) << "nothing looked up yet";
    // Coming on screen is what starts the lookup; setting the project alone leaves the preview
    // text empty.
    page.cameOnScreen();
    // The pull request and the preview's state may come back in separate results: wait for the
    // failed preview itself, not for a first result.
    QElapsedTimer timer;
    timer.start();
    // Two loops need turning by hand: the app's main loop, which delivers the lookup's result, and
    // Qt's. The time limit makes a missing result fail the checks below instead of hanging the
    // test.
    while (!page.previewFailed() && timer.elapsed() < 60000) {
        RunLoop::main().runPending(); // the lookup hands its result to the main thread's loop
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(page.previewText(), QStringLiteral("Preview"));
    EXPECT_TRUE(page.previewFailed());
    // toggleMore flips the state and the state is shared between pages, so an unconditional call
    // could fold the facts away.
    if (!page.moreShown())
        page.toggleMore();
    const auto labels = page.factLabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("Pull request")), labels.end());
}

// A row dimmed by another's focus eases to its faded look, and the tick box of the selection mode
// slides in and out; under Reduce Motion both change at once.
TEST(PanelServersTest, ARowFadesAndItsTickBoxSlides)
{
    const Date now = currentDate();
    const Project server = devServer("/home/dev/web", { 3000 }, 200 * MiB, now);
    panelfixture::PanelWorld world;
    world.show(serversSnapshot({ server }), false);
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        // Set before the row is built, so that the row's changes follow this setting from the
        // start.
        ReduceMotion::shared().setReduceMotion(reduced);
        PanelServerRow row(*world.model);
        row.resize(356, 44);
        // Starting look: not dimmed and without a tick box. The row is then shown and events are
        // run, so the change below starts from a row that is already on screen.
        row.setProject(server, false, false, std::nullopt, 0, now);
        row.show();
        QApplication::processEvents();
        // Dims the row and gives it a ticked box in a single update, so both animations start
        // together.
        row.setProject(server, false, true, true, 0, now);
        if (!reduced) {
            // Read straight after the update: with motion allowed neither value may have reached
            // its end yet, 0.35 for the opacity and 1.0 for the box.
            EXPECT_GT(row.drawnOpacity(), 0.35);
            EXPECT_LT(row.tickBoxShown(), 1.0);
        }
        EXPECT_TRUE(tarnel::test::waitFor([&] { return row.drawnOpacity() == 0.35 && row.tickBoxShown() == 1.0; }, 10000));
        row.setProject(server, false, false, std::nullopt, 0, now);
        // Taking the box away leaves it partly shown at first when motion is allowed, and gone at
        // once when it is reduced.
        EXPECT_EQ(row.tickBoxShown() > 0, !reduced) << "slides out from where it stood";
        EXPECT_TRUE(tarnel::test::waitFor([&] { return row.drawnOpacity() == 1.0 && row.tickBoxShown() == 0.0; }, 10000));
    }
    // The setting is shared, so it is put back for the tests that run after this one.
    ReduceMotion::shared().setReduceMotion(false);
}
