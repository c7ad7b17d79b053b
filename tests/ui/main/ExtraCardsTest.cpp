/*
 * Checks the cards and panes for devices, containers, sleep blockers, an app's process groups and
 * sound. Most tests put a hand-made snapshot into the model of an OverviewWorld, which a widget
 * built on that model then shows, and read back the texts, row counts or visibility. Pure helpers
 * that choose symbols, colours and wording are called directly first. Worlds are declared before
 * the widgets that use their model, so that the widgets are destroyed first. Geometry and clicks
 * need the widget shown and its events processed.
 */
#include "support/OverviewSample.h"

#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/main/ContainersView.h"
#include "ui/main/AppBreakdownCard.h"
#include "ui/main/DeviceCards.h"
#include "ui/main/MainPanes.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/OverviewView.h"
#include "ui/main/SoundViews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScopeGuard>

#include "ui/main/MainTestSupport.h"

namespace tarnel::test {
namespace {

using namespace tarnel::sample;

TEST(DeviceSymbol, TheFirstMatchingPieceOfKindAndNameWins)
{
    // The order of the checks decides when several pieces match: a keyboard whose name also has
    // "mouse" in it gets the mouse symbol, and the longer "AirPods Max" must win over plain
    // "airpods". Case is ignored, and the kind serves when the name says nothing, as with the
    // first headphones that are not AirPods.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        { "AirPods Max", "", "airpodsmax" },
        { "AirPods Pro", "Headphones", "airpodspro" },
        { "airpods", "", "airpodspro" },
        { "WH-1000XM5", "Headphones", "headphones" },
        { "MX Master 3", "Mouse", "computermouse" },
        { "Magic Keyboard", "", "keyboard" },
        { "Keyboard with mouse pad", "", "computermouse" },
        { "MAGIC TRACKPAD", "", "rectangle.and.hand.point.up.left" },
        { "Xbox Wireless Controller", "Gamepad", "wave.3.right" },
    };
    for (const auto& [name, kind, symbol] : cases)
        EXPECT_EQ(deviceSymbol(name, kind), symbol) << name;
}

TEST(DevicesCardTest, LevelsNamesAndColoursAndTheEmptyCard)
{
    // Addresses are compared, so the function must return a reference to the palette's own colour
    // and not a copy. Both limits belong to the lower band: up to 10, then 11 to 20, then 21 and
    // above.
    EXPECT_EQ(&deviceLevelColor(10), &Palette::hot());
    EXPECT_EQ(&deviceLevelColor(0), &Palette::hot());
    EXPECT_EQ(&deviceLevelColor(11), &Palette::disk());
    EXPECT_EQ(&deviceLevelColor(20), &Palette::disk());
    EXPECT_EQ(&deviceLevelColor(21), &Palette::battery());

    OverviewWorld world;
    QWidget page;
    // The page owns the card and deletes it. It is shown before the checks because isVisible is
    // false for a child of a hidden parent, whatever the card itself decides.
    auto* card = new DevicesCard(*world.model, &page);
    page.show();
    EXPECT_TRUE(card->rows().empty());
    // No device, no card.
    EXPECT_FALSE(card->isVisible());

    Snapshot snapshot = sampleSnapshot(2, false);
    // The short labels L and R are spelled out as Left and Right, Case stays as it is, and an
    // empty label reads Battery.
    snapshot.bluetooth = {
        { "Galaxy Buds2 Pro", "Headphones", { { "L", 80 }, { "R", 75 }, { "Case", 9 } } },
        { "MX Keys", "Keyboard", { { "", 100 } } },
    };
    world.model->setSnapshot(snapshot);
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(card->showsEmptyText());
    ASSERT_EQ(card->rows().size(), 2u);
    EXPECT_EQ(card->rows()[0]->levelTexts(), (std::vector<QString> { "Left 80%", "Right 75%", "Case 9%" }));
    EXPECT_EQ(card->rows()[1]->levelTexts(), (std::vector<QString> { "Battery 100%" }));
    // An emptied list has to hide a card that was visible, which the check at the start, on a card
    // that never had a row, could not show.
    snapshot.bluetooth.clear();
    world.model->setSnapshot(snapshot);
    EXPECT_FALSE(card->isVisible());
}

namespace {

// CPU, memory, network and ports are left unset, so a container made here stands for one without
// any reading yet.
ContainerUsage container(std::string id, std::string name, std::string image, std::string status)
{
    ContainerUsage made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.image = std::move(image);
    made.status = std::move(status);
    return made;
}

} // namespace

TEST(ContainersViewTest, ReaderMessagesAndFiguresAsShown)
{
    ContainerUsage bare = container("a1", "db", "postgres:16", "Up 3 hours");
    ContainerUsage busy = bare;
    busy.id = "b2";
    // Markup in a name set from outside; the label must show the tags as characters and not turn
    // them into bold text.
    busy.name = "<b>web</b>";
    busy.cpu = 2.5;
    busy.memory = 512.0 * 1024 * 1024;
    busy.networkIn = 1'500'000; // decimal units
    busy.networkOut = 0;
    busy.ports = "0.0.0.0:8080->80/tcp";

    // A figure that was never read gives a dash, while a measured 0 reads "0 bytes". A CPU of 2.5
    // means two and a half cores and gives 250.0%, and 512 MiB are 536,870,912 bytes, so 537 MB.
    const ContainerCardTexts none = containerCardTexts(bare);
    EXPECT_EQ(none.imageAndStatus, QStringLiteral("postgres:16 \u00b7 Up 3 hours"));
    EXPECT_EQ(none.cpu, QStringLiteral("CPU \u2014"));
    EXPECT_EQ(none.memory, QStringLiteral("Memory \u2014"));
    EXPECT_EQ(none.network, QStringLiteral("Network total: \u2193 \u2014  \u2191 \u2014"));
    EXPECT_FALSE(none.ports);
    const ContainerCardTexts full = containerCardTexts(busy);
    EXPECT_EQ(full.cpu, QStringLiteral("250.0% CPU"));
    EXPECT_EQ(full.memory, QStringLiteral("537 MB"));
    EXPECT_EQ(full.network, QStringLiteral("Network total: \u2193 2 MB  \u2191 0 bytes"));
    EXPECT_EQ(full.ports, QStringLiteral("0.0.0.0:8080->80/tcp"));

    // A message wins even when there are containers to show, as in the third report. Without a
    // message an empty list gets its own line, and a list with containers gets none.
    const std::pair<ContainersReport, std::optional<QString>> reports[] = {
        { ContainersReport { {}, CheckingDockerMessage, {} }, QStringLiteral("Checking Docker\u2026") },
        { ContainersReport { {}, "Install Docker to see its containers here.", {} },
            QStringLiteral("Install Docker to see its containers here.") },
        { ContainersReport { { bare }, "Container metrics are temporarily unavailable.", {} },
            QStringLiteral("Container metrics are temporarily unavailable.") },
        { ContainersReport { {}, std::nullopt, {} }, QStringLiteral("No containers in the current Docker context.") },
        { ContainersReport { { bare }, std::nullopt, {} }, std::nullopt },
    };
    for (const auto& [report, line] : reports)
        EXPECT_EQ(containersStatusLine(report), line);

    OverviewWorld world;
    Snapshot snapshot = sampleSnapshot(1, false);
    snapshot.containers = { { bare, busy }, "Container metrics are temporarily unavailable.", {} };
    world.model->setSnapshot(snapshot);
    ContainersView view(*world.model, false);
    EXPECT_EQ(view.statusLine(), QStringLiteral("Container metrics are temporarily unavailable."));
    // Each entry holds a card's texts from top to bottom: the name at 0, image and status at 1,
    // CPU at 2. The ports line is what makes the second one longer.
    const auto cards = view.cardTexts();
    ASSERT_EQ(cards.size(), 2u);
    // Four rows without ports, five with; outside text stays plain.
    EXPECT_EQ(cards[0].size(), 5u);
    EXPECT_EQ(cards[1].size(), 6u);
    EXPECT_EQ(cards[1].front(), QStringLiteral("<b>web</b>"));
    for (KitLabel* label : view.findChildren<KitLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // The next reading: new figures for the same containers are set on the cards there are.
    EXPECT_EQ(view.rebuilds(), 1);
    // Changing figures, a status and the message must reach the existing labels. The rebuild count
    // staying at 1 proves that no card was replaced on the way.
    snapshot.containers.containers[0].cpu = 0.125;
    snapshot.containers.containers[1].status = "Up 4 hours";
    snapshot.containers.message.reset();
    world.model->setSnapshot(snapshot);
    EXPECT_EQ(view.rebuilds(), 1);
    EXPECT_EQ(view.statusLine(), std::nullopt);
    EXPECT_EQ(view.cardTexts()[0][2], QStringLiteral("12.5% CPU"));
    EXPECT_EQ(view.cardTexts()[1][1], QStringLiteral("postgres:16 \u00b7 Up 4 hours"));
    // Another container, or one that publishes ports now: cards made anew.
    snapshot.containers.containers[0].ports = "5432/tcp";
    world.model->setSnapshot(snapshot);
    EXPECT_EQ(view.rebuilds(), 2);
    EXPECT_EQ(view.cardTexts()[0].size(), 6u);
    snapshot.containers.containers.pop_back();
    world.model->setSnapshot(snapshot);
    EXPECT_EQ(view.rebuilds(), 3);
    EXPECT_EQ(view.cardTexts().size(), 1u);
}

TEST(ContainersViewTest, ALongNameKeepsTheCompactCardsInsideThePanel)
{
    ContainerUsage worker
        = container("c3", "shop-worker-with-a-really-long-compose-service-name-and-then-some-1", "redis:7", "Up 2 days");
    // 84 MiB are 88,080,384 bytes, which is the "88 MB" the loop below looks for.
    worker.memory = 84.0 * 1024 * 1024;
    OverviewWorld world;
    Snapshot snapshot = sampleSnapshot(1, false);
    snapshot.containers = { { worker }, std::nullopt, {} };
    world.model->setSnapshot(snapshot);
    ContainersView view(*world.model, true);
    view.resize(320, 300);
    view.show();
    // Layouts run from the event loop; before that the labels have no final position to measure.
    QApplication::processEvents();
    KitLabel* memory = nullptr;
    for (KitLabel* label : view.findChildren<KitLabel*>())
        if (label->fullText() == QStringLiteral("88 MB"))
            memory = label;
    ASSERT_NE(memory, nullptr);
    // The figure at the card's right edge is on screen, not cut off past the panel's side.
    EXPECT_LE(memory->mapTo(&view, QPoint(memory->width(), 0)).x(), view.width());
}

TEST(SleepBlockersCardTest, OwnersReasonsKindsAndHeldTimes)
{
    Snapshot snapshot;
    // Held times are counted back from the snapshot's date, not from the clock, so 5400 seconds
    // earlier is exactly 1h 30m.
    snapshot.date = dateFromSecondsSince1970(10'000);
    AppUsage player = sampleApp("mpv", "mpv", 0.1, 1 << 20, 0);
    player.processes[0].pid = 77;
    // Gives the player a second process, so that the blocker with pid 78 finds its owner only if
    // the search goes past an app's first process.
    ProcessUsage second;
    second.pid = 78;
    player.processes.push_back(second);
    snapshot.apps = { player };
    snapshot.sleepBlockers = {
        { 77, 1, "Playing video", "PreventUserIdleDisplaySleep", dateFromSecondsSince1970(10'000 - 5400) },
        { 78, 1, "Playing audio", "PreventSystemSleep", dateFromSecondsSince1970(10'060) },
        { 4242, 1, "Backup", "PreventUserIdleSystemSleep", std::nullopt },
    };
    const auto video = sleepBlockerRowTexts(snapshot.sleepBlockers[0], snapshot);
    ASSERT_TRUE(video.owner);
    EXPECT_EQ(video.title, QStringLiteral("mpv"));
    EXPECT_EQ(video.kind, QStringLiteral("Keeps the display awake"));
    EXPECT_EQ(video.held, QStringLiteral("1h 30m"));
    const auto audio = sleepBlockerRowTexts(snapshot.sleepBlockers[1], snapshot);
    EXPECT_EQ(audio.title, QStringLiteral("mpv"));
    EXPECT_EQ(audio.kind, QStringLiteral("Prevents system sleep"));
    EXPECT_EQ(audio.held, QStringLiteral("0m")); // a start after the sample counts as none
    // No app has pid 4242, so the title falls back to the number and there is no owner to open.
    // The blocker has no start time either, and a missing time stays empty rather than reading 0m.
    const auto unknown = sleepBlockerRowTexts(snapshot.sleepBlockers[2], snapshot);
    EXPECT_FALSE(unknown.owner);
    EXPECT_EQ(unknown.title, QStringLiteral("Process 4242"));
    EXPECT_FALSE(unknown.held);

    OverviewWorld world;
    SleepBlockersCard card(*world.model);
    EXPECT_TRUE(card.showsEmptyText());
    world.model->setSnapshot(snapshot);
    EXPECT_FALSE(card.showsEmptyText());
    ASSERT_EQ(card.shownRows().size(), 3u);
    // The owner's name opens it in the inspector; an unknown process's does nothing.
    card.resize(400, 300);
    card.show();
    QApplication::processEvents();
    std::vector<QLabel*> titles;
    for (QLabel* label : card.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("mpv") || label->text() == QStringLiteral("Process 4242"))
            titles.push_back(label);
    ASSERT_EQ(titles.size(), 3u);
    // The unknown process is clicked first, while nothing is inspected. After a click on mpv the
    // same check could not tell a click without effect from one that opened something. The indexes
    // rely on the labels being found in row order.
    click(titles[2], QPoint(2, 2));
    EXPECT_FALSE(world.model->inspectedAppID());
    click(titles[0], QPoint(2, 2));
    EXPECT_EQ(world.model->inspectedAppID(), std::optional<std::string>("mpv"));
}

TEST(AppBreakdownCardTest, GroupsSharesAndOpenGroupsThatSurviveNewFigures)
{
    // With the second argument true a full core counts as 100%, so 1.05 gives 105. With false the
    // share is divided by the cores: 10.5 on ten. A core count of 0 is treated as one, which
    // avoids a division by zero.
    EXPECT_NEAR(AppBreakdownCard::cpuShare(1.05, true, 10), 105.0, 1e-9);
    EXPECT_NEAR(AppBreakdownCard::cpuShare(1.05, false, 10), 10.5, 1e-9);
    EXPECT_NEAR(AppBreakdownCard::cpuShare(0.5, false, 1), 50.0, 1e-9);
    EXPECT_NEAR(AppBreakdownCard::cpuShare(0.5, false, 0), 50.0, 1e-9);

    OverviewWorld world;
    Snapshot snapshot = sampleSnapshot(1, false);
    snapshot.cpu.logicalCores = 10;
    world.model->setSnapshot(snapshot);
    world.preferences->setCpuScale(CPUScale::perCore);
    AppUsage browser;
    browser.identity = { "firefox", "Firefox", std::nullopt, "firefox.desktop", AppIdentity::Kind::app };
    browser.processes = {
        sampleProcess(1, "firefox", AppComponent::app, 0, 300 << 20),
        sampleProcess(2, "Isolated Web Co", AppComponent::tabs, 0.5, 100 << 20),
        sampleProcess(3, "Isolated Web Co", AppComponent::tabs, 0.25, 400 << 20),
        sampleProcess(4, "Web Content", AppComponent::tabs, 0.3, 200 << 20),
    };
    AppBreakdownCard card(*world.model, *world.preferences, browser);
    auto groups = card.groupTexts();
    // The three tabs add up: 0.5 + 0.25 + 0.3 is 105.0%, and 100 + 400 + 200 MiB are 734 MB. A
    // group's CPU of zero is written without a decimal. Both groups start closed, so they list no
    // processes.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::vector<QString> { "Tabs", "3", "105.0%", "734 MB" }));
    EXPECT_EQ(groups[1], (std::vector<QString> { "Browser", "1", "0%", "315 MB" }));
    EXPECT_TRUE(card.processLines(AppComponent::tabs).empty());

    // The lines are sorted by memory, and each has the pid after the name, since two of the
    // processes share one name.
    card.setExpanded(AppComponent::tabs, true);
    using Line = std::pair<QString, QString>;
    EXPECT_EQ(card.processLines(AppComponent::tabs),
        (std::vector<Line> { { "Isolated Web Co \u00b7 3", "419 MB" }, { "Web Content \u00b7 4", "210 MB" },
            { "Isolated Web Co \u00b7 2", "105 MB" } }));
    // Process 2 now outweighs process 3 with its 400 MiB and must move to the top. That there are
    // lines at all shows the group stayed open through setApp.
    browser.processes[1].memory = 900 << 20;
    card.setApp(browser);
    EXPECT_EQ(card.processLines(AppComponent::tabs).front().first, QStringLiteral("Isolated Web Co \u00b7 2"));
    // The same load of 1.05 is now spread over the ten cores set in the snapshot, so the group
    // reads 10.5%.
    world.preferences->setCpuScale(CPUScale::perMac);
    card.setApp(browser);
    EXPECT_EQ(card.groupTexts()[0][2], QStringLiteral("10.5%"));
}

TEST(MainExtrasRegistration, SoundAndContainersPanesAndBatteryCardsOnce)
{
    registerBuiltInPanes();
    // The second call is deliberate: registering again must not add the battery page's cards
    // twice, which the count of two below would show as four.
    registerBuiltInPanes();
    EXPECT_TRUE(hasMainPane(Pane::sound));
    EXPECT_TRUE(hasMainPane(Pane::containers));
    OverviewWorld world;
    const auto cards = makeMetricPageCards(Metric::battery, *world.model, *world.preferences);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(dynamic_cast<SleepBlockersCard*>(cards[0]));
    EXPECT_TRUE(dynamic_cast<DevicesCard*>(cards[1]));
    // The cards are made without a parent, so the caller deletes them, and does so while the world
    // they refer to still exists.
    for (QWidget* card : cards)
        delete card;
}

TEST(OverviewSoundColumn, AVolumeRowsPercentageFitsAtTheLargestTextSize)
{
    TextScale::shared().setValue(1.3);
    // The text scale is shared by the whole process. The guard sets it back on every way out, also
    // when an ASSERT returns early, so that other tests measure at normal size.
    const auto standard = qScopeGuard([] { TextScale::shared().setValue(1.0); });
    OverviewWorld world;
    feed(*world.model, sampleSnapshot(3, false));
    world.model->setAudioApps({ { "firefox", "Firefox", std::nullopt, true, 1.5f } });
    OverviewView view(*world.model, *world.preferences);
    view.refresh();
    ASSERT_EQ(view.soundCard()->rows().size(), 1u);
    const KitLabel* percent = view.soundCard()->rows()[0]->percentLabel();
    EXPECT_EQ(percent->text(), "150%");
    // Measures the text in the label's own font against the widest the label may grow. A volume of
    // 1.5 gives three digits, a longer text than any volume below 100%.
    EXPECT_LE(QFontMetrics(percent->font()).horizontalAdvance(percent->text()), percent->maximumWidth());
}

TEST(OverviewSoundColumn, TheSoundCardJoinsWhileAppsPlayAndStacksBesideTheInspector)
{
    OverviewWorld world;
    feed(*world.model, sampleSnapshot(3, false));
    OverviewView view(*world.model, *world.preferences);
    view.refresh();
    EXPECT_EQ(view.summaryColumns(), 2);
    // The view is never shown here, so isVisible would be false for any card. isHidden tells
    // whether the card itself was hidden, which is what the view decides.
    EXPECT_TRUE(view.soundCard()->isHidden());
    world.model->setAudioApps({ { "firefox", "Firefox", std::nullopt, true, 1.0f } });
    view.refresh();
    EXPECT_EQ(view.summaryColumns(), 3);
    EXPECT_FALSE(view.soundCard()->isHidden());
    ASSERT_EQ(view.soundCard()->rows().size(), 1u);
    // The inspector takes precedence over playing sound: the three columns become one although the
    // app still plays. Closing it and ending the sound brings back the first state with two
    // columns and a hidden card.
    world.model->setInspectedAppID("firefox");
    view.refresh();
    EXPECT_EQ(view.summaryColumns(), 1);
    world.model->setInspectedAppID(std::nullopt);
    world.model->setAudioApps({});
    view.refresh();
    EXPECT_EQ(view.summaryColumns(), 2);
    EXPECT_TRUE(view.soundCard()->isHidden());
}

} // namespace
} // namespace tarnel::test
