/*
 * Checks the card that lists apps or their processes: its order, bounds, search, open rows, menus,
 * hover effects, accessibility and the building of rows while scrolling. A test publishes a
 * snapshot to the model, and a card made on that model shows it and follows later ones; the test
 * then reads the rows back and acts on them through events or their own methods. The list mode
 * sits in the preferences, so a new card starts in the mode stored last. Animations and layouts
 * take several turns of the event loop, so checks that depend on them wait or settle first.
 */
#include "app/AppModelFixture.h"
#include "ui/apps/AppListCard.h"
#include "ui/apps/AppListFixtures.h"
#include "ui/apps/AppRow.h"
#include "ui/apps/FlatProcessRow.h"
#include "ui/apps/ProcessList.h"
#include "ui/apps/ProcessRow.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/Motion.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PortChip.h"
#include "ui/main/MainTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ReduceMotion.h"
#include "ui/apps/ListParts.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarnel::test {
namespace {

class AppListCardTest : public AppModelFixture {
protected:
    void publish(std::vector<AppUsage> apps, PortTable ports = {})
    {
        Snapshot snapshot = sample(++tick);
        snapshot.apps = std::move(apps);
        snapshot.ports = std::move(ports);
        // The process count is a field of its own and would not follow the list by itself. The
        // loop reads snapshot.apps because apps has been moved from by now.
        for (const AppUsage& a : snapshot.apps)
            snapshot.processCount += int64_t(a.processes.size());
        model->setSnapshot(std::move(snapshot));
    }

    // Processor use grows with i, so the last app made is the busiest. With one process for each
    // app, 61 apps are also 61 processes, one more than the process bound.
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

// The card in a scrolling page of a window 400 points tall, as the metric pages hold it.
struct ScrollingPage {
    // The window is held by value; the scroll area, the page and the card become its descendants
    // and are deleted with it. The model and the preferences have to outlive this struct, since
    // the card works on them.
    QWidget window;
    QScrollArea* scroll = new QScrollArea;
    AppListCard* card;

    ScrollingPage(AppModel& model, Preferences& prefs)
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(new QWidget); // room above, like the page's other cards
        column->itemAt(0)->widget()->setFixedHeight(150);
        card = new AppListCard(model, prefs, Metric::cpu);
        column->addWidget(card);
        column->addStretch(1);
        // Lets the page take the viewport's width and grow with the list, so that the list scrolls
        // up and down.
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        (new QVBoxLayout(&window))->addWidget(scroll);
        window.resize(700, 400);
        window.show();
        settle();
    }
    // Each level of the page lays out on its own turn of the event loop.
    static void settle()
    {
        for (int i = 0; i < 12; ++i)
            QApplication::processEvents();
    }
    void scrollTo(int value)
    {
        scroll->verticalScrollBar()->setValue(value);
        settle();
    }
    // Every built row lies in or near the viewport, where its place in the order puts it.
    template <typename Row>
    void expectPlaced(const std::vector<Row*>& rows, const std::vector<int>& tops) const
    {
        // A failed ASSERT leaves this helper only, not the test that called it. Here it keeps the
        // loop from reading past the end of tops.
        ASSERT_EQ(rows.size(), tops.size());
        const int viewTop = scroll->verticalScrollBar()->value();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_FALSE(rows[i]->isHidden());
            EXPECT_EQ(rows[i]->y(), tops[i]);
            // The tops count from the start of the list but the scroll bar counts from the start
            // of the page, so the row is mapped to the page before it is compared with the view,
            // with 200 points allowed on either side.
            const int y = rows[i]->mapTo(scroll->widget(), QPoint(0, 0)).y();
            EXPECT_GT(y + rows[i]->height(), viewTop - 200);
            EXPECT_LT(y, viewTop + scroll->viewport()->height() + 200);
        }
    }
};

TEST_F(AppListCardTest, BoundsAppsAt40AndProcessesAt60UntilShowAllOrSearch)
{
    publish(manyApps(61));
    AppListCard card(*model, *prefs, Metric::cpu);
    EXPECT_EQ(card.appRows().size(), 40u);
    EXPECT_EQ(card.showAllTitle(), QStringLiteral("Show All 61 Apps"));
    EXPECT_EQ(card.placeholder(), QStringLiteral("Filter 61 apps, PIDs or ports"));
    EXPECT_EQ(card.caption(), QStringLiteral("CPU"));
    // Each app's name contains the searched word, so the search narrows nothing and the change
    // from 40 to 61 comes from the lifted bound alone.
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

    // Exactly 40 apps fit the bound, so there is nothing left to offer. The new card starts with
    // apps because that mode was stored last, while the Show All of the first card does not carry
    // over to it.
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
    // B now has 0.9 against 0.1 and would move to the top if the order were free.
    publish({ app("A", { process(1, "a", 0.1) }), app("B", { process(2, "b", 0.9) }) });
    EXPECT_EQ(shownNames(card), (std::vector<std::string> { "A", "B" })) << "held while A is open";

    // An open app that the search hides does not hold the order.
    card.setSearch("B");
    card.setSearch("");
    card.toggle("id.A");
    // No app has this id, so although it counts as open it matches nothing in the list and holds
    // nothing.
    card.toggle("id.X");
    EXPECT_FALSE(card.isOrderFrozen(false));

    // The pointer over the list of a window that is not active holds nothing; a menu does.
    card.setPointerInList(true);
    EXPECT_FALSE(card.isOrderFrozen(false));
    // This menu is not the card's own, so a menu open elsewhere in the program holds the order as
    // well.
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
    // Use falls from 0.20 for pid 100 to 0.01 for pid 119, so the order by use is the order by
    // pid, apart from the changes made below.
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
    // Pid 101 ties with pid 100 at 0.20 and wins with a memory figure of 99 against 5. Twelve rows
    // are shown, which leaves 20 - 12 = 8 for the button.
    EXPECT_EQ(list->rows()[0]->process().pid, 101);
    EXPECT_EQ(list->moreTitle(), QStringLiteral("Show 8 More"));
    list->showAll();
    EXPECT_EQ(list->rows().size(), 20u);
    EXPECT_TRUE(list->moreTitle().isEmpty());

    // The last becomes the busiest and a 21st appears: the order holds, the newcomer follows.
    processes[19].cpu = 5;
    // Pid 119 has risen to 5 and pid 500 enters at 9, yet 119 keeps the twentieth and last row.
    // Show All covered the 20 processes of that moment, so the newcomer waits behind Show 1 More.
    processes.push_back(process(500, "late", 9));
    publish({ app("Big", processes) });
    list = card.appRows().front()->processList();
    EXPECT_EQ(list->rows().back()->process().pid, 119);
    EXPECT_EQ(list->moreTitle(), QStringLiteral("Show 1 More"));

    // Closing and opening again starts afresh.
    card.toggle("id.Big");
    EXPECT_EQ(card.appRows().front()->processList(), nullptr);
    card.toggle("id.Big");
    // Opening sorts anew, and pid 500 leads with 9.
    EXPECT_EQ(card.appRows().front()->processList()->rows().front()->process().pid, 500);
}

TEST_F(AppListCardTest, FlatRowsShowPortsLockBarsAndTheirApp)
{
    AppUsage server = app("Server", { process(10, "node", 2, 10), process(11, "idle", 0, 10) });
    server.processes[1].limited = true;
    publish({ server }, { { 10, { 3000, 3001, 3002, 3003, 3004 } } });
    // Stored before the card is made, so that the card starts with the flat process list.
    prefs->defaults().set("listMode", "processes");
    AppListCard card(*model, *prefs, Metric::cpu);
    ASSERT_EQ(card.processRows().size(), 2u);
    FlatProcessRow* busy = card.processRows()[0];
    FlatProcessRow* quiet = card.processRows()[1];
    // Five ports are open and the row shows the first three.
    EXPECT_EQ(busy->shownPorts(), (QList<int64_t> { 3000, 3001, 3002 }));
    EXPECT_TRUE(quiet->shownPorts().isEmpty());
    EXPECT_EQ(busy->detailText(), QStringLiteral("Server \u00b7 PID 10"));
    // The bars measure against the busiest process listed: 2 out of 2 fills one, 0 out of 2 leaves
    // the other empty.
    EXPECT_DOUBLE_EQ(busy->barFraction(), 1.0);
    EXPECT_DOUBLE_EQ(quiet->barFraction(), 0.0);
    EXPECT_FALSE(busy->showsLock());
    EXPECT_TRUE(quiet->showsLock());
    EXPECT_TRUE(busy->nameView()->findChild<HoverSource*>()) << "the name opens the process card";
    EXPECT_TRUE(card.appRows().empty());

    // Other ports keep the chips and change their numbers.
    const auto chips = busy->findChildren<PortChip*>();
    publish({ server }, { { 10, { 4000 } } });
    EXPECT_EQ(busy->shownPorts(), (QList<int64_t> { 4000 }));
    EXPECT_EQ(busy->findChildren<PortChip*>(), chips);
    EXPECT_EQ(chips.front()->port(), 4000);
    EXPECT_EQ(chips.front()->text(), QStringLiteral("4000"));
    EXPECT_FALSE(chips.front()->isHidden());
    EXPECT_TRUE(chips[1]->isHidden());
    publish({ server }, { { 10, { 3000, 3001, 3002, 3003, 3004 } } });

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
    // Asking a process row for details opens the app it belongs to.
    busy->showDetails();
    EXPECT_EQ(model->inspectedAppID(), "id.Server");
}

// Each row's name shows its hover text as the name reads, markup characters and all, not
// wrapped in the markup of an escape done twice ("<p>tool</p>").
TEST_F(AppListCardTest, RowNamesShowThemselvesAsTheirHoverText)
{
    publish({ app("Tool <b>", { process(10, "a<i>b", 2, 10), process(11, "c&d", 1, 5) }, AppIdentity::Kind::tool) });
    // The hover source is a child of the name it serves, so its parent is the widget to ask. The
    // tool tip event is sent by hand, as Qt would send it after a rest of the pointer, and the
    // text is read afterwards, so a text set in answer to the event counts too.
    const auto tipOf = [](QWidget* row) {
        auto* source = row->findChild<HoverSource*>();
        auto* name = source ? qobject_cast<QWidget*>(source->parent()) : nullptr;
        if (!name)
            return std::string("no name");
        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), name->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(name, &help);
        return name->toolTip().toStdString();
    };
    AppListCard card(*model, *prefs, Metric::cpu);
    card.toggle("id.Tool <b>");
    ASSERT_EQ(card.appRows().size(), 1u);
    AppRow* row = card.appRows().front();
    EXPECT_EQ(tipOf(row), plainToolTip(QStringLiteral("Tool <b>")).toStdString());
    ASSERT_TRUE(row->processList());
    EXPECT_EQ(tipOf(row->processList()->rows().front()), plainToolTip(QStringLiteral("a<i>b")).toStdString());

    prefs->defaults().set("listMode", "processes");
    AppListCard flat(*model, *prefs, Metric::cpu);
    ASSERT_EQ(flat.processRows().size(), 2u);
    // The rows go by processor use, 2 before 1, so the second one is "c&d".
    EXPECT_EQ(tipOf(flat.processRows()[1]), plainToolTip(QStringLiteral("c&d")).toStdString());
}

TEST_F(AppListCardTest, AppRowButtonsAndMenuFollowKindAndHover)
{
    publish({ app("Editor", { process(501, "editor"), process(77, "helper"), process(1200, "x") }),
        app("System", { process(1, "init") }, AppIdentity::Kind::system) });
    AppListCard card(*model, *prefs, Metric::memory);
    AppRow* editor = nullptr;
    AppRow* system = nullptr;
    // The conditional picks which of the two pointers is assigned: the row named Editor goes to
    // editor, the other one to system.
    for (AppRow* row : card.appRows())
        (row->app().identity.name == "Editor" ? editor : system) = row;
    ASSERT_TRUE(editor && system);
    EXPECT_FALSE(editor->showsInfoButton());
    // Both rows get an enter event and neither a leave, so both count as under the pointer at
    // once, which a real pointer could not bring about.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(editor, &enter);
    QApplication::sendEvent(system, &enter);
    EXPECT_TRUE(editor->showsInfoButton());
    EXPECT_TRUE(editor->showsQuitButton());
    EXPECT_TRUE(system->showsInfoButton());
    EXPECT_FALSE(system->showsQuitButton());
    // A button that is not drawn is no control to assistive tools either.
    const auto quitOffered = [](AppRow* row) {
        // Goes through the header's accessible children and looks for a name that begins with
        // Quit, so it finds what a screen reader would be offered and not what is painted.
        QAccessibleInterface* header = QAccessible::queryAccessibleInterface(row->header());
        for (int i = 0; header && i < header->childCount(); ++i)
            if (header->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("Quit ")))
                return true;
        return false;
    };
    EXPECT_TRUE(quitOffered(editor)) << "under the pointer";
    EXPECT_FALSE(quitOffered(system));

    std::unique_ptr<QMenu> menu(system->buildMenu());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList { "Show Details\u2026", "Show Logs", "Copy Name", "Copy Process IDs" }));
    menu.reset(editor->buildMenu());
    // The last entry copies the ids in the order the app was given them, 501, 77, 1200, and not
    // sorted by number.
    menu->actions().back()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("501 77 1200"));
    EXPECT_TRUE(editor->nameView()->findChild<HoverSource*>());
}

// The row's buttons fade with the pointer and its processes unfold below it; with less motion
// wished for, both happen at once.
TEST_F(AppListCardTest, AnAppRowFadesItsButtonsAndUnfoldsItsProcesses)
{
    publish({ app("Editor", { process(501, "editor"), process(77, "helper") }) });
    // The wish for less motion is one setting for the whole process. Each pass sets it before it
    // makes its card, and the end of the test turns it off again for the tests that follow.
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        ReduceMotion::shared().setReduceMotion(reduced);
        AppListCard card(*model, *prefs, Metric::cpu);
        card.resize(600, 400);
        card.show();
        AppRow* row = card.appRows().front();
        auto* quit = row->header()->findChildren<SymbolButton*>().back();
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(row, &enter);
        EXPECT_TRUE(row->showsQuitButton());
        // With motion the row reports its button at once while the opacity still climbs. With less
        // motion the block is skipped, and the check after it demands full opacity without any
        // wait.
        if (!reduced) {
            EXPECT_LT(quit->opacity(), 1.0) << "fading in";
            EXPECT_TRUE(waitFor([&] { return quit->opacity() == 1.0; }));
        }
        EXPECT_EQ(quit->opacity(), 1.0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        // The row stops reporting the button as soon as the pointer leaves, though with motion the
        // widget stays until it has faded out.
        EXPECT_FALSE(row->showsQuitButton());
        EXPECT_EQ(quit->isHidden(), reduced) << "gone at once only under reduced motion";
        EXPECT_TRUE(waitFor([&] { return quit->isHidden(); }));

        card.toggle("id.Editor");
        // The row is fetched again after the toggle, so the test does not depend on the card
        // keeping the same row object.
        row = card.appRows().front();
        ProcessList* list = row->processList();
        ASSERT_TRUE(list);
        // A QPointer turns null when its widget is deleted, so the test can see the holder go
        // without touching freed memory.
        QPointer<Unfolding> holder = qobject_cast<Unfolding*>(list->parentWidget());
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->openness() < 1.0, !reduced);
        EXPECT_TRUE(waitFor([&] { return holder->openness() == 1.0; }));
        card.toggle("id.Editor");
        // A closed row gives up its list at once, while the holder around it may still be folding
        // on screen.
        EXPECT_EQ(card.appRows().front()->processList(), nullptr);
        EXPECT_TRUE(waitFor([&] {
            // Outside a running event loop, processEvents() leaves DeferredDelete events in the
            // queue. They are delivered by hand here, or the folded holder would never go and the
            // wait would run out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !holder;
        })) << "folded away, then gone";
    }
    ReduceMotion::shared().setReduceMotion(false);
}

// While a row's processes fold away it is closed but still tall: that height is no closed row's.
TEST_F(AppListCardTest, RowsAreAsTallAfterARowWasOpenedAndClosedAsBefore)
{
    publish({ app("Editor", { process(501, "editor"), process(77, "helper"), process(78, "helper") }),
        app("Notes", { process(601, "notes") }) });
    AppListCard card(*model, *prefs, Metric::cpu);
    card.resize(600, 400);
    card.show();
    auto heights = [&card] {
        std::vector<int> all;
        for (const AppRow* row : card.appRows())
            all.push_back(row->height());
        return all;
    };
    const std::vector<int> before = heights();
    ASSERT_EQ(before.size(), 2u);
    card.toggle("id.Editor");
    AppRow* row = nullptr;
    for (AppRow* shown : card.appRows())
        if (shown->app().id() == "id.Editor")
            row = shown;
    ASSERT_TRUE(row && row->processList());
    QPointer<Unfolding> holder = qobject_cast<Unfolding*>(row->processList()->parentWidget());
    ASSERT_TRUE(holder);
    // Waits for the list to unfold completely, so that closing starts from the row's full height.
    EXPECT_TRUE(waitFor([&] { return holder->openness() == 1.0; }));
    card.toggle("id.Editor");
    // True right after the toggle: the row is closed but its holder is still there. The state has
    // ended once the holder is gone.
    EXPECT_TRUE(row->isFolding());
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !holder;
    }));
    EXPECT_FALSE(row->isFolding());
    EXPECT_TRUE(waitFor([&] { return heights() == before; }))
        << "rows of " << heights().front() << " and " << heights().back() << " points, were " << before.front();
}

TEST_F(AppListCardTest, ASingleClickTogglesOnlyAfterTheDoubleClickInterval)
{
    publish({ app("Editor", { process(501, "editor") }) });
    AppListCard card(*model, *prefs, Metric::cpu);
    card.resize(600, 300);
    card.show();
    AppRow* row = card.appRows().front();
    QWidget* header = row->header();
    // A second click within the interval would make this a double click, so the row can't act on
    // the first one yet.
    click(header, QPoint(5, 5));
    EXPECT_FALSE(card.expanded().contains("id.Editor")) << "not before the interval";
    EXPECT_TRUE(waitFor([&] { return card.expanded().contains("id.Editor"); }));
}

// Assistive technologies name the row's actions, and the processes' action follows the row.
TEST_F(AppListCardTest, AnAppRowNamesItsActions)
{
    publish({ app("Editor", { process(501, "editor") }) });
    AppListCard card(*model, *prefs, Metric::cpu);
    card.resize(600, 300);
    card.show();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(card.appRows().front()->header());
    ASSERT_TRUE(spoken && spoken->actionInterface());
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    // The press action carries Qt's own name. Of the row's two further actions, the one for the
    // processes changes its name when the row opens.
    EXPECT_EQ(spoken->actionInterface()->actionNames(),
        (QStringList { QAccessibleActionInterface::pressAction(), "Show Details", "Show Processes" }));
    spoken->actionInterface()->doAction("Show Processes");
    EXPECT_TRUE(waitFor([&] { return card.expanded().contains("id.Editor"); }));
    // The interface is asked for again because opening the row may have given it another header,
    // and with it another interface.
    spoken = QAccessible::queryAccessibleInterface(card.appRows().front()->header());
    EXPECT_TRUE(spoken->actionInterface()->actionNames().contains("Hide Processes"));
    spoken->actionInterface()->doAction("Show Details");
    EXPECT_EQ(model->inspectedAppID(), std::optional<std::string>("id.Editor"));
}

TEST_F(AppListCardTest, InAScrollingPageOnlyTheRowsInSightAreBuiltAndFilled)
{
    // 500 processes, the busiest first by pid, a search that lifts the bound.
    std::vector<ProcessUsage> processes;
    // Pid 1000 + i uses 0.001 * (500 - i), so falling use and rising pid give the same order, and
    // a pid alone tells a row's place in the list.
    for (int i = 0; i < 500; ++i)
        processes.push_back(process(1000 + i, "worker-" + std::to_string(i), 0.001 * (500 - i), 10));
    // The last process alone has a port, which shows later that the row at the end was filled with
    // its own data.
    publish({ app("Farm", processes) }, { { 1499, { 8080 } } });
    prefs->defaults().set("listMode", "processes");
    ScrollingPage page(*model, *prefs);
    AppListCard& card = *page.card;
    card.setSearch("worker");
    page.settle();

    auto builtPids = [&] {
        std::vector<int> pids;
        for (FlatProcessRow* row : card.processRows())
            pids.push_back(row->process().pid);
        return pids;
    };
    // Takes the rows built at this moment and checks that they form one run from firstPid without
    // gaps, each placed by its position in the whole list and not among the built rows.
    auto expectRun = [&](int firstPid) {
        const auto pids = builtPids();
        ASSERT_FALSE(pids.empty());
        EXPECT_LT(pids.size(), 40u) << "only the rows in sight";
        EXPECT_EQ(pids.front(), firstPid);
        for (std::size_t i = 1; i < pids.size(); ++i)
            EXPECT_EQ(pids[i], pids[i - 1] + 1) << "in the list's order";
        const int height = card.processRows().front()->height();
        std::vector<int> tops;
        // Rows lie 2 points apart, so a top is the row's place times its height plus 2: at 28
        // points a row, pid 1010 starts at 10 * 30 = 300. The whole list then needs 500 * 30 - 2 =
        // 14,998 points, as no gap follows the last row.
        for (int pid : pids)
            tops.push_back((pid - 1000) * (height + 2));
        page.expectPlaced(card.processRows(), tops);
        // The list is as tall as all 500 rows, built or not.
        EXPECT_GE(card.listBlock()->height(), 500 * (height + 2) - 2);
    };
    expectRun(1000);

    // Scrolled to the end: the last rows are built, filled and placed; the first ones are not shown.
    QScrollBar* bar = page.scroll->verticalScrollBar();
    page.scrollTo(bar->maximum());
    const auto atEnd = builtPids();
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(), 1499);
    // Given the run's own first pid, this call checks the order and the placing; that the run
    // reaches the end of the list is checked above.
    expectRun(atEnd.front());
    EXPECT_EQ(card.processRows().back()->shownPorts(), (QList<int64_t> { 8080 }));
    EXPECT_EQ(card.processRows().back()->detailText(), QStringLiteral("Farm \u00b7 PID 1499"));

    // A new sample refills the rows in sight.
    processes.back().name = "renamed";
    // This snapshot has no port table, so the last row has to lose its chip as well as change its
    // name.
    publish({ app("Farm", processes) });
    page.settle();
    EXPECT_TRUE(card.processRows().back()->shownPorts().isEmpty());
    EXPECT_EQ(card.processRows().back()->process().name, "renamed");

    // Back in the middle, the search narrowed to one process: one row at the top, the list shrinks.
    page.scrollTo(bar->maximum() / 2);
    expectRun(builtPids().front());
    // The names end at worker-499, so this text can match only a pid.
    card.setSearch("1250");
    page.settle();
    ASSERT_EQ(builtPids(), (std::vector<int> { 1250 }));
    EXPECT_LT(card.listBlock()->height(), 200);
}

TEST_F(AppListCardTest, AnOpenAppRowKeepsItsListWhileScrolledOutOfSight)
{
    std::vector<AppUsage> apps;
    for (int i = 0; i < 120; ++i) {
        std::vector<ProcessUsage> processes;
        // App 0 alone gets 20 processes. Each app's pids start 100 after those of the app before,
        // so none clash, and use falls as i rises, so the apps stand in the order of their
        // numbers.
        for (int p = 0; p < (i == 0 ? 20 : 1); ++p)
            processes.push_back(process(10000 + 100 * i + p, "p" + std::to_string(p), 0.01 * (120 - i), 10));
        apps.push_back(app("App " + std::to_string(i), processes));
    }
    publish(apps);
    ScrollingPage page(*model, *prefs);
    AppListCard& card = *page.card;
    // The 120 apps are far over the bound of 40, which the search lifts.
    card.setSearch("App");
    card.toggle("id.App 0");
    page.settle();
    ASSERT_FALSE(card.appRows().empty());
    AppRow* open = card.appRows().front();
    ProcessList* list = open->processList();
    ASSERT_TRUE(list);
    auto* unfolding = qobject_cast<Unfolding*>(list->parentWidget());
    ASSERT_TRUE(unfolding);
    // The row grows while its list unfolds, so heights and positions are compared only after it
    // has finished.
    ASSERT_TRUE(waitFor([&] { return unfolding->openness() == 1.0; })) << "the list has unfolded";
    list->showAll();
    page.settle();
    EXPECT_LT(card.appRows().size(), 40u);
    EXPECT_EQ(open->height(), open->sizeHint().height());

    // The rows below start under the open row, however tall it grew.
    page.scrollTo(open->height());
    AppRow* second = nullptr;
    for (AppRow* row : card.appRows())
        if (row->app().identity.name == "App 1")
            second = row;
    ASSERT_TRUE(second);
    // The next row is placed by the open row's real height, with all 20 processes in it, plus the
    // gap of 2 points.
    EXPECT_EQ(second->y(), open->height() + 2);

    QScrollBar* bar = page.scroll->verticalScrollBar();
    page.scrollTo(bar->maximum());
    EXPECT_EQ(card.appRows().back()->app().identity.name, "App 119");
    // The last row ends exactly where the inner list ends, so the heights counted for rows that
    // are not built add up and leave no empty strip.
    EXPECT_EQ(card.appRows().back()->y() + card.appRows().back()->height(), card.listBlock()->findChild<QWidget*>()->height());
    // Out of sight, the open row is hidden and kept for its app. A new sample arrives in the
    // meantime, and the same row and the same list must still be there after scrolling back.
    EXPECT_TRUE(open->isHidden());
    publish(apps);
    page.settle();
    page.scrollTo(0);
    ASSERT_EQ(card.appRows().front(), open);
    EXPECT_EQ(open->processList(), list) << "the open list is the same, Show All and all";
    EXPECT_EQ(list->rows().size(), 20u);
}

} // namespace
} // namespace tarnel::test
