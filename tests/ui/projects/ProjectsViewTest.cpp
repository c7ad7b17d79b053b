/*
 * Each test publishes a snapshot into the model, works the projects view by toggling, clicking or
 * triggering actions, and then checks widget state, the request left in the model, or the calls
 * recorded by replaced hooks. The fixture supplies the model, preferences and a GitHubLookup whose
 * runner only counts its calls and returns nothing. Opener hooks, agent actions and text scale are
 * shared by the whole process, so a test that changes them also puts the old values back. Views
 * are locals of the test body and therefore die before the fixture members they were built from.
 */
#include "app/AppModelFixture.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/ProjectsView.h"

#include "app/TerminalOpeners.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/PortChip.h"
#include "ui/kit/TextScale.h"
#include "ui/main/MainTestSupport.h"
#include "ui/projects/CleanupBanner.h"
#include "ui/projects/CleanupSheet.h"
#include "ui/projects/AgentRow.h"
#include "ui/projects/CleanupSheetPresenter.h"
#include "ui/projects/LinkChip.h"
#include "ui/projects/ProjectLinks.h"
#include "ui/projects/ProjectProcessList.h"
#include "ui/projects/ProjectRow.h"
#include "ui/projects/ProjectSamples.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScopeGuard>

#include <atomic>

namespace tarnel::test {
namespace {

// Decimal, so that 100 * MB reads as exactly "100 MB" in the expected texts.
constexpr uint64_t MB = 1'000'000;

// Records what the openers would hand to the desktop, and puts the real ones back afterwards.
struct RecordedOpeners {
    // The hooks are copied before they are replaced; the new ones capture this object, so it has
    // to stay in place while they are installed.
    RecordedOpeners()
        : saved(openerHooks())
    {
        openerHooks().terminal = [this](const std::string& folder) { folders.push_back(folder); };
        openerHooks().browser = [this](const std::string& address) { addresses.push_back(address); };
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns early and would
    // otherwise leave hooks pointing at a dead object.
    ~RecordedOpeners() { openerHooks() = saved; }
    OpenerHooks saved;
    std::vector<std::string> folders;
    std::vector<std::string> addresses;
};

class ProjectsPane : public AppModelFixture {
protected:
    ProjectsPane()
    {
        GitHubLookup::Config config;
        // The preference is read at each call rather than copied here, so a test can switch
        // lookups on after the fixture is built.
        config.settings = [this] { return GitHubLookup::Settings { prefs->githubPullRequests(), false }; };
        // An empty optional stands for a command without a result. The tests need only the number
        // of calls, so the arguments are ignored.
        config.runner = [this](const std::string&, const std::vector<std::string>&, const std::string&) {
            ++lookups;
            return std::optional<std::string>();
        };
        config.candidates = { "/bin/true" };
        github = std::make_unique<GitHubLookup>(std::move(config));
    }

    // The project list is replaced as a whole: a project left out of the next call has gone from
    // the model's point of view. The remaining figures come from the standard sample.
    void publish(std::vector<Project> projects)
    {
        Snapshot snapshot = sample(0);
        snapshot.projects = std::move(projects);
        model->setSnapshot(std::move(snapshot));
    }

    // The view gets a size but is not shown. Tests therefore ask isVisibleTo with an ancestor,
    // which works without an open window, and call show() themselves where show events or a real
    // layout matter.
    std::unique_ptr<ProjectsView> makeView()
    {
        auto view = std::make_unique<ProjectsView>(*model, *prefs, *github);
        view->resize(800, 700);
        return view;
    }

    // Declared before the lookup so that it is destroyed after it, because the runner increments
    // this counter. It is atomic because the runner need not be called on the test's thread.
    std::atomic<int> lookups { 0 };
    std::unique_ptr<GitHubLookup> github;
};

// The name is fixed to "web", which accessible names then begin with. What makes the project a
// server is a process with a port, passed in by the caller.
Project server(std::string path, std::vector<ProjectProcess> processes)
{
    return project(std::move(path), "web", std::move(processes));
}

TEST_F(ProjectsPane, EmptyCardNoteAndFoldedOthers)
{
    auto view = makeView();
    EXPECT_TRUE(view->showsEmpty());
    EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));

    // Neither project has an open port, so both fall into the others group and the view shows its
    // note instead of server rows.
    publish({ project("/shells", "shells", { process(1, "zsh", MB, {}, true) }),
        project("/tools", "tools", { process(2, "tsc", MB) }) });
    EXPECT_FALSE(view->showsEmpty());
    EXPECT_TRUE(view->showsNote());
    EXPECT_EQ(view->summary(), "Dev servers");
    EXPECT_TRUE(view->shownPaths().empty()); // the others group starts folded
    // The count covers the folded projects too, so the header tells how many there are before it
    // is opened.
    EXPECT_EQ(view->othersHeader()->accessibleName(), "Other processes in project folders, 2");
    click(view->othersHeader(), QPoint(20, 10));
    EXPECT_TRUE(view->showOthers());
    EXPECT_EQ(view->shownPaths(), (std::vector<std::string> { "/shells", "/tools" }));

    // A project that starts listening moves up among the servers.
    publish({ project("/shells", "shells", { process(1, "zsh", MB, {}, true) }),
        project("/tools", "tools", { process(2, "tsc", MB, { 4000 }) }) });
    // The others group is still unfolded from the click above. That is why /shells stays in the
    // shown paths, now behind /tools although it was published first.
    EXPECT_FALSE(view->showsNote());
    EXPECT_EQ(view->summary(), "1 dev server \u00b7 1 port open");
    EXPECT_EQ(view->shownPaths(), (std::vector<std::string> { "/tools", "/shells" }));
}

TEST_F(ProjectsPane, ANewSampleKeepsTheRowExpandedAndItsOrder)
{
    auto view = makeView();
    // Process 1 has the port, 2 is a plain process and 3 is a shell; the order 1, 2, 3 is what the
    // row has to hold on to later.
    publish({ server("/a", { process(1, "node", MB, { 3000 }), process(2, "tsc", MB), process(3, "zsh", MB, {}, true) }),
        server("/b", { process(7, "vite", MB, { 5173 }) }) });
    ProjectRow* row = view->row("/a");
    ASSERT_TRUE(row);
    view->toggle("/a");
    ASSERT_TRUE(row->isExpanded());
    ASSERT_TRUE(row->processList());
    EXPECT_EQ(row->processList()->shownOrder(), (std::vector<int32_t> { 1, 2, 3 }));

    // The scan lists things differently: the expanded row holds both the project and process order.
    publish({ server("/b", { process(7, "vite", 2 * MB, { 5173 }) }),
        server("/a", { process(4, "eslint", MB), process(3, "zsh", MB, {}, true), process(2, "tsc", 3 * MB),
                         process(1, "node", MB, { 3000 }) }) });
    // The same pointer is expected, not just an equal row: a new sample updates the widget in
    // place, which keeps its expansion and its process list.
    EXPECT_EQ(view->row("/a"), row);
    EXPECT_TRUE(row->isExpanded());
    EXPECT_EQ(view->shownPaths(), (std::vector<std::string> { "/a", "/b" }));
    // Processes 1, 2 and 3 keep their places although the sample now lists them in reverse.
    // Process 4 is new and goes to the end although the sample lists it first.
    EXPECT_EQ(row->processList()->shownOrder(), (std::vector<int32_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(row->processList()->row(2)->loadLabel()->fullText(), "0%");

    // Collapsed and opened again, the list shows the project's current order.
    view->toggle("/a");
    // Collapsing drops the process list, and with it the held order, so the next opening starts
    // from the latest sample: 4, 3, 2, 1.
    EXPECT_FALSE(row->processList());
    view->toggle("/a");
    EXPECT_EQ(row->processList()->shownOrder(), (std::vector<int32_t> { 4, 3, 2, 1 }));

    // A project that leaves and comes back returns expanded.
    publish({ server("/b", { process(7, "vite", MB, { 5173 }) }) });
    EXPECT_FALSE(view->row("/a"));
    // The row has to be looked up again, since the earlier pointer belonged to the row that was
    // removed. The view remembers the expansion by path, apart from the row widget.
    publish({ server("/a", { process(1, "node", MB, { 3000 }) }), server("/b", { process(7, "vite", MB, { 5173 }) }) });
    ASSERT_TRUE(view->row("/a"));
    EXPECT_TRUE(view->row("/a")->isExpanded());
}

TEST_F(ProjectsPane, APortChipOpensTheServerAndLeavesTheRowAsItWas)
{
    // Declared before the view, so the view is gone by the time the original hooks return.
    RecordedOpeners openers;
    auto view = makeView();
    view->show();
    publish({ server("/a", { process(1, "node", MB, { 8080 }) }) });
    ProjectRow* row = view->row("/a");
    ASSERT_TRUE(row);
    // Pending layout events have to run first, otherwise the chip may not yet have the geometry
    // that the click position relies on.
    QApplication::processEvents();
    auto chips = row->chips()->findChildren<PortChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->toolTip(), "Open http://localhost:8080");
    click(chips[0], QPoint(3, 3));
    EXPECT_EQ(openers.addresses, (std::vector<std::string> { "http://localhost:8080" }));
    // The chip keeps the click for itself; if it passed on to the header, opening the address
    // would also expand the row.
    EXPECT_FALSE(row->isExpanded());

    // A plain label inside the header does let the click through, so the whole header apart from
    // its controls toggles the row.
    click(row->memoryLabel(), QPoint(3, 3));
    EXPECT_TRUE(row->isExpanded());
    click(row->header(), QPoint(2, 2));
    EXPECT_FALSE(row->isExpanded());
}

TEST_F(ProjectsPane, RowAndProcessLineOnlyRequestAndTheStopNamesTheProcessAsSampled)
{
    auto view = makeView();
    // A shell that holds a port is still a shell: the row offers no stop button, and its process
    // line says that it stays open.
    auto shellOnly = project("/s", "s", { process(9, "zsh", MB, { 7000 }, true) });
    auto gone = server("/g", { process(1, "node", MB, { 3000 }) });
    // With the folder deleted there is nowhere to start the server again, so restart is hidden
    // while stop remains.
    gone.orphan = OrphanReason::folderDeleted;
    publish({ gone, shellOnly });
    view->toggle("/g");
    view->toggle("/s");
    ProjectRow* row = view->row("/g");
    EXPECT_FALSE(row->restartButton()->isVisibleTo(row));
    EXPECT_TRUE(row->stopButton()->isVisibleTo(row));
    ProjectRow* shells = view->row("/s");
    EXPECT_FALSE(shells->stopButton()->isVisibleTo(shells));
    EXPECT_TRUE(shells->processList()->row(9)->staysOpenLabel()->isVisibleTo(shells));

    // The button stops nothing by itself. It leaves a request in the model, and the request's
    // identity names the project by path.
    row->stopButton()->click();
    ASSERT_TRUE(model->quitRequest());
    EXPECT_EQ(model->quitRequest()->identity(), "project:/g");
    // Cleared so that the next check cannot pass on the request left by this one.
    model->setQuitRequest(std::nullopt);

    // Assistive technologies get the same request on every row, shells-only rows included.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(shells->header());
    ASSERT_TRUE(spoken && spoken->actionInterface());
    EXPECT_TRUE(spoken->actionInterface()->actionNames().contains("Stop Project"));
    spoken->actionInterface()->doAction("Stop Project");
    ASSERT_TRUE(model->quitRequest());
    EXPECT_EQ(model->quitRequest()->identity(), "project:/s");
    model->setQuitRequest(std::nullopt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row->header())->text(QAccessible::Name), "web, 1 process, ports 3000, 1 MB");

    row->processList()->row(1)->stopButton()->click();
    ASSERT_TRUE(model->quitRequest());
    // Stopping one process uses its own alternative of the request variant, separate from stopping
    // the whole project.
    const auto* stop = std::get_if<QuitRequest::ProjectProcessStop>(&model->quitRequest()->what);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->process.pid, 1);
    // The start ticks travel with the pid because a pid can be reused; the pair still names the
    // process that was sampled.
    EXPECT_EQ(stop->process.startTicks, 1001u);
    EXPECT_EQ(stop->project.path, "/g");
}

TEST_F(ProjectsPane, TheProcessColumnsHoldTheirTextsAtTheLargestTextSize)
{
    TextScale::shared().setValue(1.3);
    // The scale is shared by all widgets in the process, so the guard resets it however the test
    // ends.
    const auto standard = qScopeGuard([] { TextScale::shared().setValue(1.0); });
    auto view = makeView();
    publish({ project("/s", "s", { process(9, "zsh", 999 * MB, { 7000 }, true) }) });
    view->toggle("/s");
    ProjectProcessRow* line = view->row("/s")->processList()->row(9);
    // The width is measured in the label's own, already scaled font and compared with the widest
    // the column may become. The "stays open" label sits inside its column widget, while the load
    // label is its own column.
    const auto fits = [](const KitLabel* label, const QWidget* column) {
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= column->maximumWidth();
    };
    EXPECT_TRUE(fits(line->staysOpenLabel(), line->staysOpenLabel()->parentWidget()));
    EXPECT_TRUE(fits(line->loadLabel(), line->loadLabel()));
}

TEST_F(ProjectsPane, MenuItemsAct)
{
    RecordedOpeners openers;
    auto view = makeView();
    // The space in the path shows that terminal, clipboard and restart request receive it unquoted
    // and unescaped.
    auto p = server("/srv/my app", { process(1, "node", MB, { 3000 }) });
    publish({ p });
    ProjectRow* row = view->row("/srv/my app");
    // Built without a parent, so the unique_ptr is the sole owner of the menu.
    std::unique_ptr<QMenu> menu(row->buildMenu(nullptr));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList { "Stop Project\u2026", "Restart\u2026", "Show Logs", "Show in Files",
                         "Open in Terminal", "Open localhost:3000", "Copy Path" }));
    // Indexes follow the list checked above: 4 opens the terminal, 5 the browser, 6 copies the
    // path and 1 asks for a restart. A new menu entry shifts them.
    menu->actions()[4]->trigger();
    menu->actions()[5]->trigger();
    menu->actions()[6]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(openers.folders, (std::vector<std::string> { "/srv/my app" }));
    EXPECT_EQ(openers.addresses, (std::vector<std::string> { "http://localhost:3000" }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/srv/my app");
    ASSERT_TRUE(model->restartRequest());
    EXPECT_EQ(model->restartRequest()->path, "/srv/my app");
}

TEST_F(ProjectsPane, BannerFollowsTheSettingAndOpensOneSheet)
{
    auto view = makeView();
    auto idle = server("/idle", { process(1, "node", 100 * MB, { 3000 }) });
    idle.isIdleServer = true;
    publish({ idle });
    EXPECT_TRUE(view->banner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->banner()->title(), "1 dev server can be cleaned up");
    EXPECT_EQ(view->banner()->message(), "1 idle. Stopping it frees 100 MB.");

    QWidget window;
    CleanupSheetPresenter presenter(*model, &window);
    // The second click comes while the sheet is already open and must not create another; the
    // count is taken from the window's children.
    view->banner()->button()->click();
    view->banner()->button()->click();
    ASSERT_TRUE(presenter.sheet());
    EXPECT_EQ(window.findChildren<CleanupSheet*>().size(), 1);
    presenter.sheet()->reject();
    // Rejecting the sheet also clears the flag in the model, so a later click can open it again.
    EXPECT_FALSE(model->showCleanup());

    // No new snapshot is published here, so the banner has to react to the preference alone.
    // Automatic mode hides it just as off does.
    prefs->setServerCleanup(CleanupMode::off);
    EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));
    prefs->setServerCleanup(CleanupMode::automatic);
    EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));
}

TEST_F(ProjectsPane, LookupsRunOnlyWhileShownAndSwitchedOn)
{
    auto p = server("/a", { process(1, "node", MB, { 3000 }) });
    p.branch = "feature/x";
    publish({ p, project("/quiet", "quiet", { process(2, "tsc", MB) }) });
    auto view = makeView();
    view->show();
    EXPECT_TRUE(view->lookupTimer().isActive());
    // In milliseconds: the timer fires every 30 seconds while the view is shown.
    EXPECT_EQ(view->lookupTimer().interval(), 30000);
    view->hide();
    EXPECT_FALSE(view->lookupTimer().isActive());
    EXPECT_EQ(lookups.load(), 0); // switched off: nothing is asked

    prefs->setGithubPullRequests(true);
    // Called directly, which spares the test the timer. The lookup may run later than this call,
    // hence the polling below.
    view->refreshLookups();
    EXPECT_TRUE(waitFor([this] { return lookups.load() > 0; }));
}

TEST_F(ProjectsPane, LinksResumeSessionsShowWorkspacesAndOpenOnlySafeAddresses)
{
    RecordedOpeners openers;
    auto& actions = AgentRow::actions();
    const auto saved = actions;
    std::vector<std::pair<std::vector<std::string>, std::string>> resumed;
    std::vector<std::string> revealed;
    actions.resume = [&](const std::vector<std::string>& words, const std::string& folder) { resumed.push_back({ words, folder }); };
    actions.reveal = [&](const std::string& folder) { revealed.push_back(folder); };
    // Only /work/session exists, so the folder /gone of the first agent counts as missing.
    actions.exists = [](const std::string& path) { return path == "/work/session"; };

    auto p = server("/proj", { process(1, "node", MB, { 3000 }) });
    p.processes[0].command = "npm run dev";
    // Two agents carry a session id and can be resumed. The third has only a workspace and a
    // folder, so its button reveals the folder.
    p.agents = {
        { AgentLink::Kind::codex, "c-1", std::nullopt, std::string("/gone"), std::nullopt },
        { AgentLink::Kind::claudeCode, "s-2", std::string("tests"), std::string("/work/session"), std::nullopt },
        { AgentLink::Kind::conductor, std::nullopt, std::nullopt, std::string("/ws/lima"), std::string("lima") },
    };
    // One target with two addresses: an https one and a file one, to tell them apart when chips
    // are made.
    p.deploys = { { DeployTarget::Platform::netlify, std::nullopt, std::string("https://app.netlify.com/sites/x"),
        std::string("file:///srv/site") } };
    auto quiet = project("/quiet", "quiet", { process(2, "tsc", MB) });
    quiet.processes[0].command = "tsc --watch";
    publish({ p, quiet });
    auto view = makeView();
    view->toggle("/proj");
    ProjectLinks* links = view->row("/proj")->links();
    ASSERT_TRUE(links);
    // The command gives "Started with" because the project has a port; then follows one line per
    // agent and one for the deploy target.
    EXPECT_EQ(links->lineLabels(),
        (QStringList { "Started with", "Started by", "Started by", "Started by", "Deploys to" }));
    const auto rows = links->findChildren<AgentRow*>();
    ASSERT_EQ(rows.size(), 3);
    for (AgentRow* row : rows)
        if (row->actionButton())
            row->actionButton()->click();
    ASSERT_EQ(resumed.size(), 2u);
    // The session's folder /gone is missing, so the project's own folder takes its place; the next
    // session keeps /work/session because that exists.
    EXPECT_EQ(resumed[0], (std::pair<std::vector<std::string>, std::string> { { "codex", "resume", "c-1" }, "/proj" }));
    EXPECT_EQ(resumed[1],
        (std::pair<std::vector<std::string>, std::string> { { "claude", "--resume", "s-2" }, "/work/session" }));
    EXPECT_EQ(revealed, (std::vector<std::string> { "/ws/lima" }));

    // The file address of the live site gets no chip; the dashboard opens in the browser.
    const auto chips = links->findChildren<LinkChip*>();
    ASSERT_EQ(chips.size(), 1);
    click(chips[0], QPoint(3, 3));
    EXPECT_EQ(openers.addresses, (std::vector<std::string> { "https://app.netlify.com/sites/x" }));

    // Without a port there is no "Started with", even with a command.
    view->setShowOthers(true);
    // A project without ports has no row while the others group is folded, so the group is opened
    // before toggling.
    view->toggle("/quiet");
    EXPECT_TRUE(view->row("/quiet")->links()->lineLabels().isEmpty());
    actions = saved;
}

} // namespace
} // namespace tarnel::test
