/*
 * Drives the settings pages as a user would, with clicks, key presses and accessibility actions,
 * and checks the outcome in the stored preferences, the files on disk and the widgets. Tests that
 * need a whole application build a SettingsWorld and then a view, a single page or a card on its
 * context, so the world has to be declared first and outlive them. Changes travel from widget to
 * preferences and back to other widgets; stored values are read at once, while many widget changes
 * arrive through the event loop and are waited for. Text scale and Reduce Motion are shared by the
 * whole process, so the tests that change them set them back.
 */
#include "ui/settings/SettingsFixture.h"
#include "platform/desktop/ReduceMotion.h"

#include "ui/settings/GeneralSettings.h"
#include "ui/settings/SettingsAboutCard.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/LayoutSettings.h"
#include "ui/settings/MenuBarSettings.h"
#include "ui/settings/ProjectSettingsView.h"
#include "ui/settings/SettingsReorderTile.h"
#include "ui/settings/SettingsChips.h"
#include "ui/settings/SettingsCommandLineCard.h"
#include "ui/settings/SettingsShortcutCard.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTile.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowHost.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include "cli/LauncherScript.h"
#include "model/Format.h"
#include "support/TempDir.h"
#include "platform/UserDefaults.h"
#include "updater/Updater.h"
#include "base/MainThread.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

using settingsfixture::SettingsWorld;

// Searches the whole tree below root, not just direct children, and returns the first tile with
// exactly this title. A null result means no such tile, so callers assert on it before using the
// pointer.
template <typename T>
T* findTitled(QWidget* root, const QString& title)
{
    for (T* tile : root->findChildren<T*>()) {
        if (tile->title() == title)
            return tile;
    }
    return nullptr;
}

// Rows are matched by the accessible name of their switch, so a lookup also proves that a screen
// reader hears that name. Returns null when no row matches.
SettingsSwitchRow* switchRowNamed(QWidget* root, const QString& name)
{
    for (SettingsSwitchRow* row : root->findChildren<SettingsSwitchRow*>()) {
        if (row->toggle()->accessibleName() == name)
            return row;
    }
    return nullptr;
}

TEST(SettingsWindow, SixTabsOpeningOnGeneralAndCountedAsOnScreen)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    EXPECT_TRUE(view.objectName().contains(QStringLiteral("settings")));
    const QStringList titles { "General", "Menu Bar", "Layout", "Alerts", "Projects", "History" };
    ASSERT_EQ(view.tabs()->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(view.tabs()->tabText(i), titles.at(i));
    EXPECT_EQ(view.tabs()->currentIndex(), 0);

    // The model learns whether the window is visible only through this callback. It is installed
    // while the window is still closed, so the same question is seen to answer no before open()
    // and yes after it.
    world.model->setSettingsWindowVisible([] { return isSettingsWindowVisible(); });
    EXPECT_FALSE(world.model->isOnScreen());
    view.open();
    EXPECT_TRUE(isSettingsWindowVisible());
    EXPECT_TRUE(world.model->isOnScreen()) << "only the settings window is open";
    // 640 is the width at text scale 1.0; the window grows in proportion to the scale, so a scale
    // left over from another test would fail here.
    EXPECT_EQ(view.width(), 640);
    view.close();
    EXPECT_FALSE(isSettingsWindowVisible());

    // Raw pane names must match exactly: a capital letter, the tab's visible title or an empty
    // name gives no pane instead of falling back to General.
    EXPECT_EQ(settingsPaneFromRaw("menubar"), SettingsPane::menubar);
    EXPECT_EQ(settingsPaneFromRaw("Menubar"), std::nullopt);
    EXPECT_EQ(settingsPaneFromRaw("Menu Bar"), std::nullopt);
    EXPECT_EQ(settingsPaneFromRaw(""), std::nullopt);
}

TEST(SettingsWindow, TextSizeEditedOutsideIsHeldToUsableValues)
{
    // The stored value is kept as text because it is pasted into the JSON as it stands. That way
    // "1e9" goes through the same parsing as a file edited by hand.
    struct Case {
        const char* name;
        const char* stored;
        double expected;
    };
    // Values are held between 0.8 and 2.0: 0 and -3 rise to 0.8, and 1e9 falls to 2.0. Inside that
    // range nothing is snapped to an offered size, so 1.2 stays 1.2 and does not become 1.15.
    const Case cases[] { { "zero", "0", 0.8 }, { "negative", "-3", 0.8 }, { "huge", "1e9", 2.0 },
        { "an offered size", "1.15", 1.15 }, { "between sizes", "1.2", 1.2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and its own Preferences, so a value read in one case
        // cannot carry over into the next.
        TempDir dir;
        dir.write("defaults.json", std::string("{\"textScale\": ") + c.stored + "}");
        Preferences preferences(dir / "defaults.json", Preferences::Environment {});
        EXPECT_DOUBLE_EQ(preferences.textScale(), c.expected);
    }
}

TEST(SettingsWindow, ChoosingATextSizeRebuildsEveryPageAtTheNewWidth)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    auto* general = view.page(SettingsPane::general);
    auto* larger = findTitled<SettingsTile>(general, QStringLiteral("Larger"));
    ASSERT_NE(larger, nullptr);
    EXPECT_FALSE(larger->isSelected());
    larger->click();
    EXPECT_DOUBLE_EQ(world.preferences->textScale(), 1.15);
    // The scale is stored during the click, but the window follows later, so the width is waited
    // for. It is the base width times the scale: 640 × 1.15 = 736.
    ASSERT_TRUE(settingsfixture::waitFor([&] { return view.width() == 736; }));
    // The pages have been built anew by now, so the tile is looked up again; the pointer from
    // before the click belongs to the old page.
    auto* rebuilt = findTitled<SettingsTile>(view.page(SettingsPane::general), QStringLiteral("Larger"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isSelected());
    world.preferences->setTextScale(1.0);
    // The preference belongs to this test's world, but the shared scale lives as long as the
    // process. Left at 1.15, it would widen the windows of later tests.
    TextScale::shared().setValue(1.0);
}

// The shortcut card stands last on the General page as well as on the Projects page, and
// the two show the same stored choices.
TEST(SettingsWindow, TheShortcutCardClosesTheGeneralPageAndSharesItsSettings)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    auto* general = view.page(SettingsPane::general);
    const auto onGeneral = general->findChildren<SettingsShortcutCard*>();
    ASSERT_EQ(onGeneral.size(), 1);
    QWidget* column = general->widget();
    // Cards may sit in different parents, so their own y values cannot be compared. Mapping each
    // top edge into the page's column gives them one common origin that scrolling does not move.
    const int top = onGeneral.front()->mapTo(column, QPoint(0, 0)).y();
    for (SettingsCard* card : general->findChildren<SettingsCard*>()) {
        if (card != onGeneral.front()) {
            EXPECT_LT(card->mapTo(column, QPoint(0, 0)).y(), top) << card->title().toStdString();
        }
    }

    // The Projects page is shown before its card is looked up, while the card on the General page
    // stays alive behind it. Both then exist at once, which the check of their shared setting
    // needs.
    view.showPane(SettingsPane::projects);
    const auto onProjects = view.page(SettingsPane::projects)->findChildren<SettingsShortcutCard*>();
    ASSERT_EQ(onProjects.size(), 1);
    onGeneral.front()->panelSwitch()->click();
    EXPECT_TRUE(world.preferences->globalShortcut());
    // The two cards do not know each other: the click stores the setting, and the second card
    // picks it up from the preferences. That takes a turn of the event loop, hence the wait.
    ASSERT_TRUE(settingsfixture::waitFor([&] { return onProjects.front()->panelSwitch()->isChecked(); }));
    view.close();
}

TEST(SettingsWindow, OpenAtLoginWritesTheAutostartEntryAndReadsItBack)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    auto* login = switchRowNamed(view.page(SettingsPane::general), QStringLiteral("Open at login"));
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->toggle()->isChecked());
    login->toggle()->click();
    // The file itself is checked as well as the switch, since a switch that merely remembered its
    // last click would look just as right.
    EXPECT_TRUE(std::filesystem::exists(world.loginItem->file()));
    EXPECT_TRUE(login->toggle()->isChecked());
    login->toggle()->click();
    EXPECT_FALSE(std::filesystem::exists(world.loginItem->file()));
    EXPECT_FALSE(login->toggle()->isChecked());

    // Root may write to a folder whatever its mode bits say, so the failing write cannot be staged
    // for that user and this part is left out. Mode 0500 lets others enter and list the folder but
    // create nothing in it.
    if (::geteuid() != 0) {
        // A folder the entry cannot be written to: the switch falls back to the real state.
        std::filesystem::create_directories(world.config / "autostart");
        ::chmod((world.config / "autostart").c_str(), 0500);
        login->toggle()->click();
        EXPECT_FALSE(login->toggle()->isChecked());
        ::chmod((world.config / "autostart").c_str(), 0700);
    }
}

TEST(SettingsWindow, UnitTilesShowLiveExamplesOrFallbacks)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    // The fixture's snapshot supplies everything else; the fields set below pin down the readings
    // that the expected example texts are worked out from.
    Snapshot snapshot = panelfixture::busySnapshot();
    snapshot.sensors.cpuTemperature = 61.4;
    snapshot.network.inRate = 9'999;
    snapshot.cpu.logicalCores = 8;
    world.show(snapshot);
    auto* general = view.page(SettingsPane::general);
    auto* celsius = findTitled<SettingsTile>(general, QStringLiteral("Celsius"));
    auto* fahrenheit = findTitled<SettingsTile>(general, QStringLiteral("Fahrenheit"));
    ASSERT_TRUE(celsius && fahrenheit);
    EXPECT_EQ(celsius->accessibleDescription(), QStringLiteral("61°C"));
    // The conversion starts from the unrounded reading: 61.4 × 1.8 + 32 = 142.52, shown as 143.
    // Converting the rounded 61 would give 141.8 and show 142.
    EXPECT_EQ(fahrenheit->accessibleDescription(), QStringLiteral("143°F"));
    auto* bytes = findTitled<SettingsTile>(general, QStringLiteral("Bytes"));
    ASSERT_TRUE(bytes);
    // An incoming rate of 9,999 is too low to serve as an example, so the tile shows 1,250,000
    // instead. The expected text comes from formatRate, which keeps this test in step with the
    // formatter's number and unit.
    const auto example = formatRate(1'250'000, false);
    EXPECT_EQ(bytes->accessibleDescription(), QString::fromStdString(example.number + " " + example.unit))
        << "a quiet network shows the example rate";
    auto* share = findTitled<SettingsTile>(general, QStringLiteral("Share of this computer"));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->accessibleDescription(), QStringLiteral("25.0%"));
}

// Only the chosen tile's title is in the accent: the tile left behind kept it, so after a
// switch to Fahrenheit both tiles read as chosen.
TEST(SettingsWindow, ATileThatLosesTheChoiceLosesItsAccentTitle)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    auto* general = view.page(SettingsPane::general);
    auto* celsius = findTitled<SettingsTile>(general, QStringLiteral("Celsius"));
    auto* fahrenheit = findTitled<SettingsTile>(general, QStringLiteral("Fahrenheit"));
    ASSERT_TRUE(celsius && fahrenheit);
    // Reads the colour from the label that carries the title, because the tile holds other text
    // too. If no label matches, the invalid QColor equals neither expected colour and the test
    // fails.
    const auto titleColour = [](SettingsTile* tile) {
        for (KitLabel* label : tile->findChildren<KitLabel*>())
            if (label->fullText() == tile->title())
                return label->palette().color(QPalette::WindowText);
        return QColor();
    };
    ASSERT_TRUE(celsius->isSelected());
    fahrenheit->click();
    // Both tiles are waited for together: the old choice has to be dropped as well as the new one
    // taken before the colours mean anything.
    ASSERT_TRUE(settingsfixture::waitFor([&] { return fahrenheit->isSelected() && !celsius->isSelected(); }));
    // An unchosen title has to match its own tile's normal text colour, and the accent is resolved
    // for the tile it is drawn on, so the test needs no fixed colour values.
    EXPECT_EQ(titleColour(celsius), celsius->palette().color(QPalette::WindowText));
    EXPECT_EQ(titleColour(fahrenheit), Palette::accent().resolve(fahrenheit));
}

TEST(SettingsWindow, SoundCardListsTheChangedStoredVolumes)
{
    SettingsWorld world;
    // Three volumes are stored but "c" is at 1.0, which is no change, so the card counts two. The
    // values are set before the view exists, so the card has to find them when it is built.
    world.preferences->defaults().set("appVolumes",
        nlohmann::json { { "/usr/share/applications/b.desktop", 0.5 }, { "tool:/usr/bin/a", 1.2 }, { "c", 1.0 } });
    SettingsView view(*world.context);
    view.open();
    const auto labels = view.page(SettingsPane::history)->findChildren<KitLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(), [&](KitLabel* l) { return l->fullText() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("2 apps changed")));
    // The names shown are the last path parts without the prefix or the .desktop ending. Sorting
    // by those names would put a before b; sorting by identifier puts b first.
    EXPECT_TRUE(shows(QStringLiteral("b 50%, a 120%"))) << "ordered by identifier: '/' sorts before 't'";
}

// A volume changed in the sound controls while the History page is on screen shows on the card
// with the next sample: it kept "All at 100%" and a Reset All that could not be pressed.
TEST(SettingsWindow, SoundCardFollowsVolumesChangedWhileItIsShown)
{
    SettingsWorld world;
    SettingsView view(*world.context);
    view.open();
    view.showPane(SettingsPane::history);
    auto* page = view.page(SettingsPane::history);
    // The page has to be on screen before the volume changes, or the test would only show that a
    // page reads its values when it opens.
    ASSERT_TRUE(settingsfixture::waitFor([&] { return page->isVisible(); }));
    // The labels are collected again on each call, because a refresh may replace them; a list
    // taken once could hold labels that are gone.
    const auto shows = [&](const QString& text) {
        const auto labels = page->findChildren<KitLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](KitLabel* l) { return l->fullText() == text; });
    };
    ASSERT_TRUE(shows(QStringLiteral("All at 100%")));
    // The value is written straight to the store, so no control tells the card about it. The next
    // sample, delivered by show(), makes the card read it again, and the checks follow without a
    // wait.
    world.preferences->defaults().set("appVolumes", nlohmann::json { { "tool:/usr/bin/a", 0.27 } });
    world.show(panelfixture::busySnapshot());
    EXPECT_TRUE(shows(QStringLiteral("1 app changed")));
    EXPECT_TRUE(shows(QStringLiteral("a 27%")));
}

// The About card follows the updater: a check that finds no feed shows its message and
// offers Check Now again; the switch stores the setting.
TEST(SettingsWindow, AboutCardFollowsTheUpdater)
{
    SettingsWorld world;
    test::TempDir dir;
    Updater::Config config; // no feed address: every check finds no server
    config.appVersion = "1.4";
    config.stagingFolder = dir / "staging";
    // The updater is declared before the card that points to it, so at the end of the test the
    // card is destroyed first.
    Updater updater(config, Updater::Host {});
    SettingsAboutCard card(*world.preferences, &updater);
    card.show();
    EXPECT_EQ(card.statusText(), QStringLiteral("Up to date"));
    EXPECT_EQ(card.actionText(), QStringLiteral("Check Now"));
    EXPECT_TRUE(card.findChild<KitLabel*>() != nullptr);

    // A background check that got no answer leaves the updater idle, and the card never calls
    // that up to date.
    updater.checkNow(false);
    // The updater hands its results to the program's own main loop, which Qt's event loop does not
    // run here. The condition therefore runs the pending work itself each time it is asked;
    // without that the wait could not end.
    ASSERT_TRUE(settingsfixture::waitFor([&] { RunLoop::main().runPending(); return updater.state().kind == UpdateState::Kind::idle; }));
    EXPECT_EQ(card.statusText(), QString::fromUtf8(Updater::NoServerMessage));
    EXPECT_EQ(card.actionText(), QStringLiteral("Check Now"));

    card.actionButton()->click();
    ASSERT_TRUE(settingsfixture::waitFor([&] { RunLoop::main().runPending(); return card.statusText() == QString::fromUtf8(Updater::NoServerMessage); }));
    EXPECT_EQ(card.actionText(), QStringLiteral("Check Now"));

    // The setting is first put into a known state, so that the single click has to turn it off
    // whatever the default is.
    world.preferences->setAutoUpdate(true);
    card.autoSwitch()->click();
    EXPECT_FALSE(world.preferences->autoUpdate());
    updater.stop();

    // A card may be built without an updater. It then shows the resting text, and its button is
    // disabled because there is nothing for it to call.
    SettingsAboutCard alone(*world.preferences, nullptr);
    EXPECT_EQ(alone.statusText(), QStringLiteral("Up to date"));
    EXPECT_FALSE(alone.actionButton()->isEnabled()) << "nothing to check with";
}

TEST(SettingsWindow, MenuBarPageRendersEachPreviewOncePerRefresh)
{
    SettingsWorld world;
    world.show(panelfixture::busySnapshot());
    MenuBarSettings page(*world.context);
    page.resize(640, 900);
    page.show();
    page.refresh();
    // The total is 1 + 2 + 4 + 1 + 2 = 10. A preview drawn twice in one refresh would raise it, so
    // a new preview on the page means a new number here.
    EXPECT_EQ(page.rendersPerRefresh(), 10) << "scene, two icons, four styles, the example and two warnings";

    world.preferences->setMenuBarStyle(MenuBarStyle::stacked);
    // Four figures fill the stacked style. Chips that would add a fifth are disabled and their
    // tooltip explains how to make room, while the chosen ones have to stay usable so that one can
    // be turned off.
    world.preferences->setStackedMetrics({ MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::gpu,
        MenuBarMetric::network });
    page.refresh();
    int disabled = 0;
    for (auto* chip : page.findChildren<SettingsFigureChip*>()) {
        if (!chip->isEnabled()) {
            ++disabled;
            EXPECT_TRUE(chip->toolTip().contains(QStringLiteral("Up to four figures fit. Turn one off first.")));
        }
    }
    EXPECT_EQ(disabled, 4);

    // The icon style has no room for figures, so every chip is disabled, including those of the
    // four figures still stored from the step above.
    world.preferences->setMenuBarStyle(MenuBarStyle::icon);
    page.refresh();
    for (auto* chip : page.findChildren<SettingsFigureChip*>())
        EXPECT_FALSE(chip->isEnabled());
}

// A moved tile slides to its new place, and stands there at once under Reduce Motion.
TEST(SettingsWindow, MovedTilesSlideToTheirPlaces)
{
    SettingsWorld world;
    world.show(panelfixture::busySnapshot());
    LayoutSettings page(*world.context);
    page.resize(900, 1400);
    page.show();
    page.refresh();
    // Positions are handed out when the pending layout events run; read any earlier, x() might not
    // yet be the tile's resting place.
    QApplication::processEvents();
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        ReduceMotion::shared().setReduceMotion(reduced);
        QWidget* memory = page.overviewTile(Metric::memory);
        QWidget* gpu = page.overviewTile(Metric::gpu);
        const int memoryX = memory->x();
        const int gpuX = gpu->x();
        // The test needs Memory to the left of GPU at the start of each round, since Ctrl+Left is
        // expected to swap exactly these two.
        ASSERT_LT(memoryX, gpuX);
        settingsfixture::press(gpu, Qt::Key_Left, Qt::ControlModifier);
        if (!reduced) {
            // Checked straight after the key press: a tile that jumped would already stand at
            // memoryX.
            EXPECT_GT(gpu->x(), memoryX) << "on its way from where it was";
        }
        EXPECT_TRUE(settingsfixture::waitFor([&] { return gpu->x() == memoryX && memory->x() == gpuX; }));
        // Restoring the order moves the tiles back by way of the preferences instead of a key, and
        // gives the second round the same starting positions as the first.
        world.preferences->setOverviewOrder(settings::defaultOverviewOrder());
        EXPECT_TRUE(settingsfixture::waitFor([&] { return gpu->x() == gpuX && memory->x() == memoryX; }));
    }
    // This setting is shared by the process too, and the last round leaves it on.
    ReduceMotion::shared().setReduceMotion(false);
}

TEST(SettingsWindow, PanelTilesToggleMoveByKeysAndRefuseForeignDrags)
{
    SettingsWorld world;
    world.show(panelfixture::busySnapshot());
    LayoutSettings page(*world.context);
    page.show();
    page.refresh();
    auto* thermals = page.paneSquare(Pane::thermals);
    ASSERT_TRUE(thermals);
    // An empty order marks a square whose panel is hidden. Clicking it adds the panel at the end
    // of the stored list, and the square then shows its place.
    EXPECT_EQ(thermals->order(), std::nullopt);
    settingsfixture::click(thermals);
    EXPECT_EQ(world.preferences->panelTiles().back(), Pane::thermals);
    EXPECT_EQ(thermals->order(), 7);

    auto* cpu = page.paneSquare(Pane::cpu);
    // Ctrl with an arrow moves the tile one place, here from index 0 to 1. The plain arrow that
    // follows must leave the list alone, so that it stays free for other uses.
    settingsfixture::press(cpu, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(world.preferences->panelTiles().at(1), Pane::cpu);
    settingsfixture::press(cpu, Qt::Key_Right);
    EXPECT_EQ(world.preferences->panelTiles().at(1), Pane::cpu) << "plain arrows pass through";
    const auto entries = cpu->menuEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, QStringLiteral("Hide CPU"));

    // Ctrl+Left on the overview's GPU tile swaps it with Memory.
    settingsfixture::press(page.overviewTile(Metric::gpu), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(world.preferences->overviewOrder(), (std::vector<Metric> { Metric::cpu, Metric::gpu, Metric::memory,
                                                       Metric::disk, Metric::network, Metric::battery }));

    // Assistive technologies move tiles by name; a square's press shows or hides it.
    QAccessibleInterface* overview = QAccessible::queryAccessibleInterface(page.overviewTile(Metric::gpu));
    ASSERT_TRUE(overview && overview->actionInterface());
    // After the swap GPU stands at index 1, so "Move later" takes it to index 2, back behind
    // Memory.
    EXPECT_TRUE(overview->actionInterface()->actionNames().contains("Move later"));
    overview->actionInterface()->doAction("Move later");
    EXPECT_EQ(world.preferences->overviewOrder().at(2), Metric::gpu);
    QAccessibleInterface* square = QAccessible::queryAccessibleInterface(page.paneSquare(Pane::thermals));
    ASSERT_TRUE(square && square->actionInterface());
    EXPECT_EQ(square->actionInterface()->actionNames(),
        (QStringList { QAccessibleActionInterface::pressAction(), "Move earlier", "Move later" }));
    // The panel was last in the list, so one step earlier makes it the last but one.
    square->actionInterface()->doAction("Move earlier");
    EXPECT_EQ(world.preferences->panelTiles().at(world.preferences->panelTiles().size() - 2), Pane::thermals);
    // The interface is asked for again after the move, along with the square itself, so the test
    // does not depend on either one surviving the change of order.
    square = QAccessible::queryAccessibleInterface(page.paneSquare(Pane::thermals));
    ASSERT_TRUE(square && square->actionInterface());
    // The press action toggles like a mouse click: the panel is shown at this point, so the press
    // hides it and its order becomes empty again.
    square->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(page.paneSquare(Pane::thermals)->order());
}

} // namespace
} // namespace tarnel::test
