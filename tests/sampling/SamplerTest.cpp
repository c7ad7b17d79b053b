/*
 * Runs the real Sampler with fake readers, a timer fired by hand and a clock the test sets, over a
 * HistoryStore in a temporary directory. A test calls make first, then visibility to say how the
 * sampler is being watched, and tickAt to move the clock and fire the stored timer function.
 * tickAt waits for the sampler's work and then runs the main loop, which delivers the snapshots
 * into received. From the reader call counts and those snapshots the tests derive cadences,
 * carried values and what reaches the history. Fakes, counts and received belong to the fixture
 * and outlast a second make, so tests that loop over cases clear what they count.
 */
#include "sampling/Sampler.h"

#include "HistoryTestSupport.h"
#include "SamplerFakes.h"
#include "base/MainThread.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

using Visibility = Sampler::Visibility;
constexpr double Base = 1000; // uptime seconds of the first tick: 0 would mean "never"

class SamplerTest : public ::testing::Test {
protected:
    // The store's clock stands 1,000,000 s after T0, while ticks are dated T0 plus uptime, from
    // 1000 s on. Recorded minutes therefore lie in the store's past.
    void SetUp() override { wall.set(double(T0) + 1e6); }

    void make(bool profiling = false, Sampler::Settings settings = {})
    {
        // The sampler goes first because it holds a plain pointer to the store and writes its
        // pending minute there when destroyed. The old store goes before the new one opens the
        // same file.
        sampler.reset();
        store.reset();
        store = std::make_unique<HistoryStore>(storeOptions(dir / "History.sqlite", wall));
        Sampler::Options options;
        // The sampler gets new shells over the same shared state, so results set before make are
        // already there for the first tick.
        options.readers = std::make_unique<FakeReaders>(readers);
        options.timer = std::make_unique<FakeTimer>(timer);
        options.history = store.get();
        options.activity = &activity;
        options.uptime = [this] { return uint64_t(uptime.load()); };
        // The date follows from the uptime, so one value moves both clocks together: an uptime of
        // 1061e9 ns gives T0 + 1061 s.
        options.now = [this] { return at(double(T0) + double(uptime.load()) / 1e9); };
        options.profiling = profiling;
        options.writeLine = [this](const std::string& line) {
            std::lock_guard guard(linesMutex);
            lines.push_back(line);
        };
        options.selfPid = 1;
        sampler = std::make_unique<Sampler>(std::move(options));
        sampler->setOnSnapshot([this](Snapshot snapshot, std::vector<Insight> insights) {
            received.emplace_back(std::move(snapshot), std::move(insights));
        });
        // The settings are handed over before start, so the first tick already uses them, and the
        // wait makes sure that the timer is scheduled when make returns.
        sampler->updateSettings(settings);
        sampler->start();
        sampler->waitUntilIdle();
    }

    void visibility(Visibility v)
    {
        sampler->changeVisibility(v);
        sampler->waitUntilIdle();
    }

    // Fires the timer at `seconds` after Base; true when the tick made a snapshot.
    bool tickAt(double seconds, bool waitForJobs = true)
    {
        // Nanoseconds since boot: tickAt(0.7) sets 1000.7e9.
        uptime = int64_t((Base + seconds) * 1e9);
        std::function<void()> fire;
        {
            // The function is copied under the lock but called after it is released, since a tick
            // that reschedules the timer needs the same mutex.
            std::lock_guard guard(timer->mutex);
            fire = timer->fire;
        }
        EXPECT_TRUE(fire) << "no timer scheduled";
        if (fire)
            fire();
        // Pass false while a projects scan is held: waiting for the jobs would then not end,
        // whereas waiting for the queue covers just the tick itself.
        if (waitForJobs)
            sampler->waitUntilIdle();
        else
            sampler->waitForQueue();
        // Snapshots arrive only when the main loop runs, so the size taken just before it shows
        // whether this tick delivered one. It also keeps received on the test's thread, without a
        // lock.
        const size_t before = received.size();
        RunLoop::main().runPending();
        return received.size() > before;
    }

    int calls(const std::string& name)
    {
        std::lock_guard guard(readers->mutex);
        // A reader that was never called gives 0, because the lookup creates the entry.
        return readers->calls[name];
    }
    void resetCalls()
    {
        std::lock_guard guard(readers->mutex);
        readers->calls.clear();
    }

    TempDir dir;
    ManualClock wall;
    std::unique_ptr<HistoryStore> store;
    std::shared_ptr<FakeReaders::Shared> readers = std::make_shared<FakeReaders::Shared>();
    std::shared_ptr<FakeTimer::Shared> timer = std::make_shared<FakeTimer::Shared>();
    // Atomic because the sampler reads it through its clock functions while the test sets it.
    std::atomic<int64_t> uptime { int64_t(Base * 1e9) };
    ActivityTracker activity;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::vector<std::pair<Snapshot, std::vector<Insight>>> received;
    // Declared last so that it is destroyed first: its options point to the store, the activity
    // tracker, the clock and the lines above.
    std::unique_ptr<Sampler> sampler;
};

TEST_F(SamplerTest, TheProcessReaderHearsWhetherProcessRowsAreShown)
{
    Sampler::Settings settings;
    settings.processRowsVisible = false;
    make(false, settings);
    // An unset value does not equal false, so this also proves that the sampler told the reader at
    // the start, not only on a later change.
    EXPECT_EQ(readers->rowsShown, false);
    settings.processRowsVisible = true;
    sampler->updateSettings(settings);
    sampler->waitUntilIdle();
    EXPECT_EQ(readers->rowsShown, true);
}

TEST_F(SamplerTest, FirstTickRunsEveryStampedReaderAndStartsTheJobs)
{
    for (Visibility v : { Visibility::hidden, Visibility::panel }) {
        SCOPED_TRACE(int(v));
        readers->calls.clear();
        received.clear();
        Sampler::Settings settings;
        settings.containersVisible = true;
        make(false, settings);
        ASSERT_TRUE(timer->first);
        EXPECT_EQ(timer->first->count(), 0) << "start ticks at once";
        if (v != Visibility::hidden)
            visibility(v);
        ASSERT_TRUE(tickAt(0));
        // Visibility makes the difference on the very first tick: ports and containers are read
        // only while shown, and the longer intervals of 300 s for the disk and 120 s for the
        // network apply only while hidden.
        const bool visible = v != Visibility::hidden;
        EXPECT_EQ(calls("processes+ps"), 1);
        EXPECT_EQ(calls("rows back"), 1);
        EXPECT_EQ(calls("nettop"), 1);
        EXPECT_EQ(calls("gpu+apps"), 1);
        EXPECT_EQ(calls("sensors"), 1);
        EXPECT_EQ(calls("battery"), 1);
        EXPECT_EQ(calls("blockers"), 1);
        EXPECT_EQ(calls("bluetooth"), 1);
        EXPECT_EQ(calls("projects"), 1);
        EXPECT_EQ(calls("ports"), visible ? 1 : 0);
        EXPECT_EQ(calls("containers"), visible ? 1 : 0);
        EXPECT_EQ(calls(visible ? "disk@30" : "disk@300"), 1);
        EXPECT_EQ(calls(visible ? "net@30" : "net@120"), 1);
        EXPECT_TRUE(received.back().first.appsFresh);
    }
}

TEST(SamplerSettings, DefaultsBeforeTheFirstHandOver)
{
    const Sampler::Settings settings = Sampler::defaultSettings();
    EXPECT_EQ(settings.projects.protectedNames.size(), 8u);
    EXPECT_TRUE(settings.projects.protectedNames.contains("redis-server"));
    // The upper bound is the last port below the dynamic range, which begins at 49152.
    EXPECT_EQ(settings.projects.portRange, (PortRange { 1, 49151 }));
    EXPECT_EQ(settings.projects.leakBytes, 2'000'000'000u);
    EXPECT_EQ(settings.projects.growthBytes, 500'000'000u);
    EXPECT_TRUE(settings.measureConnection);
    EXPECT_FALSE(settings.menuBarGPU || settings.menuBarSensors || settings.menuBarBattery || settings.menuBarNetwork);
    EXPECT_EQ(settings.alerts, AlertSettings {});
}

TEST_F(SamplerTest, ATickUnderSevenTenthsOfASecondAfterTheLastIsDropped)
{
    make();
    visibility(Visibility::window);
    ASSERT_TRUE(tickAt(0));
    resetCalls();
    EXPECT_FALSE(tickAt(0.6));
    EXPECT_EQ(calls("cpu"), 0);
    // Just short of the limit and still dropped. Had the dropped tick at 0.6 s counted as the last
    // one, the tick at 0.7 s would come only 0.1 s after it and be dropped too.
    EXPECT_FALSE(tickAt(0.699999999));
    // The spacing is measured from the last tick that ran, not from the dropped one.
    EXPECT_TRUE(tickAt(0.7));
    EXPECT_EQ(calls("cpu"), 1);
}

TEST_F(SamplerTest, PanelAndWindowCadences)
{
    struct Case {
        Visibility visibility;
        double period;
        std::map<std::string, int> every; // reader → runs on every n-th tick
    };
    const Case cases[] = {
        { Visibility::panel, 2,
            { { "processes+ps", 2 }, { "nettop", 2 }, { "gpu+apps", 2 }, { "battery", 3 }, { "blockers", 3 },
                { "containers", 5 }, { "sensors", 1 }, { "projects", 1 }, { "ports", 3 } } },
        { Visibility::window, 1,
            { { "nettop", 3 }, { "battery", 5 }, { "processes+ps", 4 }, { "sensors", 2 }, { "projects", 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.visibility));
        readers->calls.clear();
        received.clear();
        Sampler::Settings settings;
        settings.containersVisible = true;
        make(false, settings);
        visibility(c.visibility);
        const int ticks = 30;
        for (int i = 0; i < ticks; ++i)
            ASSERT_TRUE(tickAt(i * c.period));
        for (const auto& [reader, every] : c.every) {
            SCOPED_TRACE(reader);
            // Rounded up, because the first tick runs each of these readers. With 30 ticks and a
            // reader on every 4th, ticks 0, 4 and so on to 28 make 8 runs, and (30 + 3) / 4 is 8.
            EXPECT_EQ(calls(reader), (ticks + every - 1) / every);
        }
        for (const auto& [snapshot, insights] : received)
            EXPECT_TRUE(snapshot.appsFresh) << "every visible tick is a full pass";
    }
}

TEST_F(SamplerTest, HiddenTicksCarryTheLastFullPass)
{
    Sampler::Settings settings;
    settings.menuBarGPU = true;
    make(false, settings);
    readers->pass.processes.push_back(row(7, 1000, "busy"));
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(tickAt(i * 5.0));
    ASSERT_EQ(received.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        // Ticks come 5 s apart, so every sixth one is 30 s after the last full pass: ticks 0, 6
        // and 12, at 0, 30 and 60 s. These are also the three process passes counted below.
        const bool full = i % 6 == 0;
        EXPECT_EQ(received[i].first.appsFresh, full);
        ASSERT_EQ(received[i].first.apps.size(), 1u) << "between full passes the apps are carried";
        if (!full) {
            EXPECT_TRUE(received[i].second.empty());
        }
    }
    EXPECT_EQ(calls("processes+ps") + calls("processes"), 3);
    // Of the 13 ticks, those at 0 s and 60 s read the shares as well, which leaves 11 plain ones.
    // The full pass at 30 s comes too early for new shares.
    EXPECT_EQ(calls("gpu"), 11) << "menu-bar graphics on every tick, shares at most every 59.95 s";
    EXPECT_EQ(calls("gpu+apps"), 2) << "per-process shares at most every 59.95 s";
    EXPECT_EQ(calls("nettop"), 1);
    EXPECT_EQ(calls("ports"), 0);
    EXPECT_EQ(calls("sensors"), 3); // 29.95 s without a temperature in the menu bar
    EXPECT_EQ(calls("net@120"), 3);
}

TEST_F(SamplerTest, VisibilityChangesRestartTheTimer)
{
    make();
    struct Step {
        Visibility to;
        bool reschedules;
        double first; // seconds to the first tick
        double period;
    };
    const Step steps[] = {
        { Visibility::panel, true, 0, 2 },  // opening the panel ticks at once
        { Visibility::panel, false, 0, 2 }, // the same case twice leaves the timer alone
        { Visibility::window, true, 0, 1 },
        { Visibility::panel, true, 2, 2 },  // lowering waits one full new period
        { Visibility::hidden, true, 5, 5 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.to));
        // make has already scheduled the timer once, so only the difference tells what this step
        // did. For the repeated panel step, the first delay and period checked below are those
        // left by the step before.
        const int before = timer->schedules;
        visibility(step.to);
        EXPECT_EQ(timer->schedules - before, step.reschedules ? 1 : 0);
        EXPECT_DOUBLE_EQ(double(timer->first->count()) / 1e9, step.first);
        EXPECT_DOUBLE_EQ(double(timer->period.count()) / 1e9, step.period);
    }
    // This is the leeway of the last step, the hidden one: 1 s on a period of 5 s.
    EXPECT_DOUBLE_EQ(double(timer->leeway.count()) / 1e9, 1.0);
}

TEST_F(SamplerTest, ConnectionMeasuringRunsOnlyWhileShownAndWanted)
{
    Sampler::Settings off;
    off.measureConnection = false;
    make(false, off);
    visibility(Visibility::panel);
    EXPECT_EQ(readers->qualityStarts, 0);
    visibility(Visibility::hidden);
    Sampler::Settings on;
    sampler->updateSettings(on);
    sampler->waitUntilIdle();
    EXPECT_EQ(readers->qualityStarts, 0) << "nothing starts while hidden";
    visibility(Visibility::window);
    EXPECT_EQ(readers->qualityStarts, 1);
    visibility(Visibility::hidden);
    // The sampler was hidden twice but stopped measuring once, since nothing had been started
    // before the first time.
    EXPECT_EQ(readers->qualityStops, 1);
}

// Visible ticks hand their apps to the snapshot; once hidden, the first tick
// makes them afresh and the later ones carry that pass.
TEST_F(SamplerTest, HiddenTicksAfterVisibleOnesStillCarryTheApps)
{
    make();
    readers->pass.processes.push_back(row(7, 1000, "busy"));
    visibility(Visibility::window);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tickAt(i * 1.0));
    visibility(Visibility::hidden);
    // The hidden ticks fall at 7, 12 and 17 s. The one at 7 s has index 3 and makes the apps
    // again, although a full pass ran only 5 s earlier; the next two carry its result, process
    // rows included.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(tickAt(2 + i * 5.0));
    ASSERT_EQ(received.size(), 6u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(received[i].first.apps.size(), 1u);
        EXPECT_EQ(received[i].first.apps[0].processes.size(), 1u);
        EXPECT_EQ(received[i].first.appsFresh, i <= 3) << "visible ticks, then the first hidden one";
    }
}

TEST_F(SamplerTest, SampleNowGivesAFullPassWhileHidden)
{
    make();
    ASSERT_TRUE(tickAt(0));
    ASSERT_TRUE(tickAt(5));
    EXPECT_FALSE(received.back().first.appsFresh);
    resetCalls();
    // The request does not sample at once but asks the timer for a tick 800 ms later, which is
    // beyond the 0.7 s spacing even if a tick has just run.
    sampler->sampleNow();
    ASSERT_EQ(timer->afters.size(), 1u);
    EXPECT_EQ(timer->afters[0].first, std::chrono::milliseconds(800));
    // The last tick ran at 5 s, so 5.8 s is where the delayed work would fire. This path does not
    // go through tickAt, so the wait and the main loop run are done here by hand.
    uptime = int64_t((Base + 5.8) * 1e9);
    timer->afters[0].second();
    sampler->waitUntilIdle();
    RunLoop::main().runPending();
    EXPECT_TRUE(received.back().first.appsFresh);
    EXPECT_EQ(calls("projects"), 1);
}

TEST_F(SamplerTest, AProjectsScanInFlightIsNotStartedTwice)
{
    make();
    visibility(Visibility::window);
    Project first;
    first.path = "/home/u/one";
    // The first scan starts on the tick at 0 s and ends while tickAt waits for the jobs, too late
    // for that tick's own snapshot. The tick at 2 s shows its result and starts the second scan,
    // which is then held.
    readers->projects = { first };
    ASSERT_TRUE(tickAt(0));
    EXPECT_EQ(received.back().first.projects.size(), 0u) << "a scan's result shows from the next snapshot on";
    EXPECT_FALSE(received.back().first.projectsScanned) << "no scan has ended: the empty list says nothing";
    {
        std::lock_guard guard(readers->mutex);
        readers->holdProjects = true;
    }
    ASSERT_TRUE(tickAt(2, false));
    EXPECT_EQ(received.back().first.projects.size(), 1u);
    EXPECT_TRUE(received.back().first.projectsScanned);
    // The held scan keeps its flag set: the ticks meanwhile start none and carry the last result.
    ASSERT_TRUE(tickAt(4, false));
    EXPECT_EQ(received.back().first.projects.size(), 1u);
    {
        std::lock_guard guard(readers->mutex);
        readers->holdProjects = false;
        // Added before the release, so the scan that has been waiting since 2 s returns two
        // projects, as the fake copies the list only once it is let go.
        readers->projects.push_back(first);
    }
    readers->released.notify_all();
    sampler->waitUntilIdle();
    // One scan from the tick at 0 s and one from 2 s. A scan would have been due at 4 s as well,
    // but the held one was still running.
    EXPECT_EQ(calls("projects"), 2);
    ASSERT_TRUE(tickAt(6));
    EXPECT_EQ(calls("projects"), 3);
    EXPECT_EQ(received.back().first.projects.size(), 2u);
}

TEST_F(SamplerTest, BatteryPowerComesFromTheSensorsOrIsAbsentOnExternalPower)
{
    struct Case {
        std::optional<double> systemPower;
        bool onAC;
        std::optional<double> expected;
    };
    // The battery reader reports 9.0 in each case. A system power from the sensors goes before it,
    // and without one the 9.0 is used only on battery; on external power the value stays empty.
    const Case cases[] = { { 21.0, true, 21.0 }, { std::nullopt, true, std::nullopt }, { std::nullopt, false, 9.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onAC);
        received.clear();
        readers->sensors.systemPower = c.systemPower;
        readers->sensors.batteryTemperature = 31.5;
        readers->battery.present = true;
        readers->battery.onAC = c.onAC;
        readers->battery.powerDraw = 9.0;
        make();
        ASSERT_TRUE(tickAt(0));
        EXPECT_EQ(received.back().first.battery.powerDraw, c.expected);
        EXPECT_EQ(received.back().first.battery.temperature, 31.5);
    }
}

TEST_F(SamplerTest, PortsOfTheUsersOwnProcessesWhileShownAndKeptWhenHidden)
{
    make();
    // The fake's own user id is 1000, so process 10 is asked for its ports and process 11, owned
    // by user 0, is left out.
    readers->pass.processes.push_back(row(10, 1000, "a"));
    readers->pass.processes.push_back(row(11, 0, "b"));
    readers->ports = { { 10, { 3000 } } };
    visibility(Visibility::panel);
    ASSERT_TRUE(tickAt(0));
    EXPECT_EQ(readers->lastPortPids, std::vector<int32_t> { 10 });
    EXPECT_EQ(received.back().first.ports.size(), 1u);
    visibility(Visibility::hidden);
    // Ten seconds later the ports reader is still at one call, and the snapshot repeats the ports
    // found while the panel was open.
    ASSERT_TRUE(tickAt(10));
    EXPECT_EQ(calls("ports"), 1);
    EXPECT_EQ(received.back().first.ports.size(), 1u);
}

TEST_F(SamplerTest, ProfileLinesEveryTwentiethTick)
{
    make(true);
    visibility(Visibility::window);
    for (int i = 0; i < 19; ++i)
        tickAt(i);
    EXPECT_TRUE(lines.empty());
    tickAt(19);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("tick avg ")) << lines[0];
    for (const char* phase : { "setup", "processes", "nettop", "gpu", "group", "sys.cpu", "sys.memory", "sys.disk",
             "sys.net", "system", "sensors", "battery+bt", "projects", "ports", "history+insights" })
        EXPECT_NE(lines[0].find(std::string(phase) + " "), std::string::npos) << phase;
    // Twenty dropped ticks in a row: nothing was measured.
    for (int i = 0; i < 20; ++i)
        tickAt(19.0 + 0.01 * (i + 1));
    // These ticks lie between 19.01 and 19.20 s, all under 0.7 s after the one at 19 s. They are
    // dropped but still count towards the twenty, so a line comes out with a zero average and no
    // phases.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "tick avg 0.00ms: ");
}

TEST_F(SamplerTest, NoProfileLinesWithoutProfiling)
{
    make(false);
    // Forty ticks would be enough for two reports if profiling were on.
    for (int i = 0; i < 40; ++i)
        tickAt(i * 5.0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(SamplerTest, HistoryRecordsEveryTickAndInsightsAreStored)
{
    VolumeInfo root;
    root.name = "Root";
    root.isRoot = true;
    // Only 1 GB of 100 GB is available, that is 1 %, which raises the disk insight.
    root.total = 100'000'000'000;
    root.available = 1'000'000'000;
    readers->disk.volumes = { root };
    make();
    visibility(Visibility::window);
    ASSERT_TRUE(tickAt(0));
    ASSERT_TRUE(tickAt(61)); // the first minute roll after the first pass
    ASSERT_EQ(received.back().second.size(), 1u);
    EXPECT_EQ(received.back().second[0].kind, Insight::Kind::diskFull);
    const auto stored = store->recentInsights(10);
    // The stored insight has the same id as the delivered one, so the list on screen and the
    // history speak of the same event.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, received.back().second[0].id);
    // Destroying the sampler hands its open minute to the store, and the flush after it writes
    // what the store still holds back, so the order matters.
    sampler.reset();
    store->flushPending();
    EXPECT_TRUE(store->oldestDate().has_value());
}

TEST_F(SamplerTest, TheFirstTickIsNoMeasurementAndStoppingWritesThePendingMinute)
{
    // Ticks at uptime 1000 s and 1061 s fall into the minutes starting 960 s
    // and 1020 s after T0.
    enum class End { flushed, stopped, destroyed };
    for (const End end : { End::flushed, End::stopped, End::destroyed }) {
        SCOPED_TRACE(int(end));
        make();
        visibility(Visibility::window);
        ASSERT_TRUE(tickAt(0));
        ASSERT_TRUE(tickAt(61));
        // The store is read right after each of the three endings, so each must have written the
        // minute by the time it returns.
        if (end == End::destroyed)
            sampler.reset();
        else if (end == End::stopped)
            sampler->stop();
        else
            sampler->flushHistory();
        // The tick at 1061 s belongs to the minute from 17 × 60 = 1020 s. If the first tick, at
        // 1000 s, were recorded, the oldest date would be T0 + 960 s instead.
        EXPECT_EQ(store->oldestDate(), std::optional<Date>(at(double(T0) + 1020)))
            << "the first tick stays out; the open minute is written";
        if (end == End::stopped) {
            // Stopped for good: a late firing, a request or a second stop does nothing.
            EXPECT_FALSE(tickAt(122));
            // sampleNow would normally leave an entry in afters, so the empty list below shows
            // that a stopped sampler no longer takes requests.
            sampler->sampleNow();
            sampler->changeVisibility(Visibility::panel);
            sampler->stop();
            {
                std::lock_guard guard(timer->mutex);
                EXPECT_TRUE(timer->afters.empty());
            }
            // Destroying a sampler that is already stopped must work too, and doing it here keeps
            // it inside the traced case.
            sampler.reset();
        }
    }
}

} // namespace
} // namespace tarnel::test
