#include "AppModelFixture.h"

namespace tarnel::test {
namespace {

using IngestTest = AppModelFixture;

Insight insightFor(const std::string& app, Insight::Kind kind, bool notifies = true)
{
    Insight insight;
    insight.id = Uuid::random();
    insight.kind = kind;
    insight.appID = app;
    insight.appName = app;
    insight.title = app + " is busy";
    insight.notifies = notifies;
    return insight;
}

TEST_F(IngestTest, TheFirstSampleIsPublishedAndLaterOnesOnlyWhileOnScreen)
{
    Count snapshots(model->snapshotChanged());
    Count steady(model->steadyAppsChanged());
    EXPECT_EQ(model->healthIssues().front().title, "Getting a first reading\u2026");
    EXPECT_FALSE(model->menuBarValues().ready);

    Snapshot first = sample(0);
    first.apps = { appNamed("editor", 0.5) };
    model->ingest(first, {});
    EXPECT_TRUE(model->hasData());
    EXPECT_EQ(model->revision(), 1);
    EXPECT_EQ(snapshots.n, 1);
    EXPECT_EQ(model->steadyApps().size(), 1u);
    EXPECT_TRUE(model->menuBarValues().ready);

    Snapshot second = sample(1);
    second.cpu.user = 0.3;
    model->ingest(second, {});
    EXPECT_EQ(model->revision(), 1);
    EXPECT_EQ(snapshots.n, 1);
    EXPECT_EQ(steady.n, 1);
    EXPECT_EQ(model->latest().date, second.date);
    EXPECT_EQ(model->series(LiveKey::cpu).size(), 2u);
    EXPECT_EQ(model->recentApps().size(), 2u);

    model->setPanelVisible(true);
    model->ingest(sample(2), {});
    EXPECT_EQ(model->revision(), 2);
    EXPECT_EQ(steady.n, 2); // every publish tells the steady list's observers, changed or not
}

TEST_F(IngestTest, TheNewestSampleAndTheShownOneStayApartWhateverIsPublished)
{
    // Shown samples are handed over, not copied: the newest and the shown one must still be the
    // right ones through every mix of samples on and off screen, a publish of the newest (the
    // window coming back) and a snapshot put in from outside.
    Count snapshots(model->snapshotChanged());
    auto numbered = [this](int n) {
        Snapshot s = sample(n);
        s.apps = { appNamed("app" + std::to_string(n), 0.1) };
        return s;
    };
    model->setPanelVisible(true);
    model->ingest(numbered(0), {});
    model->ingest(numbered(1), {});
    EXPECT_EQ(model->snapshot().date, sample(1).date);
    EXPECT_EQ(model->latest().date, sample(1).date);
    ASSERT_EQ(model->latest().apps.size(), 1u);
    EXPECT_EQ(model->latest().apps[0].identity.id, "app1");
    EXPECT_EQ(snapshots.n, 2);

    model->setPanelVisible(false);
    model->ingest(numbered(2), {});
    model->ingest(numbered(3), {});
    EXPECT_EQ(model->snapshot().date, sample(1).date);
    EXPECT_EQ(model->snapshot().apps[0].identity.id, "app1");
    EXPECT_EQ(model->latest().date, sample(3).date);
    EXPECT_EQ(model->latest().apps[0].identity.id, "app3");

    // Published as the window does when it is shown again: the shown one is the newest, once.
    model->publish(model->latest());
    EXPECT_EQ(model->snapshot().apps[0].identity.id, "app3");
    EXPECT_EQ(model->latest().apps[0].identity.id, "app3");
    model->publish(model->latest());
    EXPECT_EQ(model->snapshot().apps[0].identity.id, "app3");
    EXPECT_EQ(snapshots.n, 4);

    // A snapshot set from outside replaces the shown one, never the newest sample.
    Snapshot outside = numbered(9);
    model->setSnapshot(outside);
    EXPECT_EQ(model->snapshot().apps[0].identity.id, "app9");
    EXPECT_EQ(model->latest().apps[0].identity.id, "app3");
    model->setPanelVisible(true);
    model->ingest(numbered(4), {});
    EXPECT_EQ(model->snapshot().apps[0].identity.id, "app4");
    EXPECT_EQ(model->latest().apps[0].identity.id, "app4");
    EXPECT_EQ(model->steadyApps().size(), 1u);
}

TEST_F(IngestTest, TheAppOfEachProcessIsKnownBeforeTheFirstSampleIsTold)
{
    // What the focused window's process is recorded as: an app's bundle, a tool's host, else nothing.
    AppUsage editor = appNamed("/apps/editor.desktop", 0.1);
    editor.identity.bundlePath = "/apps/editor.desktop";
    editor.processes = { ProcessUsage {}, ProcessUsage {} };
    editor.processes[0].pid = 4242;
    editor.processes[1].pid = 4243;
    AppUsage tool = appNamed("tool:/usr/bin/vim", 0.1);
    tool.processes = { ProcessUsage {}, ProcessUsage {} };
    tool.processes[0].pid = 5151;
    tool.processes[0].host = "/apps/term.desktop";
    tool.processes[1].pid = 5252;
    std::optional<std::string> heard;
    Connection told = model->hasDataChanged().connect([&] { heard = model->appsByPid().appOf(4243); });

    Snapshot first = sample(0);
    first.apps = { editor, tool };
    model->ingest(first, {});
    EXPECT_EQ(heard, "/apps/editor.desktop");
    EXPECT_EQ(model->appsByPid().appOf(5151), "/apps/term.desktop");
    EXPECT_EQ(model->appsByPid().appOf(5252), std::nullopt);
    EXPECT_EQ(model->appsByPid().appOf(99), std::nullopt);

    // A pass that carries the apps over keeps them; a full one replaces them.
    model->ingest(sample(1, false), {});
    EXPECT_EQ(model->appsByPid().appOf(4242), "/apps/editor.desktop");
    model->ingest(sample(2), {});
    EXPECT_EQ(model->appsByPid().appOf(4242), std::nullopt);
}

TEST_F(IngestTest, WhatCountsAsOnScreen)
{
    struct Case {
        bool window, occluded, panel, settings, onScreen;
    };
    const Case cases[] = {
        { false, false, false, false, false },
        { true, false, false, false, true },
        { true, true, false, false, false },
        { true, true, true, false, true },
        { false, false, true, false, true },
        { true, true, false, true, true },
        { false, false, false, true, true },
    };
    for (const Case& c : cases) {
        model->setWindowVisible(c.window);
        model->setWindowOccluded(c.occluded);
        model->setPanelVisible(c.panel);
        settingsWindow = c.settings;
        EXPECT_EQ(model->isOnScreen(), c.onScreen)
            << c.window << c.occluded << c.panel << c.settings;
    }
}

TEST_F(IngestTest, ObservedFieldsNotifyOnChangeOrOnEveryAssignmentWithoutEquality)
{
    int handled = 0;
    model->setVisibilityHandler([&] { ++handled; });
    Count tabs(model->selectedTabChanged());
    Count windows(model->windowVisibleChanged());
    Count occluded(model->windowOccludedChanged());
    Count snapshots(model->snapshotChanged());
    Count quits(model->quitRequestChanged());
    Count figures(model->historyFiguresChanged());
    Count titles(model->errorTitleChanged());

    model->setSelectedTab(Pane::overview);
    EXPECT_EQ(tabs.n, 0);
    EXPECT_EQ(handled, 0);
    model->setSelectedTab(Pane::cpu);
    EXPECT_EQ(tabs.n, 1);
    EXPECT_EQ(handled, 1);

    model->setWindowVisible(false); // unchanged: nobody told, the handling still runs
    EXPECT_EQ(windows.n, 0);
    EXPECT_EQ(handled, 2);
    model->setWindowOccluded(false);
    EXPECT_EQ(occluded.n, 0);
    EXPECT_EQ(handled, 2);

    const Snapshot same = sample(0);
    model->setSnapshot(same);
    model->setSnapshot(same);
    EXPECT_EQ(snapshots.n, 2);
    model->setQuitRequest(std::nullopt);
    model->setQuitRequest(std::nullopt);
    EXPECT_EQ(quits.n, 2);
    model->setHistoryFigures({});
    EXPECT_EQ(figures.n, 1);
    model->setErrorTitle("Couldn't Quit");
    EXPECT_EQ(titles.n, 0);

    // An operation that sets only the message shows it under the resting title.
    model->setErrorMessage("worker has already quit.");
    EXPECT_EQ(model->errorTitle(), "Couldn't Quit");
    EXPECT_FALSE(model->dockerInstalled()); // this machine, as the fixture tells it, has no docker
}

TEST_F(IngestTest, AToastGoesThreeAndAHalfSecondsAfterTheCallThatShowedIt)
{
    model->showToast("Saved.");
    advance(2);
    model->showToast("Saved."); // the same text again does not prolong it
    advance(1.6);
    EXPECT_FALSE(model->toast());

    model->showToast("First.");
    advance(1);
    model->showToast("Second.");
    advance(2.6); // the first call's check finds another text and leaves it
    EXPECT_EQ(model->toast(), "Second.");
    advance(1);
    EXPECT_FALSE(model->toast());
}

TEST_F(IngestTest, NewInsightsGoInFrontCappedAtThirtyAndOnlyNotifyingOnesArePosted)
{
    std::vector<Insight> old;
    for (int i = 0; i < 25; ++i)
        old.push_back(insightFor("old" + std::to_string(i), Insight::Kind::disk));
    model->setInsights(old);
    std::vector<Insight> fresh;
    for (int i = 0; i < 10; ++i)
        fresh.push_back(insightFor("new" + std::to_string(i), Insight::Kind::disk, i != 3));
    model->ingest(sample(0, false), fresh);

    ASSERT_EQ(model->insights().size(), 30u);
    EXPECT_EQ(model->insights()[0].appID, "new0");
    EXPECT_EQ(model->insights()[9].appID, "new9");
    EXPECT_EQ(model->insights()[10].appID, "old0");
    EXPECT_EQ(model->insights()[29].appID, "old19");
    EXPECT_EQ(poster->posted.size(), 9u);

    prefs->setNotifyAlerts(false);
    model->ingest(sample(1, false), { insightFor("another", Insight::Kind::disk) });
    EXPECT_EQ(model->insights()[0].appID, "another");
    EXPECT_EQ(poster->posted.size(), 9u);
}

TEST_F(IngestTest, APassWithoutFreshAppsOffScreenOnlyMovesLiveSeriesAndMenuBar)
{
    model->ingest(sample(0), {}); // the first: published
    Insight stale = insightFor("gone", Insight::Kind::cpu);
    model->setInsights({ stale });
    model->watchForIdle("gone");
    Count health(model->healthIssuesChanged());
    Count menu(model->menuBarValuesChanged());
    const auto assessed = model->lastAssessment();

    Snapshot plain = sample(1, false);
    plain.cpu.user = 0.5;
    model->ingest(plain, {});
    EXPECT_EQ(model->insights().size(), 1u);   // no housekeeping
    EXPECT_EQ(model->recentApps().size(), 1u); // no ring entry
    EXPECT_EQ(model->idleWatches().size(), 1u); // no idle check
    EXPECT_EQ(health.n, 0);
    EXPECT_EQ(model->lastAssessment(), assessed);
    EXPECT_EQ(menu.n, 1);
    EXPECT_DOUBLE_EQ(model->menuBarValues().cpu, 0.5);
    EXPECT_EQ(model->series(LiveKey::cpu).size(), 2u);
}

TEST_F(IngestTest, StartRunsOnceLoadsStoredInsightsAndFollowsSamplerSettings)
{
    for (int i = 0; i < 22; ++i) {
        Insight insight = insightFor("app" + std::to_string(i), Insight::Kind::disk);
        insight.date = start + toDuration(i);
        store->saveInsight(insight);
    }
    model->start();
    model->start();
    EXPECT_EQ(calls->starts, 1);
    EXPECT_EQ(calls->settings, 1);
    ASSERT_EQ(model->insights().size(), 20u);
    EXPECT_EQ(model->insights().front().appID, "app21");

    // Samples arrive through the handler the model gave the sampler.
    ASSERT_TRUE(calls->handler);
    calls->handler(sample(0), {});
    EXPECT_TRUE(model->hasData());

    // A burst of setting changes hands the sampler one new value; others none.
    prefs->setIdleMinutes(45);
    prefs->setServerLeakGB(3);
    prefs->setHasSeenWelcome(true);
    pump();
    EXPECT_EQ(calls->settings, 2);
    EXPECT_EQ(calls->lastSettings.projects.idleAfter, 45 * 60);
    prefs->setHasSeenWelcome(false);
    pump();
    EXPECT_EQ(calls->settings, 2);

    // Containers are read only while their pane is on screen.
    model->setPanelVisible(true);
    model->setPanelTab(Pane::containers);
    EXPECT_TRUE(model->samplerSettings().containersVisible);
    model->setPanelVisible(false);
    EXPECT_FALSE(model->samplerSettings().containersVisible);
}

TEST_F(IngestTest, TheSamplerKnowsWhetherAnyProcessRowIsOnScreen)
{
    model->start();
    struct Case {
        const char* name;
        bool window, occluded, panel;
        Pane tab, panelTab;
        bool inspecting;
        bool rows;
    };
    const Case cases[] = {
        { "nothing shown", false, false, false, Pane::cpu, Pane::cpu, true, false },
        { "the window on the overview", true, false, false, Pane::overview, Pane::cpu, false, false },
        { "an app inspected beside the overview", true, false, false, Pane::overview, Pane::overview, true, true },
        { "the window on a metric pane", true, false, false, Pane::memory, Pane::overview, false, true },
        { "the window on a metric pane, covered", true, true, false, Pane::memory, Pane::overview, false, false },
        { "the panel on the overview", false, false, true, Pane::cpu, Pane::overview, false, false },
        { "the panel on a metric pane", false, false, true, Pane::overview, Pane::cpu, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setWindowVisible(c.window);
        model->setWindowOccluded(c.occluded);
        model->setPanelVisible(c.panel);
        model->setSelectedTab(c.tab);
        model->setPanelTab(c.panelTab);
        model->setInspectedAppID(c.inspecting ? std::optional<std::string>("app1") : std::nullopt);
        EXPECT_EQ(model->samplerSettings().processRowsVisible, c.rows);
    }

    // The tabs and surfaces run the visibility handling; opening and closing
    // an inspector hands the sampler its settings by itself.
    model->setInspectedAppID(std::nullopt);
    model->setWindowVisible(true);
    model->setPanelVisible(false);
    model->setSelectedTab(Pane::overview);
    const int handed = calls->settings;
    model->setInspectedAppID("app1");
    EXPECT_EQ(calls->settings, handed + 1);
    EXPECT_TRUE(calls->lastSettings.processRowsVisible);
    model->setInspectedAppID("app1");
    EXPECT_EQ(calls->settings, handed + 1) << "nothing changed";
    model->setInspectedAppID(std::nullopt);
    EXPECT_FALSE(calls->lastSettings.processRowsVisible);
}

TEST_F(IngestTest, SteadyAppsAverageTheLastTenSeconds)
{
    model->setPanelVisible(true);
    // Ring entries 12 s and 0 s old: one inside the window, so the apps stay as sampled.
    Snapshot early = sample(0);
    early.apps = { appNamed("a", 1.0) };
    model->ingest(early, {});
    Snapshot late = sample(12);
    late.apps = { appNamed("a", 0.2) };
    model->ingest(late, {});
    EXPECT_DOUBLE_EQ(model->steadyApps()[0].cpu, 0.2);

    // Present in 2 of the 5 entries inside the window: divided by 2. Its disk
    // rates are both 0 now, so the averaged figure is split in halves.
    for (int i = 1; i <= 5; ++i) {
        Snapshot s = sample(12 + i);
        AppUsage other = appNamed("b", 0.1);
        s.apps = { other };
        if (i == 2 || i == 5) {
            AppUsage a = appNamed("a", i == 2 ? 0.4 : 0.8);
            a.diskRead = i == 2 ? 150 : 0;
            a.diskWrite = i == 2 ? 50 : 0;
            s.apps.push_back(a);
        }
        model->ingest(s, {});
    }
    // The window now holds entries at 12..17 s: six entries, "a" in 12, 14 and 17.
    const AppUsage& a = model->steadyApps()[1];
    EXPECT_NEAR(a.cpu, (0.2 + 0.4 + 0.8) / 3, 1e-9);
    EXPECT_NEAR(a.diskRead, 200.0 / 3 / 2, 1e-9);
    EXPECT_NEAR(a.diskWrite, 200.0 / 3 / 2, 1e-9);

    std::vector<const RecentApps*> recent;
    for (const auto& entry : model->recentApps())
        recent.push_back(&entry);
    AppUsage c = appNamed("c", 1);
    EXPECT_EQ(AppModel::steadyApp(c, recent).cpu, 1); // in no entry: unchanged
}

TEST_F(IngestTest, LiveSeriesTakeEachFigureWhenTheSampleHasIt)
{
    Snapshot s = sample(0);
    s.cpu.user = 0.7;
    s.cpu.system = 0.35;
    s.memory.app = 1000;
    s.memory.wired = 200;
    s.memory.compressed = 30;
    s.battery.powerDraw = 7.5;
    s.sensors.fans = { FanInfo { 0, 1200 }, FanInfo { 1, 1800 } };
    Project a, b, c;
    a.processes = { listening(10, { 3000 }) };
    b.processes = { listening(11, { 3001, 3002 }) };
    c.processes = { listening(12, {}) };
    s.projects = { a, b, c };
    model->ingest(s, {});

    EXPECT_EQ(model->series(LiveKey::cpu).back().value, 1);
    EXPECT_EQ(model->series(LiveKey::memory).back().value, 1230);
    EXPECT_EQ(model->series(LiveKey::power).back().value, 7.5);
    EXPECT_EQ(model->series(LiveKey::fan).back().value, 1500);
    EXPECT_EQ(model->series(LiveKey::servers).back().value, 2);
    for (LiveKey absent : { LiveKey::battery, LiveKey::gpu, LiveKey::temperature, LiveKey::gpuTemperature })
        EXPECT_TRUE(model->series(absent).empty());

    s.sensors.systemPower = 20;
    s.battery.powerDraw.reset();
    model->ingest(s, {});
    EXPECT_EQ(model->series(LiveKey::power).back().value, 20);
    s.sensors.systemPower.reset();
    model->ingest(s, {});
    EXPECT_EQ(model->series(LiveKey::power).size(), 2u);
}

TEST_F(IngestTest, SeriesKeepThreeHundredPointsAndTheRingOneHundredFifty)
{
    for (int i = 0; i < 301; ++i) {
        Snapshot s = sample(i);
        s.cpu.user = i / 1000.0;
        model->ingest(s, {});
    }
    const auto& cpu = model->series(LiveKey::cpu);
    ASSERT_EQ(cpu.size(), 300u);
    EXPECT_DOUBLE_EQ(cpu.front().value, 0.001);
    ASSERT_EQ(model->recentApps().size(), 150u);
    EXPECT_EQ(model->recentApps().front().date, sample(151).date);
}

// The clock set back a day: the series and the ring go on from the new time in
// time order, not with a day-long line from the points before it.
TEST_F(IngestTest, SeriesStartAgainWhenTheClockIsSetBack)
{
    for (double at : { 0.0, 1.0, 2.0, -86'400.0, -86'399.0 }) {
        Snapshot s = sample(at);
        s.apps = { appNamed("a", 0.5) };
        model->ingest(s, {});
    }
    std::vector<Date> dates;
    for (const SeriesPoint& point : model->series(LiveKey::cpu))
        dates.push_back(point.date);
    EXPECT_EQ(dates, (std::vector<Date> { sample(-86'400).date, sample(-86'399).date }));
    ASSERT_EQ(model->recentApps().size(), 2u);
    EXPECT_EQ(model->recentApps().front().date, sample(-86'400).date);
    EXPECT_EQ(model->recentSeries("a", Metric::cpu).size(), 2u);

    // The same time again (two samples within the clock's resolution) keeps the points.
    model->ingest(sample(-86'399), {});
    EXPECT_EQ(model->series(LiveKey::cpu).size(), 3u);
}

TEST_F(IngestTest, RecentSeriesHasPointsOnlyWhereTheAppWasSeen)
{
    for (int i = 0; i < 4; ++i) {
        Snapshot s = sample(i);
        if (i != 2) {
            AppUsage a = appNamed("a", 0.1 * i);
            a.power = 3 + i;
            s.apps = { a };
        }
        model->ingest(s, {});
    }
    const auto cpu = model->recentSeries("a", Metric::cpu);
    ASSERT_EQ(cpu.size(), 3u);
    EXPECT_EQ(cpu[2].date, sample(3).date);
    const auto power = model->recentSeries("a", Metric::battery);
    EXPECT_EQ(power.back().value, 6);
}

} // namespace
} // namespace tarnel::test
