#include "app/AppModelFixture.h"
#include "ui/apps/AppListCard.h"
#include "ui/apps/AppListFixtures.h"
#include "ui/apps/AppRow.h"
#include "ui/apps/FlatProcessRow.h"
#include "ui/apps/ProcessList.h"
#include "ui/apps/ProcessRow.h"
#include "ui/hover/HoverCards.h"
#include "ui/main/MainTestSupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>

namespace tarnel::test {
namespace {

class AppListCardTest : public AppModelFixture {
protected:
    void publish(std::vector<AppUsage> apps, PortTable ports = {})
    {
        Snapshot snapshot = sample(++tick);
        snapshot.apps = std::move(apps);
        snapshot.ports = std::move(ports);
        for (const AppUsage& a : snapshot.apps)
            snapshot.processCount += int64_t(a.processes.size());
        model->setSnapshot(std::move(snapshot));
    }

    static std::vector<AppUsage> manyApps(int count)
    {
        std::vector<AppUsage> apps;
        for (int i = 0; i < count; ++i)
            apps.push_back(app("App " + std::to_string(i), { process(1000 + i, "p" + std::to_string(i), 0.01 * i, 10) }));
        return apps;
    }

    static std::vector<std::string> shownNames(const AppListCard& card)
    {
        std::vector<std::string> out;
        for (AppRow* row : card.appRows())
            out.push_back(row->app().identity.name);
        return out;
    }

    double tick = 0;
};

TEST_F(AppListCardTest, BoundsAppsAt40AndProcessesAt60UntilShowAllOrSearch)
{
    publish(manyApps(61));
    AppListCard card(*model, *prefs, Metric::cpu);
    EXPECT_EQ(card.appRows().size(), 40u);
    EXPECT_EQ(card.showAllTitle(), QStringLiteral("Show All 61 Apps"));
    EXPECT_EQ(card.placeholder(), QStringLiteral("Filter 61 apps, PIDs or ports"));
    EXPECT_EQ(card.caption(), QStringLiteral("CPU"));
    card.setSearch("App");
    EXPECT_EQ(card.appRows().size(), 61u) << "a search lifts the bound";
    EXPECT_TRUE(card.showAllTitle().isEmpty());
    card.setSearch("");
    EXPECT_EQ(card.appRows().size(), 40u);

    card.setMode(ListMode::processes);
    EXPECT_EQ(prefs->defaults().string("listMode"), "processes");
    EXPECT_EQ(card.processRows().size(), 60u);
    EXPECT_EQ(card.showAllTitle(), QStringLiteral("Show All 61 Processes"));
    card.showAll();
    EXPECT_EQ(card.processRows().size(), 61u);
    card.setMode(ListMode::apps);
    EXPECT_EQ(card.appRows().size(), 61u) << "Show All holds for both modes";

    publish(manyApps(40));
    AppListCard fresh(*model, *prefs, Metric::disk);
    EXPECT_EQ(fresh.mode(), ListMode::apps);
    EXPECT_EQ(fresh.appRows().size(), 40u);
    EXPECT_TRUE(fresh.showAllTitle().isEmpty());
    EXPECT_EQ(fresh.caption(), QStringLiteral("Read + Write"));
}

TEST_F(AppListCardTest, AnExpandedMatchingAppOrAnOpenMenuHoldsTheOrder)
{
    publish({ app("A", { process(1, "a", 0.5) }), app("B", { process(2, "b", 0.2) }) });
    AppListCard card(*model, *prefs, Metric::cpu);
    EXPECT_EQ(shownNames(card), (std::vector<std::string> { "A", "B" }));
    card.toggle("id.A");
    publish({ app("A", { process(1, "a", 0.1) }), app("B", { process(2, "b", 0.9) }) });
    EXPECT_EQ(shownNames(card), (std::vector<std::string> { "A", "B" })) << "held while A is open";

    // An open app that the search hides does not hold the order.
    card.setSearch("B");
    card.setSearch("");
    card.toggle("id.A");
    card.toggle("id.X");
    EXPECT_FALSE(card.isOrderFrozen(false));

    // The pointer over the list of a window that is not active holds nothing; a menu does.
    card.setPointerInList(true);
    EXPECT_FALSE(card.isOrderFrozen(false));
    QMenu menu;
    menu.addAction("x");
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(waitFor([&] { return menu.isVisible(); }));
    EXPECT_TRUE(card.isOrderFrozen(false));
    menu.close();
}

TEST_F(AppListCardTest, OpenRowListsItsProcessesInAHeldOrderTwelveAtATime)
{
    std::vector<ProcessUsage> processes;
    for (int i = 0; i < 20; ++i)
        processes.push_back(process(100 + i, "p" + std::to_string(i), 0.01 * (20 - i), 5));
    processes[19].memory = 50; // same processor use as none other: still last
    processes[1].cpu = processes[0].cpu;
    processes[1].memory = 99; // equal figure: more memory first
    publish({ app("Big", processes) });
    AppListCard card(*model, *prefs, Metric::cpu);
    card.toggle("id.Big");
    ASSERT_EQ(card.appRows().size(), 1u);
    ProcessList* list = card.appRows().front()->processList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rows().size(), 12u);
    EXPECT_EQ(list->rows()[0]->process().pid, 101);
    EXPECT_EQ(list->moreTitle(), QStringLiteral("Show 8 More"));
    list->showAll();
    EXPECT_EQ(list->rows().size(), 20u);
    EXPECT_TRUE(list->moreTitle().isEmpty());

    // The last becomes the busiest and a 21st appears: the order holds, the newcomer follows.
    processes[19].cpu = 5;
    processes.push_back(process(500, "late", 9));
    publish({ app("Big", processes) });
    list = card.appRows().front()->processList();
    EXPECT_EQ(list->rows().back()->process().pid, 119);
    EXPECT_EQ(list->moreTitle(), QStringLiteral("Show 1 More"));

    // Closing and opening again starts afresh.
    card.toggle("id.Big");
    EXPECT_EQ(card.appRows().front()->processList(), nullptr);
    card.toggle("id.Big");
    EXPECT_EQ(card.appRows().front()->processList()->rows().front()->process().pid, 500);
}

TEST_F(AppListCardTest, FlatRowsShowPortsLockBarsAndTheirApp)
{
    AppUsage server = app("Server", { process(10, "node", 2, 10), process(11, "idle", 0, 10) });
    server.processes[1].limited = true;
    publish({ server }, { { 10, { 3000, 3001, 3002, 3003, 3004 } } });
    prefs->defaults().set("listMode", "processes");
    AppListCard card(*model, *prefs, Metric::cpu);
    ASSERT_EQ(card.processRows().size(), 2u);
    FlatProcessRow* busy = card.processRows()[0];
    FlatProcessRow* quiet = card.processRows()[1];
    EXPECT_EQ(busy->shownPorts(), (QList<int64_t> { 3000, 3001, 3002 }));
    EXPECT_TRUE(quiet->shownPorts().isEmpty());
    EXPECT_EQ(busy->detailText(), QStringLiteral("Server \u00b7 PID 10"));
    EXPECT_DOUBLE_EQ(busy->barFraction(), 1.0);
    EXPECT_DOUBLE_EQ(quiet->barFraction(), 0.0);
    EXPECT_FALSE(busy->showsLock());
    EXPECT_TRUE(quiet->showsLock());
    EXPECT_TRUE(busy->nameView()->findChild<HoverSource*>()) << "the name opens the process card";
    EXPECT_TRUE(card.appRows().empty());

    // The quit button and the menu only file a request.
    EXPECT_FALSE(busy->showsQuitButton());
    busy->requestQuit();
    ASSERT_TRUE(model->quitRequest());
    EXPECT_EQ(model->quitRequest()->identity(), "pid:10");
    std::unique_ptr<QMenu> menu(busy->buildMenu());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList { "Show Server Details\u2026", "Show Logs", "Quit Process\u2026", "Quit Server\u2026",
                          "Show in Files", "Copy PID", "Copy Path" }));
    busy->showDetails();
    EXPECT_EQ(model->inspectedAppID(), "id.Server");
}

TEST_F(AppListCardTest, AppRowButtonsAndMenuFollowKindAndHover)
{
    publish({ app("Editor", { process(501, "editor"), process(77, "helper"), process(1200, "x") }),
        app("System", { process(1, "init") }, AppIdentity::Kind::system) });
    AppListCard card(*model, *prefs, Metric::memory);
    AppRow* editor = nullptr;
    AppRow* system = nullptr;
    for (AppRow* row : card.appRows())
        (row->app().identity.name == "Editor" ? editor : system) = row;
    ASSERT_TRUE(editor && system);
    EXPECT_FALSE(editor->showsInfoButton());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(editor, &enter);
    QApplication::sendEvent(system, &enter);
    EXPECT_TRUE(editor->showsInfoButton());
    EXPECT_TRUE(editor->showsQuitButton());
    EXPECT_TRUE(system->showsInfoButton());
    EXPECT_FALSE(system->showsQuitButton());

    std::unique_ptr<QMenu> menu(system->buildMenu());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList { "Show Details\u2026", "Show Logs", "Copy Name", "Copy Process IDs" }));
    menu.reset(editor->buildMenu());
    menu->actions().back()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("501 77 1200"));
    EXPECT_TRUE(editor->nameView()->findChild<HoverSource*>());
}

TEST_F(AppListCardTest, ASingleClickTogglesOnlyAfterTheDoubleClickInterval)
{
    publish({ app("Editor", { process(501, "editor") }) });
    AppListCard card(*model, *prefs, Metric::cpu);
    card.resize(600, 300);
    card.show();
    AppRow* row = card.appRows().front();
    QWidget* header = row->header();
    click(header, QPoint(5, 5));
    EXPECT_FALSE(card.expanded().contains("id.Editor")) << "not before the interval";
    EXPECT_TRUE(waitFor([&] { return card.expanded().contains("id.Editor"); }));
}

} // namespace
} // namespace tarnel::test
