/*
 * Checks the main window's widgets against a model and preferences supplied by the
 * AppModelFixture: pane bar, toast, overview page, health banner, memory ring and metric cards.
 * Plain TEST cases call static sizing and tooltip functions or a bare PaneBar; the TEST_F cases
 * change the model and then read what the widgets show. MainView follows the model by itself,
 * while a test that builds an OverviewView or a card directly has to call refresh() or
 * setContent() after a change. Input goes through the click helper, which delivers events
 * synchronously, and results that arrive later are polled with waitFor.
 */
#include "app/AppModelFixture.h"
#include "model/Format.h"
#include "app/PaneOffer.h"
#include "ui/kit/StatusBanner.h"
#include "ui/kit/ToastView.h"
#include "ui/main/MainPanes.h"
#include "ui/main/MainView.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/OverviewView.h"
#include "ui/main/PaneBar.h"
#include "ui/kit/Donut.h"
#include "ui/kit/KitLabel.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include "ui/main/MainTestSupport.h"

#include <functional>

namespace tarnel::test {
namespace {

// The inspector takes 48% of the width up to 520 times the scale, and the content gets the rest
// less one pixel, but no less than 320 at scale 1. At 880 that is 422.4 and 880 - 422.4 - 1 =
// 456.6. At 1400 and scale 1.25 the 48% would be 672, so the cap of 650 applies. At 600 the rest
// would be 311, so the content is held at 320 and the two together exceed the window.
TEST(MainViewSizes, InspectorAndContentWidths)
{
    struct Case {
        double width, scale, inspector, content;
    } cases[] = { { 1200, 1.0, 520, 679 }, { 880, 1.0, 422.4, 456.6 }, { 1400, 1.25, 650, 749 }, { 600, 1.0, 288, 320 } };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MainView::inspectorWidth(c.width, c.scale), c.inspector) << c.width;
        EXPECT_NEAR(MainView::contentWidth(c.width, c.scale), c.content, 1e-9) << c.width;
    }
    // A full bar width of zero never asks for the compact form, however narrow the window.
    // Otherwise the limit is the full width plus 236: 700 + 236 = 936 still fits, and half a pixel
    // less does not.
    EXPECT_FALSE(MainView::compactBar(500, 0));
    EXPECT_FALSE(MainView::compactBar(936, 700));
    EXPECT_TRUE(MainView::compactBar(935.5, 700));
}

// The tooltip's key comes from the position in the bar, not from the pane: positions 0 to 8 get
// Ctrl+1 to Ctrl+9, position 9 gets Ctrl+0, and from position 10 on there is no digit left, so the
// title stands alone.
TEST(PaneBarTest, TooltipsNameTheLinuxKeysOfTheFirstTenPanes)
{
    // True adds the containers pane, which makes eleven panes, just enough to reach the one
    // without a shortcut. The size is asserted first because the indexing below is unchecked.
    const auto panes = offeredPanes(true);
    ASSERT_EQ(panes.size(), 11u);
    EXPECT_EQ(PaneBar::toolTip(panes[0], 0), QStringLiteral("Overview (Ctrl+1)"));
    EXPECT_EQ(PaneBar::toolTip(panes[8], 8), QStringLiteral("Projects (Ctrl+9)"));
    EXPECT_EQ(PaneBar::toolTip(panes[9], 9), QStringLiteral("Containers (Ctrl+0)"));
    EXPECT_EQ(PaneBar::toolTip(panes[10], 10), QStringLiteral("Sound"));
}

TEST(PaneBarTest, CompactFormDropsTitlesAndTheSelectionKeepsWidths)
{
    PaneBar bar;
    bar.setPanes({ Pane::overview, Pane::cpu, Pane::thermals });
    const QSize full = bar.sizeHint();
    EXPECT_EQ(bar.iconSize(), 11);
    EXPECT_EQ(bar.sidePadding(), 10);
    // The hint rounds the fractional form width up, so the last button is not cut off.
    EXPECT_EQ(full.width(), static_cast<int>(std::ceil(PaneBar::formWidth(bar.panes(), false))));
    bar.setCompact(true);
    EXPECT_EQ(bar.iconSize(), 12);
    EXPECT_EQ(bar.sidePadding(), 9);
    EXPECT_LT(bar.sizeHint().width(), full.width() / 2);
    bar.setCompact(false);
    bar.resize(bar.sizeHint());
    // The third button is the one measured because it is the one selected next, and a selected
    // look that needed more room would show up in its own rectangle.
    const QRectF before = bar.buttonRect(2);
    bar.setSelection(Pane::thermals);
    EXPECT_EQ(bar.buttonRect(2), before);
    // Clicking a button selects its pane.
    Pane chosen = Pane::overview;
    // Connected after setSelection above, so the value captured here can only come from the click.
    QObject::connect(&bar, &PaneBar::selected, [&](Pane pane) { chosen = pane; });
    click(&bar, bar.buttonRect(1).center().toPoint());
    EXPECT_EQ(chosen, Pane::cpu);
    EXPECT_EQ(bar.selection(), Pane::cpu);
}

// Fixture for tests that need panes to build. GoogleTest constructs it anew for each test, so the
// built-in panes are registered before any test body makes a MainView.
class MainViewTest : public AppModelFixture {
protected:
    MainViewTest() { registerBuiltInPanes(); }
};

TEST_F(MainViewTest, OffersTheRegisteredPanesInBarAndViewMenu)
{
    MainView view(*model, *prefs);
    // Containers is absent because the model does not report Docker as installed yet.
    const std::vector<Pane> builtIn { Pane::overview, Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu,
        Pane::thermals, Pane::battery, Pane::projects, Pane::sound };
    EXPECT_EQ(view.paneBar()->panes(), builtIn);
    EXPECT_TRUE(qobject_cast<OverviewView*>(view.paneView()));
    // The menu is built from the same registry as the bar, so the two must agree in number. The
    // fourth entry is the disk pane and carries Ctrl+4.
    const auto entries = paneMenuEntries(false, hasMainPane);
    ASSERT_EQ(entries.size(), builtIn.size());
    EXPECT_EQ(entries[3].shortcut, QKeySequence(Qt::CTRL | Qt::Key_4));
    // The containers pane joins while Docker is installed, in pane order.
    model->setDockerInstalled(true);
    // Containers takes index 9 and moves Sound to 10, so a pane's shortcut can change when another
    // one joins.
    EXPECT_EQ(view.paneBar()->panes().at(9), Pane::containers);
    // A pane registers with one call and replaces what was there.
    registerMainPane(Pane::projects, [](AppModel&, Preferences&) { return new QLabel("projects"); });
    // Registering does not notify an open view, so it is told to look again. The selection that
    // follows then builds the pane with the new factory, which the QLabel proves.
    view.refreshPanes();
    model->setSelectedTab(Pane::projects);
    EXPECT_TRUE(qobject_cast<QLabel*>(view.paneView()));
    EXPECT_EQ(view.paneBar()->selection(), Pane::projects);
}

TEST_F(MainViewTest, BarTurnsCompactBelowItsFullWidthPlusRoom)
{
    // Panes without a factory get an empty widget, so that the bar holds the whole offered set and
    // is measured at its widest without Docker.
    for (Pane pane : offeredPanes(false))
        if (!hasMainPane(pane))
            registerMainPane(pane, [](AppModel&, Preferences&) { return new QWidget; });
    MainView view(*model, *prefs);
    // Shown before resizing because Qt holds back resize events of hidden widgets, and the compact
    // form has to be up to date right after resize().
    view.show();
    const double full = PaneBar::formWidth(view.paneBar()->panes(), false);
    // The form width may be fractional while windows have whole pixels, so the first size is
    // rounded up and the second down. With a full width of 700.4 the limit is 936.4: 937 keeps the
    // titles, 935 drops them.
    view.resize(static_cast<int>(std::ceil(full + 236)), 700);
    EXPECT_FALSE(view.paneBar()->compact());
    view.resize(static_cast<int>(std::floor(full + 235)), 700);
    EXPECT_TRUE(view.paneBar()->compact());
}

TEST_F(MainViewTest, ToastShowsReplacesAndLeavesAfterThreeAndAHalfSeconds)
{
    MainView view(*model, *prefs);
    view.resize(1200, 800);
    view.show();
    model->showToast("Editor quit. 1.2 GB is free.");
    ToastView* toast = view.toast();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("Editor quit. 1.2 GB is free."));
    // Time in this test is moved by hand. The second toast comes at 2 s, so at 4 s the first one's
    // 3.5 s are over but the second is only 2 s old and must still be there. At 5.6 s it is 3.6 s
    // old and gone.
    advance(2);
    model->showToast("Saved");
    // The replacement reuses the same widget, so the pointer taken above stays valid and no second
    // toast is stacked on the first.
    EXPECT_EQ(view.toast(), toast);
    EXPECT_EQ(toast->text(), QStringLiteral("Saved"));
    advance(2);
    EXPECT_TRUE(model->toast()); // the replacement has its own 3.5 s
    advance(1.6);
    EXPECT_FALSE(model->toast());
    // The widget may hide later than the model drops the toast, so this waits in real time with
    // the event loop running.
    EXPECT_TRUE(waitFor([&] { return toast->isHidden(); }, 5000));
}

TEST_F(MainViewTest, OverviewFollowsBannerInspectorAndInsights)
{
    OverviewView overview(*model, *prefs);
    overview.resize(1200, 900);
    EXPECT_FALSE(overview.showsBanner());
    EXPECT_EQ(overview.summaryColumns(), 2);
    EXPECT_EQ(overview.cards()->columns(), 3);
    EXPECT_EQ(overview.cards()->metricCards().size(), 6u);
    EXPECT_TRUE(overview.insightsCard()->showsEmptyMessage());

    // The banner is decided by the first issue alone. With a good entry in front, the notice
    // behind it does not bring the banner up; swapping the two does.
    HealthStatus good, notice;
    good.level = HealthStatus::Level::good;
    notice.level = HealthStatus::Level::notice;
    notice.title = "Memory is tight";
    model->setHealthIssues({ good, notice });
    overview.refresh();
    EXPECT_FALSE(overview.showsBanner());
    model->setHealthIssues({ notice, good });
    overview.refresh();
    EXPECT_TRUE(overview.showsBanner());

    // An inspected app opens the inspector, which takes width from the page: the summary falls
    // from two columns to one and the metric cards from three to two.
    model->setInspectedAppID("org.example.Editor");
    overview.refresh();
    EXPECT_EQ(overview.summaryColumns(), 1);
    EXPECT_EQ(overview.cards()->columns(), 2);

    // Twelve different apps make twelve groups, more than the card lists, so the check for five
    // rows tests the limit and not the amount of input.
    std::vector<Insight> insights;
    for (int i = 0; i < 12; ++i) {
        Insight insight;
        insight.id = Uuid::random();
        insight.appID = "app" + std::to_string(i);
        insight.appName = "App " + std::to_string(i);
        insight.title = "App " + std::to_string(i) + " is busy";
        insight.date = currentDate();
        insights.push_back(insight);
    }
    model->setInsights(insights);
    overview.refresh();
    const auto rows = overview.insightsCard()->rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]->insight().appID, "app0");
    EXPECT_FALSE(overview.insightsCard()->showsEmptyMessage());
    // The row of an app that is not running opens its kind's pane.
    rows[1]->open();
    EXPECT_EQ(model->selectedTab(), Pane::cpu);
    // Dismiss from the menu removes the group.
    QMenu* menu = rows[0]->buildMenu();
    // Dismiss is the last entry of the menu, so it is reached by position. The rows are fetched
    // again after the refresh, where app1 has moved up to the first place.
    menu->actions().last()->trigger();
    overview.refresh();
    EXPECT_EQ(overview.insightsCard()->rows()[0]->insight().appID, "app1");
}

// The banner's fold lasts while the banner stays on screen: a sample that rewords its issues
// keeps it unfolded, and a banner that comes back after the machine was fine starts folded.
TEST_F(MainViewTest, TheBannerComesBackFolded)
{
    // Builds the same two issues with a different amount in the first one's detail. Titles, levels
    // and the trailing strings stay equal between calls, so the banner has to recognise them as
    // the same issues although the text moved.
    auto issues = [](std::string left) {
        using Level = HealthStatus::Level;
        return std::vector<HealthStatus> {
            { Level::warning, "Computer is almost full", left + " left.", HealthStatus::Action::show(Pane::disk), "disk.full" },
            { Level::notice, "The connection is unsteady", "100% of pings are getting lost.",
                HealthStatus::Action::show(Pane::network), "network.unsteady" },
        };
    };
    OverviewView overview(*model, *prefs);
    overview.resize(1200, 900);
    overview.show();
    auto* banner = overview.findChild<StatusBanner*>();
    ASSERT_NE(banner, nullptr);
    // Returns the text of the visible fold button, or an empty string if there is none. Buttons
    // are looked up on each call, so the test holds no pointer to one that a refresh may have
    // replaced.
    auto link = [&]() -> QString {
        for (auto* button : banner->findChildren<QPushButton*>())
            if (button->isVisibleTo(banner) && (button->text() == "Show less" || button->text().endsWith(" more")))
                return button->text();
        return {};
    };
    // Visibility is asked relative to the banner: a folded issue may keep its label as a hidden
    // child, so finding the text alone would prove nothing.
    auto showsSecond = [&] {
        for (auto* label : banner->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("The connection is unsteady") && label->isVisibleTo(banner))
                return true;
        return false;
    };

    model->setHealthIssues(issues("5.37 GB"));
    overview.refresh();
    ASSERT_EQ(link(), QStringLiteral("+1 more"));
    // One of the two issues is the headline, hence "+1 more". The click unfolds the banner before
    // the reworded sample arrives.
    for (auto* button : banner->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("+1 more"))
            button->click();
    model->setHealthIssues(issues("5.36 GB"));
    overview.refresh();
    EXPECT_EQ(link(), QStringLiteral("Show less"));
    EXPECT_TRUE(showsSecond());

    // A good sample takes the banner off the screen, which ends the unfolded state. The issues
    // that follow are identical to the last ones shown, so the folding cannot be put down to new
    // content.
    HealthStatus fine;
    fine.level = HealthStatus::Level::good;
    model->setHealthIssues({ fine });
    overview.refresh();
    EXPECT_FALSE(overview.showsBanner());
    model->setHealthIssues(issues("5.36 GB"));
    overview.refresh();
    EXPECT_TRUE(overview.showsBanner());
    EXPECT_FALSE(banner->showsMore());
    EXPECT_EQ(link(), QStringLiteral("+1 more"));
    EXPECT_FALSE(showsSecond());
    // The height may settle later than the text, so it is polled until it matches what the layout
    // asks for at this width.
    EXPECT_TRUE(waitFor([&] { return banner->height() == banner->heightForWidth(banner->width()); }, 5000))
        << "as tall as the headline alone";
}

TEST_F(MainViewTest, MemoryCardAndSensorsCardReadTheSnapshot)
{
    // The sample has 16 GiB in total. App, wired and compressed make 9, and 9 / 16 = 56.25%, shown
    // as 56%. Cached memory is not counted as in use, yet it is taken from the free part: 16 - 9 -
    // 4 = 3 GiB.
    Snapshot snapshot = sample(1);
    snapshot.memory.app = 6ull << 30;
    snapshot.memory.wired = 2ull << 30;
    snapshot.memory.compressed = 1ull << 30;
    snapshot.memory.cached = 4ull << 30;
    snapshot.thermal = ThermalState::fair;
    model->setSnapshot(snapshot);
    OverviewView overview(*model, *prefs);
    overview.resize(1200, 900);
    EXPECT_EQ(overview.cards()->memoryCard()->centerText(), QStringLiteral("56%"));
    const auto legend = overview.cards()->memoryCard()->legend();
    ASSERT_EQ(legend.size(), 5u);
    EXPECT_EQ(legend[4]->label(), QStringLiteral("Free"));
    EXPECT_EQ(legend[4]->value().toStdString(), bytesText(double(3ull << 30), false));
    EXPECT_EQ(overview.cards()->memoryShare()->legend().back()->label(), QStringLiteral("Other"));
    EXPECT_FALSE(overview.sensorsCard()->showsChart());
    EXPECT_TRUE(overview.sensorsCard()->showsNoSensorsMessage());

    // One temperature is enough for a chart and one tile. The chip still says "Warm" because it
    // reads the thermal state, not the 52 degrees.
    snapshot.sensors.cpuTemperature = 52;
    model->setSnapshot(snapshot);
    overview.refresh();
    EXPECT_TRUE(overview.sensorsCard()->showsChart());
    EXPECT_EQ(overview.sensorsCard()->chipText(), QStringLiteral("Warm"));
    EXPECT_EQ(overview.sensorsCard()->tiles().size(), 1u);
    snapshot.thermal = std::nullopt;
    model->setSnapshot(snapshot);
    overview.refresh();
    EXPECT_EQ(overview.sensorsCard()->chipText(), QString()); // unknown is never shown as normal
}

// A sample that moves the memory ring and the figure in it paints the ring once with the figure over it,
// not the ring whole and then again beneath the figure; each still paints for its change.
TEST_F(MainViewTest, MemoryRingAndItsFigurePaintOncePerChange)
{
    // Counts the paint events of the widget it is installed on. The filter returns false, so the
    // widget still receives the event and paints as usual.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
        // Delivers pending repaints now, then hands back the count and resets it to zero. The
        // flush covers all widgets, so when the ring's counter is taken first the figure's paints
        // are already counted too, and its own flush finds nothing new.
        int taken()
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            return std::exchange(count, 0);
        }
    };
    Snapshot snapshot = sample(1);
    snapshot.memory.app = 6ull << 30;
    snapshot.memory.wired = 2ull << 30;
    snapshot.memory.compressed = 1ull << 30;
    snapshot.memory.cached = 4ull << 30;
    model->setSnapshot(snapshot);
    MemoryByTypeCard card(*model);
    auto* ring = card.findChild<Donut*>();
    KitLabel* figure = nullptr;
    // The figure has no name to look for, so it is recognised by showing the same text as the
    // card's centre.
    for (KitLabel* label : card.findChildren<KitLabel*>())
        if (label->fullText() == card.centerText())
            figure = label;
    ASSERT_TRUE(ring && figure);
    Paints ringPaints;
    Paints figurePaints;
    ring->installEventFilter(&ringPaints);
    figure->installEventFilter(&figurePaints);
    card.resize(380, 200);
    card.show();
    // The first showing may paint more than once. Those paints are waited for and then discarded,
    // so the steps below count only their own changes.
    ASSERT_TRUE(waitFor([&] { return ringPaints.count > 0 && figurePaints.count > 0; }, 5000)) << "first shown";
    ringPaints.taken();
    figurePaints.taken();

    struct Step {
        const char* what;
        unsigned long long app;
        unsigned long long cached;
        int ring;
        int figure;
    };
    // The steps build on each other. The first raises use to 9 + 2 + 1 = 12 of 16 GiB, so 56%
    // becomes 75%. The second only turns 3 GiB of cache into free memory, so the figure stays at
    // 75% but is painted again because it lies on the ring. The third repeats the values and must
    // cost no paint at all.
    const Step steps[] = {
        { "ring and figure move", 9ull << 30, 4ull << 30, 1, 1 },
        { "the ring alone moves", 9ull << 30, 1ull << 30, 1, 1 }, // painted over by the ring
        { "nothing moves", 9ull << 30, 1ull << 30, 0, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QString before = card.centerText();
        snapshot.memory.app = step.app;
        snapshot.memory.cached = step.cached;
        model->setSnapshot(snapshot);
        card.refresh();
        EXPECT_EQ(card.centerText() != before, std::string(step.what) == "ring and figure move");
        EXPECT_EQ(ringPaints.taken(), step.ring);
        EXPECT_EQ(figurePaints.taken(), step.figure);
    }
}

TEST_F(MainViewTest, MetricCardOpensItsPaneOnlyWhenInteractive)
{
    // The tab is set back at the start of each round, since the interactive round leaves it on the
    // battery pane and would hide a wrong jump in the second.
    for (bool interactive : { true, false }) {
        model->setSelectedTab(Pane::overview);
        MetricCard card(*model, overview::metricCard(Metric::battery, *model, *prefs, interactive));
        card.resize(360, 240);
        click(&card, QPoint(100, 100));
        EXPECT_EQ(model->selectedTab(), interactive ? Pane::battery : Pane::overview);
        EXPECT_EQ(card.accessibleHint(), interactive ? QStringLiteral("Opens the Battery tab") : QString());
        EXPECT_TRUE(card.accessibleLabel().startsWith(QStringLiteral("Power: Using Now")));
    }
}

// What assistive tools read of a card follows each new text, and a sample that moved only its
// bars or gauge leaves it as a card made with those contents reads it.
TEST_F(MainViewTest, MetricCardNameFollowsItsTexts)
{
    const MetricCardContent first = overview::metricCard(Metric::memory, *model, *prefs, true);
    // Two of the changes below write to the first stat, which would be undefined behaviour on an
    // empty list.
    ASSERT_FALSE(first.stats.empty());
    MetricCard card(*model, first);
    struct Step {
        const char* what;
        std::function<void(MetricCardContent&)> change;
    } steps[] = {
        { "new bars", [](MetricCardContent& c) { c.bars.push_back(0.5); } },
        { "a new value", [](MetricCardContent& c) { c.value = QStringLiteral("12.3"); } },
        { "a new stat value", [](MetricCardContent& c) { c.stats.front().value = QStringLiteral("1.5 GB"); } },
        { "a new caption", [](MetricCardContent& c) { c.caption = QStringLiteral("In Use of 64 GB"); } },
        { "a stat's bar alone", [](MetricCardContent& c) { c.stats.front().fraction = 0.9; } },
    };
    // Changes pile up in one content, so each step differs from the one before by a single field.
    // A newly built card with the same content gives the expected name, which keeps the wording
    // itself out of this test.
    MetricCardContent content = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(content);
        card.setContent(content);
        EXPECT_EQ(card.accessibleName(), MetricCard(*model, content).accessibleLabel());
    }
}

TEST_F(MainViewTest, ACardThatOpensAnotherPaneOutlivesItsOwnClick)
{
    // The click's release is still being delivered to the card when the pane switches:
    // freeing the old pane then crashed the program.
    model->setSelectedTab(Pane::overview);
    MainView view(*model, *prefs);
    view.resize(1200, 900);
    // QPointer turns null when its object is destroyed, so the checks below can ask whether pane
    // and card still exist without touching freed memory.
    QPointer<QWidget> overview = view.paneView();
    const auto cards = overview->findChildren<MetricCard*>();
    ASSERT_FALSE(cards.empty());
    QPointer<MetricCard> card = cards.front();
    // Gives the card a known size, so the point clicked below lies inside it.
    card->resize(360, 240);
    click(card, QPoint(100, 100));
    EXPECT_NE(model->selectedTab(), Pane::overview);
    EXPECT_NE(view.paneView(), overview.data());
    EXPECT_TRUE(card) << "freed under its own event";
    EXPECT_FALSE(overview->isVisible());
    // Deferred deletions wait for an event loop to come round, and none runs here, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overview) << "the old pane goes once the event is done";
}

} // namespace
} // namespace tarnel::test
