/*
 * Checks the figures the app model derives from samples and from stored history: rounded menu bar
 * values, the leak flag, the graph, live averages, the health verdict and the history figures.
 * Most tests pass a handmade sample straight to ingest and read the result, with a Count showing
 * whether a change was announced. Where the model refreshes history figures, the test waits for
 * the history queue and then pumps the main loop, in that order, so that whatever was posted back
 * has run before it looks.
 */
#include "AppModelFixture.h"
#include "app/FigureRounding.h"

namespace tarnel::test {
namespace {

using FiguresTest = AppModelFixture;

// The second argument is the number of steps in one unit: 0.125 at 100 steps is 12.5, which goes
// up to 13 and gives 0.13, and 0.03 at 50 steps is 1.5, which gives 0.04.
TEST(FigureRounding, HalvesGoAwayFromZeroAndRatesKeepThreeDigits)
{
    struct Case {
        double x, steps, rounded;
    };
    for (const Case& c : { Case { 0.125, 100, 0.13 }, Case { 0.424, 100, 0.42 }, Case { 0.426, 100, 0.43 },
             Case { 51.25, 2, 51.5 }, Case { 51.24, 2, 51.0 }, Case { 0.03, 50, 0.04 }, Case { 79.5, 1, 80 } })
        EXPECT_DOUBLE_EQ(roundToStep(c.x, c.steps), c.rounded) << c.x;
    struct Rate {
        double x, rounded;
    };
    // Rates below 1 become 0 instead of keeping three digits, so 0.9 gives 0, while 999.5 carries
    // over to 1000.
    for (const Rate& c : { Rate { 1234.5, 1230 }, Rate { 98.76, 98.8 }, Rate { 0.9, 0 }, Rate { 0.4, 0 },
             Rate { 1, 1 }, Rate { 999.5, 1000 }, Rate { 1'234'567, 1'230'000 } })
        EXPECT_DOUBLE_EQ(roundToSignificant3(c.x), c.rounded) << c.x;
}

TEST_F(FiguresTest, MenuBarValuesChangeOnlyWhenARoundedFigureDoes)
{
    Count changes(model->menuBarValuesChanged());
    struct Step {
        double cpu;
        double netIn;
        double expectedCpu;
        int changesSoFar;
    };
    // The third step changes both raw values, yet 0.427 still rounds to 0.43 and the rate to 0, so
    // the count stays at 2. In the last step 1.05 is capped at 1.0.
    const Step steps[] = {
        { 0.424, 0.4, 0.42, 1 },
        { 0.426, 0.9, 0.43, 2 },
        { 0.427, 0.6, 0.43, 2 },
        { 1.05, 0.6, 1.0, 3 },
    };
    double t = 0;
    for (const Step& step : steps) {
        Snapshot s = sample(t++);
        s.cpu.user = step.cpu;
        s.network.inRate = step.netIn;
        model->ingest(s, {});
        EXPECT_DOUBLE_EQ(model->menuBarValues().cpu, step.expectedCpu);
        EXPECT_EQ(model->menuBarValues().netIn, 0);
        EXPECT_EQ(changes.n, step.changesSoFar) << step.cpu;
    }
}

TEST_F(FiguresTest, MenuBarValuesLeaveOutWhatTheSampleLacks)
{
    Snapshot s = sample(0);
    // Charging is set while the battery isn't marked present: the charge level stays empty, but
    // the charging flag still comes through.
    s.battery.isCharging = true;
    // 4 GiB of the fixture's 16 GiB gives 0.25, and 41.6 percent becomes 0.416, then 0.42.
    s.memory.app = 4ull << 30;
    s.memory.pressurePercent = 41.6;
    model->ingest(s, {});
    const MenuBarValues& v = model->menuBarValues();
    EXPECT_FALSE(v.gpu);
    EXPECT_FALSE(v.temperature);
    EXPECT_FALSE(v.gpuTemperature);
    EXPECT_FALSE(v.battery);
    EXPECT_TRUE(v.charging);
    EXPECT_DOUBLE_EQ(v.memory, 0.25);
    EXPECT_DOUBLE_EQ(v.pressure, 0.42);
    EXPECT_TRUE(v.showUpload);
    EXPECT_TRUE(v.history.empty()); // the figure style draws no graph

    // Temperature goes to half degrees, so 61.3 becomes 61.5; the battery goes to whole percents,
    // so 79.5 becomes 80.
    s.sensors.cpuTemperature = 61.3;
    s.battery.present = true;
    s.battery.percent = 79.5;
    s.gpu.utilization = 0.333;
    model->ingest(s, {});
    EXPECT_EQ(model->menuBarValues().temperature, 61.5);
    EXPECT_EQ(model->menuBarValues().battery, 80);
    EXPECT_DOUBLE_EQ(*model->menuBarValues().gpu, 0.33);
}

TEST_F(FiguresTest, ALeakCountsUnlessMutedOrSnoozedPastTheSample)
{
    Project leaking;
    leaking.path = "/home/dev/shop";
    leaking.name = "shop";
    leaking.leak = ServerLeak {};
    // The date of sample(10). The fixture's clock stays at the start, so in the last case the
    // snooze ends 9 s after the clock but 1 s before the sample; the leak counts only if the
    // sample's date decides.
    const double sampleAt = double(T0) + 10;
    struct Case {
        const char* what;
        bool alertOn;
        bool muted;
        std::optional<double> snoozedUntil; // stored under the bare folder path
        bool leaking;
    };
    const Case cases[] = {
        { "plain", true, false, std::nullopt, true },
        { "alert off", false, false, std::nullopt, false },
        { "muted", true, true, std::nullopt, false },
        { "snoozed past the sample", true, false, sampleAt + 60, false },
        { "snooze ended before the sample", true, false, sampleAt - 1, true },
    };
    for (const Case& c : cases) {
        // Each case writes all three settings anew, so nothing carries over from the case before.
        prefs->setServerLeakAlert(c.alertOn);
        // A mute is stored with the "project:" prefix, unlike a snooze.
        prefs->setMutedApps(c.muted ? std::vector<std::string> { "project:/home/dev/shop" } : std::vector<std::string> {});
        std::map<std::string, double> snoozes;
        if (c.snoozedUntil)
            snoozes["/home/dev/shop"] = *c.snoozedUntil;
        prefs->setSnoozedServers(snoozes);
        Snapshot s = sample(10);
        s.projects = { leaking };
        model->ingest(s, {});
        EXPECT_EQ(model->menuBarValues().leaking, c.leaking) << c.what;
    }
}

TEST_F(FiguresTest, GraphHistoryScalesTheNewestTwelvePoints)
{
    prefs->setMenuBarStyle(MenuBarStyle::graph);
    prefs->setMenuBarMetric(MenuBarMetric::servers);
    for (int i = 0; i < 3; ++i) {
        Snapshot s = sample(i);
        // Sample i holds i + 1 projects with one listening process each, so the servers number 1,
        // 2 and 3. Divided by the largest and rounded to steps of 0.02, they give 0.34, 0.66 and
        // 1.0.
        for (int p = 0; p <= i; ++p) {
            Project project;
            project.path = "/p" + std::to_string(p);
            project.processes = { listening(100 + p, { 3000 + p }) };
            s.projects.push_back(project);
        }
        model->ingest(s, {});
    }
    EXPECT_EQ(model->menuBarValues().history, (std::vector<double> { 0.34, 0.66, 1.0 }));

    prefs->setMenuBarMetric(MenuBarMetric::temperature);
    // 17 readings from 35 to 115 °C. The newest twelve are those for i = 8 to 19, so the oldest
    // point kept is 60 °C.
    for (int i = 3; i < 20; ++i) {
        Snapshot s = sample(i);
        s.sensors.cpuTemperature = 20 + 5 * i;
        model->ingest(s, {});
    }
    const auto& history = model->menuBarValues().history;
    ASSERT_EQ(history.size(), 12u);
    EXPECT_EQ(history.back(), 1.0);             // 115 °C, kept at the top
    EXPECT_DOUBLE_EQ(history.front(), 0.42); // 60 °C: 0.4286 to the nearest 0.02
}

TEST_F(FiguresTest, LiveAverageWantsTwoPointsReachingBackSixTenthsOfTheWindow)
{
    // Samples at 70, 80, 90 and 100 s carry 0.3, 0.2, 0.1 and 0, oldest first.
    for (int age : { 30, 20, 10, 0 }) {
        Snapshot s = sample(100 - age);
        s.cpu.user = age / 100.0;
        model->ingest(s, {});
    }
    const Date now = sample(100).date;
    EXPECT_FALSE(model->liveAverage(MenuBarAuto::Series::cpu, 60, now)); // oldest 30 s < 36 s
    // A 40 s window needs a point at least 24 s old. The oldest is 30 s old, so all four count:
    // 0.6 / 4 = 0.15.
    EXPECT_NEAR(*model->liveAverage(MenuBarAuto::Series::cpu, 40, now), 0.15, 1e-9);
    EXPECT_FALSE(model->liveAverage(MenuBarAuto::Series::cpu, 5, now)); // one point
    EXPECT_FALSE(model->liveAverage(MenuBarAuto::Series::gpu, 40, now)); // no points
}

TEST_F(FiguresTest, TheVerdictIsTakenAndTheSteadyListStaysInPlace)
{
    model->setPanelVisible(true);
    Snapshot s = sample(0);
    s.apps = { appNamed("a", 0.1) };
    Count health(model->healthIssuesChanged());
    std::size_t steadySeen = 0;
    // Reads the list from inside the notification, because a check after ingest couldn't tell
    // whether the list was missing while listeners ran.
    Connection watch = model->healthIssuesChanged().connect([&] { steadySeen = model->steadyApps().size(); });
    model->ingest(s, {});
    EXPECT_EQ(health.n, 1);
    EXPECT_EQ(steadySeen, 1u); // the list lent to the verdict is back before anyone hears of it
    EXPECT_EQ(model->steadyApps().size(), 1u);
    EXPECT_EQ(model->latest().apps.size(), 1u);
    ASSERT_FALSE(model->lastAssessment().empty());
    ASSERT_FALSE(model->healthIssues().empty());
    EXPECT_NE(model->healthIssues().front().title, "Getting a first reading\u2026");
}

TEST_F(FiguresTest, HistoryFiguresOfAnEmptyStore)
{
    // Averages and peaks with no data stay empty, while sums are 0.
    model->refreshHistoryFigures(true);
    model->waitForHistoryQueue();
    pump();
    const HistoryFigures& f = model->historyFigures();
    EXPECT_FALSE(f.cpuAverageToday);
    EXPECT_FALSE(f.gpuAverageToday);
    EXPECT_FALSE(f.gpuPeakToday);
    EXPECT_EQ(f.diskWrittenToday, 0);
    EXPECT_EQ(f.network30Days, 0);
    EXPECT_EQ(f.historyDays, 0);
    EXPECT_FALSE(f.memoryTightWeek);
}

TEST_F(FiguresTest, HistoryFiguresFromAStoreWithHistory)
{
    struct Case {
        double hours;
        bool tightKnown;
    };
    // The two spans lie on either side of the point where a week's memory figure becomes
    // available: 20 hours of history is too little, 30 is enough.
    for (const Case& c : { Case { 20, false }, Case { 30, true } }) {
        TempDir folder;
        ManualClock clockOfStore;
        HistoryStore history(storeOptions(folder / "History.sqlite", clockOfStore));
        const double now = double(T0) + c.hours * 3600;
        // One pair of samples opens the span and one closes it, which sets historyDays. The
        // networkToday check below needs the first pair to fall on an earlier day than the last.
        for (double t : { double(T0), double(T0) + 60, now - 120, now - 60 }) {
            clockOfStore.set(t);
            Snapshot s = sampleAt(t, 0.5);
            s.network.inRate = 100;
            // Only one sample reaches 0.9, so a peak taken as an average would fail.
            s.gpu.utilization = t == now - 120 ? 0.9 : 0.2;
            history.record(s, 1, true);
        }
        clockOfStore.set(now);
        // Called on the class with this case's own store and time, so the fixture's model and its
        // queue play no part.
        const HistoryFigures f
            = AppModel::computeHistoryFigures(history, [now] { return dateFromSecondsSince1970(now); });
        EXPECT_NEAR(f.historyDays, c.hours / 24, 1e-6);
        EXPECT_EQ(f.memoryTightWeek.has_value(), c.tightKnown) << c.hours;
        EXPECT_GE(f.network7Days, 100.0 * 60 * 3);
        EXPECT_GE(f.network30Days, f.network7Days);
        EXPECT_GT(f.networkToday, 0);
        EXPECT_LT(f.networkToday, f.network7Days);
        ASSERT_TRUE(f.gpuPeakToday);
        EXPECT_NEAR(*f.gpuPeakToday, 0.9, 1e-9);
        ASSERT_TRUE(f.cpuAverageToday);
        EXPECT_NEAR(*f.cpuAverageToday, 0.5, 1e-9);
    }
}

TEST_F(FiguresTest, HistoryRefreshesAtMostEveryThirtySecondsUnlessForced)
{
    Count figures(model->historyFiguresChanged());
    auto refreshAndWait = [&](bool force) {
        model->refreshHistoryFigures(force);
        model->waitForHistoryQueue();
        pump();
    };
    // Times on the clock: runs at 0, is skipped at 10, and is forced at 10. At 35 only 25 s have
    // passed since the forced run, so it is skipped although the first run is 35 s back; at 41 it
    // runs.
    refreshAndWait(false);
    EXPECT_EQ(figures.n, 1);
    advance(10);
    refreshAndWait(false);
    EXPECT_EQ(figures.n, 1);
    refreshAndWait(true); // forced: runs and moves the mark
    EXPECT_EQ(figures.n, 2);
    advance(25);
    refreshAndWait(false);
    EXPECT_EQ(figures.n, 2);
    advance(6);
    refreshAndWait(false);
    EXPECT_EQ(figures.n, 3);

    // Samples refresh the figures only while on screen.
    advance(31);
    model->ingest(sample(0), {});
    model->waitForHistoryQueue();
    pump();
    EXPECT_EQ(figures.n, 3);
    // Showing the window and the sample after it may add only one refresh between them, as the
    // clock doesn't move.
    model->setWindowVisible(true);
    model->ingest(sample(1), {});
    model->waitForHistoryQueue();
    pump();
    EXPECT_EQ(figures.n, 4);
}

} // namespace
} // namespace tarnel::test
