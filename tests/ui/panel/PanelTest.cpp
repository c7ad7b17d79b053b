/*
 * Tests the menu bar panel from its plain functions (tab lists, key actions, placement, tile
 * contents, app ranking) up to the built widget. The widget tests set up a PanelWorld, pick a tab
 * on its model, put a MenuBarPanel over it and read the widgets back, with world.show standing for
 * a new sample. Where a test must not wait for the panel to notice a sample, it calls rebuildPage
 * itself. Registered pages and sections and the ReduceMotion setting are shared by the whole
 * process: tests put ReduceMotion back, while registrations stay for the tests that follow.
 */
#include "app/AppModel.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelSoundSection.h"
#include "ui/main/ContainersView.h"
#include "ui/main/SoundViews.h"
#include "ui/panel/PanelPages.h"
#include "ui/panel/PanelTileContent.h"
#include "ui/panel/PanelTopApps.h"
#include "ui/panel/PanelFixture.h"
#include "ui/kit/Palette.h"
#include "ui/kit/StatusBanner.h"
#include "ui/kit/TextScale.h"
#include "model/Format.h"

#include "logs/LogTarget.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLayout>
#include <cmath>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include "platform/desktop/ReduceMotion.h"
#include "ui/hover/WaitFor.h"

using namespace tarnel;
using namespace tarnel::panelfixture;

namespace {

// Registration takes no model or panel and changes what panelTabs returns from then on, so the
// checks against own have to come before the two registrations.
TEST(PanelTabs, OfferedTabsWithAndWithoutDockerAndRegisteredPages)
{
    const std::vector<Pane> own { Pane::overview, Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu,
        Pane::battery };
    EXPECT_EQ(panelTabs(false), own);
    EXPECT_EQ(panelTabs(true), own); // no containers page registered yet

    registerPanelPage(Pane::containers, [](AppModel&, Preferences&) { return new QLabel(QStringLiteral("containers")); });
    registerPanelPage(Pane::sound, [](AppModel&, Preferences&) { return new QLabel(QStringLiteral("sound")); });
    std::vector<Pane> withSound = own;
    withSound.push_back(Pane::sound);
    // The containers page is registered by now, yet without Docker its tab is still left out;
    // sound needs no such condition.
    EXPECT_EQ(panelTabs(false), withSound);
    std::vector<Pane> withDocker = own;
    withDocker.push_back(Pane::containers);
    withDocker.push_back(Pane::sound);
    EXPECT_EQ(panelTabs(true), withDocker);

    PanelWorld world;
    // Chosen before the panel exists, so the panel has to build the registered page in its
    // constructor rather than on a tab change.
    world.model->setPanelTab(Pane::sound);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    ASSERT_NE(qobject_cast<QLabel*>(panel.page()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(panel.page())->text(), QStringLiteral("sound"));
}

// The selection's pill slides from the old tab to the new one, and jumps under Reduce Motion.
TEST(PanelTabs, ThePillSlidesToTheChosenTab)
{
    PanelWorld world;
    world.model->setPanelTab(Pane::overview);
    // The strip stands alone here, without a MenuBarPanel to pass on the model's change, which is
    // why selectionChanged is called by hand after each setPanelTab.
    PanelTabs tabs(*world.model);
    tabs.resize(320, 32);
    tabs.show();
    EXPECT_EQ(tabs.pillRect(), tabs.tabRect(0));
    // Memory is the third tab, index 2, so the pill travels rightwards and has a smaller left edge
    // until it arrives.
    world.model->setPanelTab(Pane::memory);
    tabs.selectionChanged();
    EXPECT_LT(tabs.pillRect().left(), tabs.tabRect(2).left()) << "on its way";
    EXPECT_TRUE(tarnel::test::waitFor([&] { return tabs.pillRect() == tabs.tabRect(2); }, 10000));

    // Shared by the whole process, so it is set back at the end. Between the two calls stand only
    // EXPECT checks, which don't leave the test on failure; an ASSERT there could skip the reset
    // and change later tests.
    ReduceMotion::shared().setReduceMotion(true);
    world.model->setPanelTab(Pane::cpu);
    tabs.selectionChanged();
    EXPECT_EQ(tabs.pillRect(), tabs.tabRect(1));
    ReduceMotion::shared().setReduceMotion(false);
}

// The page of the tab left behind fades out over the new one; under Reduce Motion it goes at once.
TEST(MenuBarPanelTest, ThePageLeftBehindFadesOut)
{
    PanelWorld world;
    world.show(busySnapshot());
    world.model->setPanelTab(Pane::overview);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    panel.resize(320, 600);
    panel.show();
    // Lets the first show and layout settle, so that the fade seen below comes from the tab change
    // alone.
    QApplication::processEvents();
    EXPECT_FALSE(panel.pageFading());
    world.model->setPanelTab(Pane::memory);
    // Read without running the event loop: the panel answers setPanelTab within the call itself.
    EXPECT_TRUE(panel.pageFading());
    EXPECT_TRUE(tarnel::test::waitFor([&] { return !panel.pageFading(); }, 10000));

    // The servers page widens the panel, and leaving it narrows it, smoothly.
    const double scale = TextScale::shared().value();
    const int narrow = int(std::lround(320 * scale));
    const int wide = int(std::lround(380 * scale));
    // An ASSERT, because the checks of the widening below mean nothing unless the panel starts out
    // narrow.
    ASSERT_EQ(panel.width(), narrow);
    // Measured from the right edge, which the panel keeps where it grows.
    const auto tabsFromRight = [&] { return QRect(panel.width() - panel.tabs()->geometry().right(), 0, panel.tabs()->width(), 0); };
    const QRect tabsBefore = tabsFromRight();
    world.model->setPanelTab(Pane::projects);
    // Nothing has run since the tab change, so an unchanged width shows that the glide starts at
    // the old width instead of jumping.
    EXPECT_EQ(panel.width(), narrow) << "starts from where it was";
    EXPECT_TRUE(tarnel::test::waitFor([&] { return panel.width() == wide; }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(tabsFromRight(), tabsBefore) << "no tab moves under the pointer while the page widens";

    ReduceMotion::shared().setReduceMotion(true);
    // Leads from the wide projects page back to a narrow one, so the fade and the width are both
    // checked without motion.
    world.model->setPanelTab(Pane::cpu);
    QApplication::processEvents();
    EXPECT_FALSE(panel.pageFading());
    EXPECT_EQ(panel.width(), narrow) << "at once";
    ReduceMotion::shared().setReduceMotion(false);
}

// "+1 more" in the panel's health banner unfolds the other issue, and the next sample (which
// builds the page anew) leaves it unfolded.
TEST(MenuBarPanelTest, TheBannersMoreLinkUnfoldsAndStaysUnfolded)
{
    PanelWorld world;
    world.show(busySnapshot());
    world.model->setPanelTab(Pane::overview);
    // Two issues: the first fills the banner's headline and the second is folded away behind "+1
    // more".
    world.model->setHealthIssues({ HealthStatus { HealthStatus::Level::warning, "Head", "Head detail", {}, "head" },
        HealthStatus { HealthStatus::Level::notice, "Second", "Second detail", {}, "second" } });
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    panel.resize(320, 600);
    panel.show();
    QApplication::processEvents();
    // Looked up afresh on each use, since a rebuilt page brings a new banner and a stored pointer
    // would be left behind.
    auto banner = [&] { return panel.findChild<StatusBanner*>(); };
    ASSERT_NE(banner(), nullptr);
    QPushButton* more = nullptr;
    for (auto* button : banner()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("+1 more"))
            more = button;
    ASSERT_NE(more, nullptr);
    more->click();
    // The click acts at once; no events need to run before the banner reports itself unfolded.
    EXPECT_TRUE(banner()->showsMore());
    world.show(busySnapshot());
    ASSERT_TRUE(tarnel::test::waitFor([&] { return banner() && banner()->isVisibleTo(&panel); }, 5000));
    // A QPointer turns null if this banner is deleted, so comparing it with the current one below
    // never reads a dead object.
    QPointer<StatusBanner> first = banner();
    // Waits for a banner other than first, one that is visible in the panel. Without that
    // condition the old, already unfolded banner would satisfy the check and say nothing about the
    // rebuild.
    EXPECT_TRUE(tarnel::test::waitFor([&] {
        if (!banner() || banner() == first || !banner()->isVisibleTo(&panel))
            return false;
        // The flag alone isn't enough: the second issue's label must be there and visible within
        // the banner too.
        for (auto* label : banner()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Second") && label->isVisibleTo(banner()))
                return banner()->showsMore();
        return false;
    }, 5000)) << "unfolded after the page was built again";

    // Once the machine is fine the banner goes; the one that comes back starts folded.
    world.model->setHealthIssues({ HealthStatus { HealthStatus::Level::good, "Running smoothly", "", {}, "good" } });
    world.show(busySnapshot());
    ASSERT_TRUE(tarnel::test::waitFor([&] { return !banner(); }, 5000));
    world.model->setHealthIssues({ HealthStatus { HealthStatus::Level::warning, "Head", "Head detail", {}, "head" },
        HealthStatus { HealthStatus::Level::notice, "Second", "Second detail", {}, "second" } });
    world.show(busySnapshot());
    ASSERT_TRUE(tarnel::test::waitFor([&] { return banner() && banner()->isVisibleTo(&panel); }, 5000));
    // The same two issues as at the start, yet folded: the choice outlives a rebuild of the page
    // but not the banner's absence.
    EXPECT_FALSE(banner()->showsMore());
}

// The open panel is one of the application's windows to assistive tools (a Qt popup is not,
// of itself), and its tab strip is a list of tabs named after their panes, the selected one
// marked, each pressed as a click would.
TEST(MenuBarPanelTest, AssistiveToolsReachThePanelAndItsTabs)
{
    PanelWorld world;
    world.show(busySnapshot());
    world.model->setPanelTab(Pane::overview);
    // Unlike most panels in these tests it isn't embedded, because the point is how it is listed
    // as a window of its own.
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.resize(320, 600);
    panel.show();
    QApplication::processEvents();

    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(window, nullptr);
    // indexOfChild gives a negative number for a window that isn't listed; the index is then used
    // to go back from the application to the panel, so both directions must agree.
    const int index = app->indexOfChild(window);
    ASSERT_GE(index, 0) << "the open panel is listed with the application's windows";
    EXPECT_EQ(app->child(index)->object(), &panel);

    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(panel.tabs());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    const auto& tabs = panel.tabs()->tabs();
    // Stops the test if the counts differ, since the loop uses one index for the strip's children
    // and for the panes.
    ASSERT_EQ(strip->childCount(), int(tabs.size()));
    // Stays -1 if no memory tab is met, which the ASSERT after the loop catches before it is used
    // as an index.
    int memory = -1;
    for (int i = 0; i < strip->childCount(); ++i) {
        QAccessibleInterface* tab = strip->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name).toStdString(), std::string(paneTitle(tabs[std::size_t(i)])));
        EXPECT_EQ(bool(tab->state().selected), tabs[std::size_t(i)] == Pane::overview);
        EXPECT_EQ(strip->indexOfChild(tab), i);
        if (tabs[std::size_t(i)] == Pane::memory)
            memory = i;
    }
    ASSERT_GE(memory, 0);
    auto* press = strip->child(memory)->actionInterface();
    ASSERT_NE(press, nullptr);
    // Goes through the accessible action, with no mouse event, and must still change the model's
    // tab.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(world.model->panelTab(), Pane::memory);
    // The tab is asked for again, so the selected state comes from the strip as it is after the
    // press.
    EXPECT_TRUE(strip->child(memory)->state().selected);

    panel.hide();
    // The panel object still exists, so its interface can be looked up; being hidden is enough to
    // take it off the list.
    EXPECT_LT(app->indexOfChild(window), 0) << "a closed panel is no window";
}

// The compact sound view follows the model itself; the panel building it anew on each sample
// threw away its scroll position (and a drag, an open picker) every second, so a wheel or the
// scroll bar seemed to move nothing.
TEST(PanelPages, ARegisteredPageOutlivesTheSamplesWithItsScrollPosition)
{
    // Replaces any sound page registered earlier in the same process: the cast to SoundView below
    // would fail with the plain label of the first test.
    registerPanelPage(Pane::sound, [](AppModel& model, Preferences&) { return new SoundView(model, true); });
    PanelWorld world;
    world.show(busySnapshot());
    world.model->setPanelTab(Pane::sound);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    // Kept as a QPointer so that the end of the test can see the page being deleted.
    QPointer<QWidget> page = panel.page();
    auto* sound = qobject_cast<SoundView*>(page.data());
    ASSERT_NE(sound, nullptr);
    sound->setFixedHeight(150); // shorter than its cards: it scrolls
    panel.resize(320, 600);
    panel.show();
    QApplication::processEvents();
    auto* area = sound->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // setValue clamps to the maximum, so a shorter range would make the 40 set below, and the
    // checks on it, untrue.
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(40);

    // Each round raises the revision twice, once in show and once here, and rebuilds by hand, so a
    // page that were replaced on a sample would surely be replaced here.
    for (int sample = 0; sample < 3; ++sample) {
        world.show(busySnapshot(), false);
        world.model->setRevision(world.model->revision() + 1);
        panel.rebuildPage();
        QApplication::processEvents();
    }
    EXPECT_EQ(panel.page(), sound);
    EXPECT_EQ(bar->value(), 40);
    // The scroll bar's value could survive while the contents jumped; a position of -40 shows that
    // they are still scrolled by as much.
    EXPECT_EQ(area->widget()->pos().y(), -40);

    // Chosen again, the tab gets a page of its own.
    world.model->setPanelTab(Pane::cpu);
    world.model->setPanelTab(Pane::sound);
    // Deletion asked for with deleteLater waits in the event queue, and this delivers it now.
    // Without it the old page could still exist when the next line looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    EXPECT_NE(qobject_cast<SoundView*>(panel.page()), nullptr);
}

// The containers tab lays its view out to the cards, as the sound tab does: no small box of its
// own to scroll while the panel has room.
TEST(PanelPages, TheContainersPageIsAsTallAsItsCards)
{
    // Like the sound page this stays registered, so tests that run later in the same process also
    // see it.
    registerPanelPage(Pane::containers, [](AppModel& model, Preferences&) { return new ContainersView(model, true); });
    PanelWorld world;
    Snapshot snapshot = busySnapshot();
    ContainerUsage db;
    db.id = "a1";
    db.name = "shop-postgres-1";
    db.image = "postgres:16-alpine";
    db.status = "Up 3 hours";
    db.ports = "0.0.0.0:5432->5432/tcp";
    // Copies the image and status from db, then gets its own id and name and loses its ports, so
    // that one card has a port line to show and the other doesn't.
    ContainerUsage worker = db;
    worker.id = "b2";
    worker.name = "shop-worker-with-a-really-long-container-name-1";
    worker.ports.clear();
    snapshot.containers = { { db, worker }, std::nullopt, {} };
    world.show(snapshot);
    // The containers tab is offered only where Docker is present, so this comes before the tab is
    // chosen.
    world.model->setDockerInstalled(true);
    world.model->setPanelTab(Pane::containers);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    // Lets the panel take its own preferred size. A fixed height, as in other tests, would hide
    // whether the page asks for enough room.
    panel.adjustSize();
    panel.show();
    QApplication::processEvents();
    auto* view = qobject_cast<ContainersView*>(panel.page());
    ASSERT_NE(view, nullptr);
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // A maximum of 0 means there is nothing to scroll. The next check adds the other half, that no
    // empty space is left under the cards.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->viewport()->height(), area->widget()->height());
}

// Drives panelKeyAction directly, without a panel or model: the key, modifiers, text, current tab
// and offered tabs go in and an action comes out.
TEST(PanelKeyboard, KeysAsATable)
{
    const std::vector<Pane> ten { Pane::overview, Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu,
        Pane::thermals, Pane::battery, Pane::projects, Pane::sound };
    std::vector<Pane> eleven = ten;
    // Puts containers at index 9, in front of sound, which moves to index 10. Ctrl-0 means the
    // tenth tab, so it picks sound from ten and containers from eleven.
    eleven.insert(eleven.begin() + 9, Pane::containers);
    using K = PanelKeyAction::Kind;
    // For kinds other than select the pane isn't compared, and those rows just carry overview as a
    // filler.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        Pane current;
        const std::vector<Pane>* tabs;
        K kind;
        Pane pane;
    };
    // Tab, Backtab and the plain arrows wrap round: Backtab on overview gives sound, the last of
    // ten, and Tab on sound gives overview. Escape closes whatever the modifiers, while Tab with
    // Ctrl or Alt, a shifted digit and a modified arrow pass.
    const Case cases[] = {
        { Qt::Key_Escape, Qt::NoModifier, {}, Pane::cpu, &ten, K::close, Pane::overview },
        { Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier, {}, Pane::cpu, &ten, K::close, Pane::overview },
        { Qt::Key_Tab, Qt::NoModifier, {}, Pane::overview, &ten, K::select, Pane::cpu },
        { Qt::Key_Backtab, Qt::ShiftModifier, {}, Pane::overview, &ten, K::select, Pane::sound },
        { Qt::Key_Tab, Qt::NoModifier, {}, Pane::sound, &ten, K::select, Pane::overview },
        { Qt::Key_Tab, Qt::NoModifier, {}, Pane::containers, &ten, K::select, Pane::cpu }, // not offered: from 0
        { Qt::Key_Tab, Qt::ControlModifier, {}, Pane::overview, &ten, K::pass, Pane::overview },
        { Qt::Key_Tab, Qt::AltModifier, {}, Pane::overview, &ten, K::pass, Pane::overview },
        { Qt::Key_1, Qt::ControlModifier, "1", Pane::gpu, &ten, K::select, Pane::overview },
        { Qt::Key_9, Qt::ControlModifier, "9", Pane::gpu, &ten, K::select, Pane::projects },
        { Qt::Key_0, Qt::ControlModifier, "0", Pane::gpu, &ten, K::select, Pane::sound },
        { Qt::Key_0, Qt::ControlModifier, "0", Pane::gpu, &eleven, K::select, Pane::containers },
        { Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, "!", Pane::gpu, &ten, K::pass, Pane::overview },
        { Qt::Key_7, Qt::ControlModifier, "7", Pane::gpu, &ten, K::select, Pane::thermals },
        { Qt::Key_A, Qt::NoModifier, "a", Pane::gpu, &ten, K::pass, Pane::overview },
        { Qt::Key_Right, Qt::NoModifier, {}, Pane::overview, &ten, K::select, Pane::cpu },
        { Qt::Key_Left, Qt::NoModifier, {}, Pane::overview, &ten, K::select, Pane::sound },
        { Qt::Key_Left, Qt::ShiftModifier, {}, Pane::cpu, &ten, K::pass, Pane::overview },
        { Qt::Key_Down, Qt::NoModifier, {}, Pane::cpu, &ten, K::focusNext, Pane::overview },
        { Qt::Key_Up, Qt::NoModifier, {}, Pane::cpu, &ten, K::focusPrevious, Pane::overview },
        { Qt::Key_Up, Qt::ControlModifier, {}, Pane::cpu, &ten, K::pass, Pane::overview },
    };
    for (const Case& c : cases) {
        const auto action = panelKeyAction(c.key, c.modifiers, c.text, c.current, *c.tabs);
        EXPECT_EQ(action.kind, c.kind) << c.key;
        if (c.kind == K::select) {
            EXPECT_EQ(action.pane, c.pane) << c.key;
        }
    }
    // Ctrl-digit beyond the offered tabs passes.
    const std::vector<Pane> seven(ten.begin(), ten.begin() + 7);
    EXPECT_EQ(panelKeyAction(Qt::Key_9, Qt::ControlModifier, "9", Pane::cpu, seven).kind, K::pass);
}

// Follows the section through the whole cycle of nothing playing, six apps playing, another tab
// and silence again. Each visibility check comes straight after the model's change, with no event
// loop in between.
TEST(PanelOverview, TheSoundSectionListsTheFirstFourPlayingAppsOnTheOverviewOnly)
{
    PanelWorld world;
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    panel.show();
    world.model->setPanelTab(Pane::overview);
    // Nothing plays: no section, no empty card.
    EXPECT_FALSE(panel.soundSection()->isVisibleTo(&panel));

    // Six apps, two more than the section has room for; a long name comes first.
    std::vector<AudioApp> apps;
    for (const char* name : { "Music Player With A Rather Long Name", "paplay", "Browser", "Podcasts", "Radio", "Chat" })
        apps.push_back({ std::string("id.") + name, name, std::nullopt, true, 1.0f });
    world.model->setAudioApps(apps);
    ASSERT_TRUE(panel.soundSection()->isVisibleTo(&panel));
    // Stops the test on a wrong count, because rows are read by index from here on.
    ASSERT_EQ(panel.soundSection()->rows().size(), PanelSoundSection::MaxRows);
    EXPECT_EQ(panel.soundSection()->rows()[1]->app().name, "paplay");
    // Under the busiest apps.
    ASSERT_TRUE(panel.topApps());
    // Positions are only worked out when the layout runs. No events are processed in this test, so
    // the layout is forced before the two y values are compared.
    panel.layout()->activate();
    EXPECT_GT(panel.soundSection()->y(), panel.topApps()->y());

    // A sample keeps the rows (a held slider survives it).
    VolumeRow* first = panel.soundSection()->rows()[0];
    panel.rebuildPage();
    // Comparing pointers shows that the row is the same widget and not a new one with equal
    // contents.
    EXPECT_EQ(panel.soundSection()->rows()[0], first);

    world.model->setPanelTab(Pane::cpu);
    EXPECT_FALSE(panel.soundSection()->isVisibleTo(&panel));
    world.model->setPanelTab(Pane::overview);
    EXPECT_TRUE(panel.soundSection()->isVisibleTo(&panel));
    world.model->setAudioApps({});
    EXPECT_FALSE(panel.soundSection()->isVisibleTo(&panel));
}

TEST(PanelKeyboard, ThePanelTakesTabBeforeTheFocusChainAndEscapeCloses)
{
    PanelWorld world;
    MenuBarPanel panel(*world.model, *world.preferences);
    // Opened as the tray would open it, not embedded, so that panelVisible in the model and
    // closeMenuBarPanel come into play.
    panel.openAt(QPoint(100, 0));
    EXPECT_TRUE(world.model->panelVisible());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Qt uses an unhandled Tab press to move the keyboard focus. The event is sent to the panel
    // itself, which must turn it into a change of tab first.
    QApplication::sendEvent(&panel, &tab);
    EXPECT_EQ(world.model->panelTab(), Pane::cpu);
    // The fourth tab is index 3 of overview, cpu, memory, disk.
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_4, Qt::ControlModifier, QStringLiteral("4"));
    QApplication::sendEvent(&panel, &digit);
    EXPECT_EQ(world.model->panelTab(), Pane::disk);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&panel, &escape);
    EXPECT_FALSE(panel.isVisible());
    // Closing by key has to reach the model as well as hide the widget.
    EXPECT_FALSE(world.model->panelVisible());
    // Reopening shows the tab it was closed on.
    panel.openAt(QPoint(100, 0));
    EXPECT_EQ(world.model->panelTab(), Pane::disk);
    closeMenuBarPanel();
    EXPECT_FALSE(panel.isVisible());
    closeMenuBarPanel(); // closed already: nothing happens
}

TEST(PanelKeyboard, TheArrowsMoveThroughTheRowsAndReturnOpensOne)
{
    PanelWorld world;
    world.show(busySnapshot());
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.openAt(QPoint(100, 0));
    world.model->setPanelTab(Pane::overview);
    QApplication::processEvents();
    // Sends the key to the panel whichever child has the focus, so it is the panel that moves the
    // focus among its rows.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&panel, &event);
    };
    press(Qt::Key_Down);
    auto* tile = dynamic_cast<PanelTile*>(panel.focusWidget());
    ASSERT_NE(tile, nullptr) << "the first tile takes the keyboard, not "
                             << (panel.focusWidget() ? panel.focusWidget()->metaObject()->className() : "nothing");
    press(Qt::Key_Down);
    auto* next = dynamic_cast<PanelTile*>(panel.focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, tile);
    // Back to the very same widget, so down and up undo each other.
    press(Qt::Key_Up);
    EXPECT_EQ(panel.focusWidget(), tile);
    EXPECT_EQ(world.model->panelTab(), Pane::overview) << "up and down leave the tab";
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the tile rather than the panel, since Return belongs to the row that holds the
    // focus.
    QApplication::sendEvent(tile, &enter);
    EXPECT_EQ(world.model->panelTab(), tile->content().pane);
    press(Qt::Key_Right);
    // Right now changes the tab although a tile had the focus before; it is up and down that move
    // between rows.
    EXPECT_NE(world.model->panelTab(), tile->content().pane);
    closeMenuBarPanel();
}

TEST(PanelShell, PlacementAndWidth)
{
    // The top bar case: 32 pixels at the top are taken, so available starts at 32 and ends at
    // 1080. Centred on 1900 the panel would span 1740 to 2060; it is pushed left to 1920 - 320 =
    // 1600.
    const QRect screen(0, 0, 1920, 1080);
    const QRect available(0, 32, 1920, 1048);
    // A tray at the top: below the click, kept inside the right edge.
    EXPECT_EQ(panelPlacement(QPoint(1900, 10), QSize(320, 500), available, screen), QRect(1600, 32, 320, 500));
    // A tray at the bottom: above the click.
    const QRect bottomAvailable(0, 0, 1920, 1040);
    EXPECT_EQ(panelPlacement(QPoint(500, 1060), QSize(320, 500), bottomAvailable, screen), QRect(340, 540, 320, 500));
    // Taller than the screen: pinned to the top of the available area.
    EXPECT_EQ(panelPlacement(QPoint(500, 1060), QSize(320, 1200), bottomAvailable, screen).top(), 0);
    // The text scale multiplies the base width: 320 x 1.25 = 400 and 380 x 1.25 = 475.
    EXPECT_EQ(panelWidth(Pane::overview, 1.0), 320);
    EXPECT_EQ(panelWidth(Pane::projects, 1.0), 380);
    EXPECT_EQ(panelWidth(Pane::overview, 1.25), 400);
    EXPECT_EQ(panelWidth(Pane::projects, 1.25), 475);
}

// The right edge is the fixed one when the width changes, and below tells which horizontal edge is
// fixed when the height changes: the top if true, the bottom if false. Staying inside the
// available area comes before both.
TEST(PanelShell, ResizedPanelKeepsItsRightEdgeInsideTheScreen)
{
    const QRect available(0, 24, 1920, 1056);
    struct Case {
        const char* name;
        QRect current;
        QSize size;
        bool below;
        QRect expected;
    };
    // In the middle case the right edge is 800 + 320 = 1120, so the new left is 1120 - 380 = 740.
    // At the left edge the same sum gives -60, which becomes 0. A panel at 900 growing to 400
    // would end at 1300, past 1080, so its top moves up to 680.
    const Case cases[] {
        { "wider at the right edge", QRect(1600, 24, 320, 388), QSize(380, 388), true, QRect(1540, 24, 380, 388) },
        { "wider in the middle keeps the right edge", QRect(800, 24, 320, 388), QSize(380, 388), true, QRect(740, 24, 380, 388) },
        { "narrower again", QRect(1540, 24, 380, 388), QSize(320, 388), true, QRect(1600, 24, 320, 388) },
        { "wider at the left edge stays inside", QRect(0, 24, 320, 388), QSize(380, 388), true, QRect(0, 24, 380, 388) },
        { "taller below keeps the top", QRect(1600, 24, 320, 388), QSize(320, 500), true, QRect(1600, 24, 320, 500) },
        { "taller above keeps the bottom", QRect(1600, 600, 320, 400), QSize(320, 500), false, QRect(1600, 500, 320, 500) },
        { "taller than the rest of the screen", QRect(1600, 900, 320, 100), QSize(320, 400), true, QRect(1600, 680, 320, 400) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelResized(c.current, c.size, c.below, available), c.expected);
    }
}

TEST(PanelShell, AGlideKeepsTheEdgeThePanelWasPlacedAtWhenThePositionComesBackLate)
{
    PanelWorld world;
    MenuBarPanel panel(*world.model, *world.preferences);
    // Taken from the screen the test runs on, so the expected edge is read from it and not written
    // as a number.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    panel.openAt(QPoint(available.right(), available.top()));
    // The click lies on the edge itself, so the panel has been pushed back inside and starts out
    // touching it.
    ASSERT_EQ(panel.geometry().right(), available.right());
    panel.setFixedWidth(350);
    // The X server answers the move of an earlier step late, and the window takes that position.
    panel.move(panel.pos() - QPoint(7, 0));
    // Were the next step worked out from the current position, the right edge would end 7 pixels
    // short. It has to come from the edge remembered when the panel was placed.
    panel.setFixedWidth(380);
    EXPECT_EQ(panel.geometry().right(), available.right());
    EXPECT_EQ(panel.width(), 380);
    closeMenuBarPanel();
}

// Unwraps the result unchecked, so it may be called only for panes that have a tile; overview has
// none. The series is the same two points for each key, and the true says that a sample has come
// in.
PanelTileContent tile(Pane pane, const Snapshot& snapshot, const Preferences& preferences, std::size_t audio = 0)
{
    return *panelTileContent(pane, { snapshot, preferences, audio, [](LiveKey) { return std::vector<double> { 1, 2 }; }, true, {}, std::nullopt });
}

TEST(PanelTiles, BuilderCases)
{
    PanelWorld world;
    Preferences& p = *world.preferences;
    Snapshot s = busySnapshot();
    // Together 1.3, more than the whole processor, which the tile must hold at 100.
    s.cpu.user = 0.7;
    s.cpu.system = 0.6;
    auto cpu = tile(Pane::cpu, s, p);
    EXPECT_EQ(cpu.value, "100");
    EXPECT_EQ(cpu.note, "load 3.14");

    s.memory.pressure = MemoryPressure::warning;
    // Raised pressure takes the place of the total in the note and colours it; normal pressure
    // brings back the plain "of 17.18 GB".
    EXPECT_EQ(tile(Pane::memory, s, p).note, "Elevated");
    EXPECT_TRUE(tile(Pane::memory, s, p).noteColor);
    s.memory.pressure = MemoryPressure::normal;
    EXPECT_EQ(tile(Pane::memory, s, p).note, "of 17.18 GB");

    // A copy, so that s keeps its root volume for the nearly full disk further down.
    Snapshot noDisk = s;
    noDisk.disk.volumes.clear();
    auto disk = tile(Pane::disk, noDisk, p);
    EXPECT_EQ(disk.value + " " + disk.unit, "0 bytes");
    EXPECT_EQ(disk.blockCaption, "0% full");
    // Leaves 4% free, 20.48 of 512 GB, so the disk is 96% full and the graph turns to the hot
    // colour. Multiplying first matters in whole numbers, where 4 / 100 alone would be 0.
    s.disk.volumes[0].available = s.disk.volumes[0].total * 4 / 100;
    EXPECT_TRUE(tile(Pane::disk, s, p).graphColor->resolve(Appearance::light) == Palette::hot().resolve(Appearance::light));

    Snapshot noGPU = s;
    // The GPU keeps its name but has no reading, so the tile shows a dash and a sparkline instead
    // of a gauge.
    noGPU.gpu.utilization.reset();
    auto gpu = tile(Pane::gpu, noGPU, p);
    EXPECT_EQ(gpu.value, "\u2014");
    EXPECT_FALSE(gpu.gauge);
    EXPECT_EQ(gpu.graph, PanelTileContent::Graph::sparkline);

    // Stays set for the rest of this test. 87.6 degrees Celsius is 189.68 Fahrenheit, shown as
    // 190.
    p.setTemperatureUnit(TemperatureUnit::fahrenheit);
    s.sensors.cpuTemperature = 87.6;
    auto thermals = tile(Pane::thermals, s, p);
    EXPECT_EQ(thermals.value, "190\u00b0");
    EXPECT_EQ(thermals.name(), "Temperature");
    // The fan turns at 1842.7, and the fraction is cut off, not rounded up to 1843.
    EXPECT_EQ(thermals.note, countText(1842, "rpm", "rpm")); // grouped as the locale groups
    s.sensors.cpuTemperature = 19;
    // At 19 degrees the gauge is still given a sliver of 0.02 and not an empty bar.
    EXPECT_DOUBLE_EQ(tile(Pane::thermals, s, p).gauge->front().first, 0.02);
    s.sensors.fans[0].rpm = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(tile(Pane::thermals, s, p).note, "Fans off"); // a fan reading that is not a number turns nothing
    // Finite, but far beyond what an integer can hold, so the note must show a dash in place of a
    // converted number.
    s.sensors.fans[0].rpm = 1e300;
    EXPECT_EQ(tile(Pane::thermals, s, p).note, "\u2013 rpm");
    // With no fans listed the note falls back to the thermal state in words.
    s.sensors.fans.clear();
    s.thermal = ThermalState::serious;
    EXPECT_EQ(tile(Pane::thermals, s, p).note, "Hot, slowing down");

    // The battery by its outlook's phase: a charger holding the charge is "On hold" with no
    // time; on battery the time left at the current rate comes before the system's estimate.
    Snapshot laptop = busySnapshot();
    // Sets the battery's fields one by one, including those the fixture leaves alone, so that the
    // outlook depends on nothing but the values seen here.
    laptop.battery.present = true;
    laptop.battery.percent = 80;
    laptop.battery.onAC = true;
    laptop.battery.isCharging = false;
    laptop.battery.fullyCharged = false;
    laptop.battery.temperaturePause = false;
    laptop.battery.chargeCapable = true;
    laptop.battery.amperage = std::nullopt;
    laptop.battery.chargerInput = std::nullopt;
    laptop.battery.minutesRemaining = 90;
    laptop.battery.recentDrain = std::nullopt;
    laptop.battery.powerDraw = std::nullopt;
    laptop.battery.fullCapacity = std::nullopt;
    laptop.sensors.systemPower = std::nullopt;
    auto held = tile(Pane::battery, laptop, p);
    EXPECT_EQ(held.blockCaption, "On hold");
    // The 90 minutes are still in the snapshot, yet a held charge shows no time.
    EXPECT_EQ(held.note, "");
    laptop.battery.onAC = false;
    auto onBattery = tile(Pane::battery, laptop, p);
    EXPECT_EQ(onBattery.blockCaption, "On battery");
    EXPECT_EQ(onBattery.note, "1h 30m left"); // no power measured: the system's estimate

    Snapshot desktop = busySnapshot(true);
    // The fixture gives its apps power figures, and the tile would use them, as the measured app
    // below shows.
    desktop.apps.clear();
    auto power = tile(Pane::battery, desktop, p);
    EXPECT_EQ(power.name(), "Power");
    EXPECT_EQ(power.value + power.unit, "\u2014W"); // nothing measures power: no claim of 0 W
    AppUsage measured;
    measured.identity.id = "m";
    measured.power = 1.25;
    desktop.apps = { measured };
    // 1.25 lies exactly between two tenths and comes out as 1.2.
    EXPECT_EQ(tile(Pane::battery, desktop, p).value, "1.2");
    desktop.sensors.systemPower = 14.06;
    // The system's own reading wins over the app figures: 14.06 is shown as 14.1 though the app
    // still reports 1.25.
    EXPECT_EQ(tile(Pane::battery, desktop, p).value, "14.1");

    Snapshot projects;
    // Makes a project with one process listening on one port, which is what the "1 port" note
    // counts.
    auto server = [](std::string name, bool idle, int64_t port) {
        Project project;
        project.name = std::move(name);
        project.path = "/p/" + project.name;
        project.isIdleServer = idle;
        ProjectProcess process;
        process.ports = { port };
        project.processes.push_back(process);
        return project;
    };
    projects.projects = { server("web", true, 3000), server("api", false, 4000) };
    auto two = tile(Pane::projects, projects, p);
    EXPECT_EQ(two.value + " " + two.unit, "2 running");
    // Idle servers take precedence in the note. Once none is idle, the next case shows the number
    // of ports there.
    EXPECT_EQ(two.note, "1 idle");
    projects.projects = { server("web", false, 3000) };
    EXPECT_EQ(tile(Pane::projects, projects, p).note, "1 port");
    EXPECT_EQ(tile(Pane::sound, projects, p, 1).value + " " + tile(Pane::sound, projects, p, 1).unit, "1 apps");
    // Called directly because overview has no tile, and the helper above would unwrap an empty
    // optional.
    EXPECT_FALSE(panelTileContent(Pane::overview, { s, p, 0, {}, true, {}, std::nullopt }));
}

// Before the first sample the overview's tiles show no figure at all, not zeros that read as
// measured ("0 bytes free", "0% full"); the panel asks the model whether a sample came in.
TEST(PanelTiles, BeforeTheFirstSampleEveryFigureIsADash)
{
    PanelWorld world;
    const Snapshot empty;
    for (Pane pane : { Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu, Pane::battery, Pane::thermals }) {
        // The false says that no sample has come in. It is what turns the figures into dashes, and
        // so the snapshot's zeros aren't taken for readings.
        const PanelTileContent content = *panelTileContent(pane, { empty, *world.preferences, 0, {}, false, {}, std::nullopt });
        EXPECT_EQ(content.value, "\u2014") << paneTitle(pane);
        // A percent sign beside the dash claims nothing, but a unit such as bytes would.
        EXPECT_TRUE(content.unit.empty() || content.unit == "%") << paneTitle(pane) << ": " << content.unit;
        EXPECT_EQ(content.note, "") << paneTitle(pane);
        EXPECT_EQ(content.blockCaption, "") << paneTitle(pane);
        EXPECT_FALSE(content.gauge) << paneTitle(pane);
    }

    // Two tiles are enough to check that the panel itself passes on the model's lack of data.
    world.preferences->setPanelTiles({ Pane::cpu, Pane::disk });
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    const auto tiles = panel.findChildren<PanelTile*>();
    ASSERT_EQ(tiles.size(), 2);
    for (PanelTile* shown : tiles)
        EXPECT_EQ(shown->content().value, "\u2014");
    // Finds the uptime label by its opening words and returns whether it is visible; no such label
    // counts as not visible.
    const auto uptime = [&] {
        for (QLabel* label : panel.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Up ")))
                return label->isVisibleTo(&panel);
        return false;
    };
    EXPECT_FALSE(uptime());
    world.show(busySnapshot());
    panel.rebuildPage();
    // Tiles replaced by the rebuild may still wait for deletion, and findChildren would count them
    // along with the two new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel.findChildren<PanelTile*>().size(), 2);
    for (PanelTile* shown : panel.findChildren<PanelTile*>())
        EXPECT_NE(shown->content().value, "\u2014") << shown->content().name();
    EXPECT_TRUE(uptime());
}

TEST(PanelOverview, OfferedTilesKeepTheStoredOrderAndSkipWhatIsNotOffered)
{
    const std::vector<Pane> offered { Pane::overview, Pane::cpu, Pane::memory, Pane::disk, Pane::battery };
    // Containers is dropped because it isn't offered, while the repeated cpu stays: the function
    // filters and does not remove duplicates.
    EXPECT_EQ(offeredTiles({ Pane::disk, Pane::containers, Pane::cpu, Pane::cpu }, offered),
        (std::vector { Pane::disk, Pane::cpu, Pane::cpu }));

    PanelWorld world;
    // An odd number of tiles, so the last row of the two columns holds a single one.
    world.preferences->setPanelTiles({ Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu });
    world.show(busySnapshot());
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    const auto tiles = panel.page()->findChildren<PanelTile*>();
    // Stops the test before tiles are read by index; index 4 is the fifth.
    ASSERT_EQ(tiles.size(), 5);
    panel.resize(320, 800);
    panel.show();
    QApplication::processEvents();
    // The fifth tile stays in the left column, as wide as those above it.
    EXPECT_EQ(tiles[4]->width(), tiles[0]->width());
    EXPECT_EQ(tiles[4]->x(), tiles[0]->x());
    // A click on a tile switches the tab.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tiles[1], &press);
    EXPECT_EQ(world.model->panelTab(), Pane::memory);
}

// Turns a ranking into names, so that a failed comparison prints a readable list.
std::vector<std::string> names(const std::vector<AppUsage>& apps)
{
    std::vector<std::string> result;
    for (const auto& app : apps)
        result.push_back(app.identity.name);
    return result;
}

// The same for the rows on screen, read from the app each one shows now.
std::vector<std::string> names(const std::vector<PanelAppRow*>& rows)
{
    std::vector<std::string> result;
    for (const PanelAppRow* row : rows)
        result.push_back(row->app().identity.name);
    return result;
}

TEST(PanelTopApps, RankingAndFreezing)
{
    using Names = std::vector<std::string>;
    // Live cpu order is b, c, a, d, e, f, g, with b before c although they are equal. The system
    // app has the highest figure and is still left out.
    const std::vector<AppUsage> apps { app("a", 0.1, 1), app("sys", 9, 1, AppIdentity::Kind::system), app("b", 0.5, 1),
        app("c", 0.5, 1), app("d", 0.05, 1), app("e", 0.01, 1), app("f", 0.001, 1), app("g", 0, 1) };
    // Carries its memory from one rankTopApps call to the next, so the calls below depend on their
    // order.
    StableOrder<std::string> order;
    order.grace = 0.05;
    EXPECT_EQ(names(rankTopApps(apps, Metric::cpu, 3, order, false)), (Names { "b", "c", "a" }));
    EXPECT_TRUE(rankTopApps({ app("sys", 1, 1, AppIdentity::Kind::system) }, Metric::cpu, 3, order, false).empty());
    // Asking for more than there are gives all seven apps that aren't system ones, g with its zero
    // cpu among them.
    EXPECT_EQ(names(rankTopApps(apps, Metric::memory, 10, order, false)).size(), 7u);

    // Held: the apps of the last live pass keep their places, those that fell behind
    // place count + 3 go, and new ones follow.
    std::vector<AppUsage> earlier { app("g", 0.9, 1), app("a", 0.8, 1), app("d", 0.7, 1), app("b", 0.6, 1) };
    EXPECT_EQ(names(rankTopApps(earlier, Metric::cpu, 3, order, false)), (Names { "g", "a", "d" }));
    // With a count of 3 an app may fall to sixth place and stay. In the live order g is seventh
    // and goes, a and d are third and fourth and keep their order, and b, the best of the others,
    // fills the free place.
    EXPECT_EQ(names(rankTopApps(apps, Metric::cpu, 3, order, true)), (Names { "a", "d", "b" }));
    // After the hold, the order lingers for the grace, then goes live.
    EXPECT_EQ(names(rankTopApps(apps, Metric::cpu, 3, order, false)), (Names { "a", "d", "b" }));
    // Remembered so that the wait can tell when the grace has run out; until then a ranking
    // without hold would still give the old order.
    const auto released = order.released();
    ASSERT_TRUE(tarnel::test::waitFor([&] { return order.released() != released; }, 10000));
    EXPECT_EQ(names(rankTopApps(apps, Metric::cpu, 3, order, false)), (Names { "b", "c", "a" }));
}

TEST(PanelTopApps, APublishKeepsTheRowsAndTheOrderHoldsUnderThePointer)
{
    PanelWorld world;
    Snapshot s = busySnapshot();
    world.show(s);
    world.model->setPanelTab(Pane::cpu);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    PanelTopApps* list = panel.topApps();
    ASSERT_NE(list, nullptr);
    const std::vector<PanelAppRow*> rows = list->rows();
    // Five names from six apps: the fixture's kworker is a system app.
    ASSERT_EQ(names(rows), (std::vector<std::string> { s.apps[0].identity.name, "Firefox", "node", "Slack", "Terminal" }));

    // A hidden name closes its card: watch every name for it.
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            hides += event->type() == QEvent::Hide;
            return false;
        }
    } counter;
    for (PanelAppRow* row : rows)
        row->hoverAnchor()->installEventFilter(&counter);
    panel.resize(320, 900);
    panel.show();
    QApplication::processEvents();

    // New figures: the same rows show them, in the new live order.
    s.apps[1].cpu = 2.5; // Firefox leads now
    // No series this time: only the figures and the revision are to change.
    world.show(s, false);
    panel.rebuildPage();
    EXPECT_EQ(panel.topApps(), list);
    EXPECT_EQ(names(list->rows()), (std::vector<std::string> { "Firefox", s.apps[0].identity.name, "node", "Slack", "Terminal" }));
    // Each row must be one of the widgets from the start; rows are moved and refilled, not made
    // anew.
    for (PanelAppRow* row : list->rows())
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row->app().identity.name;
    EXPECT_EQ(list->rows()[0]->app().cpu, 2.5);
    EXPECT_EQ(counter.hides, 0);

    // Under the pointer the order holds; an app that rises past the shown ones waits.
    list->setPointerInList(true);
    // Live, Terminal at 9 and Slack at 3 would pass Firefox at 2.5, but the order is held.
    s.apps[5].cpu = 9; // Terminal
    s.apps[4].cpu = 3; // Slack
    world.show(s, false);
    panel.rebuildPage();
    EXPECT_EQ(names(list->rows()), (std::vector<std::string> { "Firefox", s.apps[0].identity.name, "node", "Slack", "Terminal" }));
    EXPECT_DOUBLE_EQ(list->rows()[4]->app().cpu, 9); // figures still move
    EXPECT_EQ(counter.hides, 0);
    // Once the pointer left, the held order lingers, then the live one shows.
    list->setPointerInList(false);
    EXPECT_EQ(names(list->rows())[0], "Firefox");
    // No sample is shown between leaving and this point, so the list has to reorder by itself when
    // the grace ends.
    ASSERT_TRUE(tarnel::test::waitFor([&] { return names(list->rows())[0] == "Terminal"; }, 10000));
    EXPECT_EQ(names(list->rows()), (std::vector<std::string> { "Terminal", "Slack", "Firefox", s.apps[0].identity.name, "node" }));
    EXPECT_EQ(counter.hides, 0);
}

TEST(PanelAppRow, MenuCopiesAndSummary)
{
    PanelWorld world;
    world.show(busySnapshot());
    AppUsage system = app("kworker", 1, 1, AppIdentity::Kind::system);
    PanelAppRow systemRow(*world.model, *world.preferences, system, Metric::cpu, 1);
    // The fixture gives this app a path too, yet as a system app it is offered neither the file
    // entries nor Quit.
    EXPECT_EQ(systemRow.menuTitles(), (QStringList { "Show Details", "Copy", "Copy › Process IDs", "Copy › Summary",
                                          "Export CSV\u2026" }));
    AppUsage code = busySnapshot().apps.front();
    PanelAppRow row(*world.model, *world.preferences, code, Metric::cpu, 1.9);
    // The empty string is the separator in front of Quit.
    EXPECT_EQ(row.menuTitles(),
        (QStringList { "Show Details", "Show in Files", "Copy", "Copy › Path", "Copy › Process IDs", "Copy › Summary",
            "Export CSV\u2026", "", QString::fromStdString("Quit " + code.identity.name + "\u2026") }));
    // With the log window in the program, "Logs" opens the app's logs.
    world.model->openLogs = [](const LogTarget&) { };
    PanelAppRow withLogs(*world.model, *world.preferences, code, Metric::cpu, 1.9);
    EXPECT_EQ(withLogs.menuTitles(),
        (QStringList { "Show Details", "Show in Files", "Copy", "Copy › Path", "Copy › Process IDs", "Copy › Summary",
            "Logs", "Export CSV\u2026", "", QString::fromStdString("Quit " + code.identity.name + "\u2026") }));
    world.model->openLogs = nullptr;

    // Without a process there is nothing to take a path from.
    AppUsage noPath = app("x", 0.1, 1, AppIdentity::Kind::app, 0);
    EXPECT_FALSE(appRowPath(noPath));
    EXPECT_EQ(*appRowPath(code), "/usr/bin/" + code.identity.name);

    const std::string summary = appSummaryText(code, world.model->snapshot(), *world.preferences);
    EXPECT_EQ(summary.substr(0, summary.find('\n')), code.identity.name + " \u2014 25 processes");
    // All 25 processes count in the heading, but the list stops at 20.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1 + 20); // the 20 largest processes
    // Cpu is counted in cores here: 1.9 of the 8 logical cores is 23.75%, shown as 23.8%.
    EXPECT_NE(summary.find("CPU 23.8%"), std::string::npos);
    AppUsage one = app("Solo", 0.0016, 1);
    const std::string solo = appSummaryText(one, world.model->snapshot(), *world.preferences);
    EXPECT_EQ(solo.substr(0, solo.find('\n')), "Solo \u2014 1 process");
    // 0.0016 of 8 cores is 0.02%, which is shown as a plain 0%.
    EXPECT_NE(solo.find("CPU 0%"), std::string::npos);
    // The fixture numbers its processes from 1000.
    EXPECT_EQ(processIDsText(app("p", 0, 1, AppIdentity::Kind::app, 3)), "1000 1001 1002");

    // Show Details: the panel closes, the main window opens on the metric with the app inspected.
    bool opened = false;
    world.model->openMainWindow = [&] { opened = true; };
    // Built with the memory metric, so the main window must open on memory and not on cpu like the
    // rows above.
    PanelAppRow memoryRow(*world.model, *world.preferences, code, Metric::memory, 1);
    memoryRow.showDetails();
    EXPECT_TRUE(opened);
    EXPECT_EQ(world.model->selectedTab(), Pane::memory);
    EXPECT_EQ(world.model->inspectedAppID(), code.id());
}

TEST(PanelMetric, SectionsRegisterOnce)
{
    // Registered before the panel is built, as the page collects its sections while it is put
    // together.
    registerPanelMetricSection(Metric::network, PanelSectionPlace::afterCard,
        [](AppModel&, Preferences&) { return new QLabel(QStringLiteral("connection")); });
    PanelWorld world;
    world.show(busySnapshot());
    world.model->setPanelTab(Pane::network);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.setEmbedded(true);
    bool found = false;
    for (QLabel* label : panel.page()->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("connection");
    EXPECT_TRUE(found);
    // The added section must not bring a second list of apps with it, and the one there still
    // holds five rows.
    EXPECT_EQ(panel.findChildren<PanelTopApps*>().size(), 1);
    ASSERT_NE(panel.topApps(), nullptr);
    EXPECT_EQ(panel.topApps()->rows().size(), 5u);
}

} // namespace
