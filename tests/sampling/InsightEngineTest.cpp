/*
 * Checks when InsightEngine reports an app, a system job, a full disk or a leaking server, with
 * what text, and how long it holds a repeat back. The rule tests build finished minutes by hand,
 * put them in a Track and pass it straight to cpuInsight or trackInsights at a fixed time. The
 * later tests feed snapshots to evaluate, which builds the tracks itself; its first pass returns
 * nothing, so a result needs a second pass a minute later. The fixture holds the two inputs that
 * rules share, the app's usual cores and whether activity is known, and a test sets them before it
 * asks the engine. Times are computed from T0, so window and pause limits can be hit to the
 * second.
 */
#include "sampling/InsightEngine.h"

#include "HistoryTestSupport.h"
#include "model/Snapshot.h"
#include "sampling/ActivityTracker.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

// Binary unit, while the texts count in units of 10^9 bytes: 3 * GiB is 3,221,225,472 bytes and
// reads as 3.22 GB.
constexpr uint64_t GiB = 1ull << 30;

// One finished minute of an app: its average cores and, when it has one, its busiest process.
InsightEngine::Minute minute(double cores, std::optional<std::pair<int32_t, double>> busiest = std::nullopt,
    std::string process = "node")
{
    // The engine works with seconds of processor time, so cores are scaled by the minute's length:
    // 0.95 cores become 57 cpuSeconds over 60 seconds. Without a busiest process the map stays
    // empty, and no single process can be blamed for the load.
    InsightEngine::Minute m;
    m.seconds = 60;
    m.cpuSeconds = cores * 60;
    if (busiest)
        m.processSeconds[busiest->first] = { std::move(process), busiest->second * 60 };
    return m;
}

// lastUsed stays unset, which the rules treat as not in use, so a track from here can be reported
// right away. The bundle marks it as a desktop app; a test for a process outside any app has to
// reset it.
InsightEngine::Track appTrack(std::vector<InsightEngine::Minute> minutes, std::string name = "Editor")
{
    InsightEngine::Track track;
    track.name = std::move(name);
    track.bundle = "/usr/share/applications/editor.desktop";
    track.minutes = std::move(minutes);
    return track;
}

// Twelve cores fix the percentages in the expected texts: 1.2 cores are 10% and 1.5 cores are
// 12.5%, shown as 13%. The other fields keep their defaults, and the limits in the tables below
// rest on those, so changing a default in AlertSettings can break these tests.
AlertSettings settings12()
{
    AlertSettings settings;
    settings.coreCount = 12;
    return settings;
}

class InsightEngineTest : public ::testing::Test {
protected:
    // With an activity source present, a track without lastUsed counts as unused. Were it
    // unavailable, desktop apps would yield nothing at all and the rule tables would fail.
    InsightEngineTest() { activity.setAvailable(true); }

    InsightEngine makeEngine(std::vector<Insight> stored = {})
    {
        InsightEngine::History history;
        // The list is copied into the callback, which ignores the start time it is given. Stored
        // insights of any age therefore reach the engine.
        history.recentInsights = [stored](int64_t) { return stored; };
        // Reads the member at the time of the call, for whichever app is asked about. A test can
        // thus change usual between two calls on one engine, as ProcessorTexts does.
        history.appCPUValues = [this](const std::string&, double, Date) { return usual; };
        return InsightEngine(history, activity, std::string("/usr/share/applications/tarnel.desktop"));
    }

    std::optional<double> usual;
    ActivityTracker activity;
    const Date now = at(double(T0) + 3600 * 5);
};

TEST_F(InsightEngineTest, ProcessorRuleTable)
{
    struct Case {
        const char* name;
        std::vector<InsightEngine::Minute> minutes;
        std::optional<double> usual;
        std::optional<double> usedMinutesAgo;
        std::optional<Insight::Kind> kind;
        std::string title;
    };
    // One process carries the app's whole load in every minute, the shape that the stuck rule
    // looks for when the share is close to one core.
    auto steady = [](double share, int32_t pid = 42) {
        return std::vector<InsightEngine::Minute>(10, minute(share, std::make_pair(pid, share)));
    };
    // Nine minutes at 2.0 and a last one at 0.39 still average about 1.84 cores, well over the
    // limit. What keeps the app quiet is the last minute: the load has already gone.
    auto withLast = [](double cores) {
        std::vector<InsightEngine::Minute> minutes(9, minute(2.0));
        minutes.push_back(minute(cores));
        return minutes;
    };
    // Five minutes at 0.9 and five at 1.1 average exactly 1.0 core in one process. It must come
    // out as busy, not stuck, so the stuck rule has to look at single minutes and not just at the
    // mean.
    std::vector<InsightEngine::Minute> spread = steady(0.9);
    for (size_t i = 5; i < spread.size(); ++i)
        spread[i] = minute(1.1, std::make_pair(42, 1.1));
    const Case cases[] = {
        { "a loop in one process without history", steady(0.95), std::nullopt, std::nullopt, Insight::Kind::stuck,
            "node in Editor may be stuck" },
        { "a loop in an app that usually uses 0.6 cores", steady(0.95), 0.6, std::nullopt, std::nullopt, "" },
        { "busy at 1.8 cores against a usual 0.6", steady(1.8), 0.6, std::nullopt, Insight::Kind::cpu,
            "Editor is busy in the background" },
        { "shares of 0.9 and 1.1 are not stuck", spread, std::nullopt, std::nullopt, Insight::Kind::cpu,
            "Editor is busy in the background" },
        { "the last minute fell below half the threshold", withLast(0.39), std::nullopt, std::nullopt, std::nullopt,
            "" },
        { "used 14 minutes ago", steady(0.95), std::nullopt, 14.0, std::nullopt, "" },
        { "used 15 minutes ago", steady(0.95), std::nullopt, 15.0, Insight::Kind::stuck, "node in Editor may be stuck" },
        { "usual 0.9 needs 2.7 cores", steady(2.69, 7), 0.9, std::nullopt, std::nullopt, "" },
        { "usual 0.9 at exactly 2.7 cores", steady(2.7, 7), 0.9, std::nullopt, Insight::Kind::cpu,
            "Editor is busy in the background" },
        { "usual 0.2 needs 0.7 cores", std::vector<InsightEngine::Minute>(10, minute(0.69)), 0.2, std::nullopt,
            std::nullopt, "" },
        { "a minute without seconds", [] {
             // An empty minute in the middle stands for a gap in the measurements. The other nine
             // are busy at 2.0 cores, but a window with a hole gives no insight.
             std::vector<InsightEngine::Minute> m(10, minute(2.0));
             m[3] = {};
             return m;
         }(),
            std::nullopt, std::nullopt, std::nullopt, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usual = c.usual;
        InsightEngine engine = makeEngine();
        InsightEngine::Track track = appTrack(c.minutes);
        // The limit is 15 minutes and counts as unused when reached exactly: 900 seconds ago is
        // reported, 840 seconds ago is not.
        if (c.usedMinutesAgo)
            track.lastUsed = now - std::chrono::seconds(int64_t(*c.usedMinutesAgo * 60));
        auto insight = engine.cpuInsight("editor", track, settings12(), now);
        // A failed ASSERT leaves the whole test, so later rows don't run; the trace names the row
        // at fault. Once both sides agree, a present insight also means a present kind, which
        // makes the dereference below valid.
        ASSERT_EQ(insight.has_value(), c.kind.has_value());
        if (insight) {
            EXPECT_EQ(insight->kind, *c.kind);
            EXPECT_EQ(insight->title, c.title);
            EXPECT_EQ(insight->appID, "editor");
            // A stuck process is worth a notification, while an app that is merely busy is listed
            // without one.
            EXPECT_EQ(insight->notifies, *c.kind == Insight::Kind::stuck);
        }
    }
}

TEST_F(InsightEngineTest, ProcessorTexts)
{
    // Three times 0.4 is 1.2 cores, so 1.5 passes. The text rounds twice: 1.5 of 12 cores is
    // 12.5%, shown as 13%, and 1.5 / 0.4 is 3.75, shown as 4×. The process at 0.7 cores is too far
    // from a full core to be called stuck.
    usual = 0.4;
    InsightEngine engine = makeEngine();
    auto busy = engine.cpuInsight("editor",
        appTrack(std::vector<InsightEngine::Minute>(10, minute(1.5, std::make_pair(9, 0.7)))), settings12(), now);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->detail,
        "13% of this computer's processing power (1.5 cores) for 10 min while you weren't using it, about 4\u00d7 its "
        "usual. Most of it is node.");

    usual = std::nullopt;
    // The process has the same name as the app, so the title must name it once, not as "Editor in
    // Editor". With no usual value the sentence comparing it with normal use is left out too.
    auto stuck = engine.cpuInsight("editor",
        appTrack(std::vector<InsightEngine::Minute>(10, minute(0.95, std::make_pair(9, 0.95), "Editor"))), settings12(),
        now);
    ASSERT_TRUE(stuck);
    EXPECT_EQ(stuck->title, "Editor may be stuck");
    EXPECT_EQ(stuck->detail,
        "It has kept one core fully busy for 10 min while Editor sat in the background, the pattern of a task caught "
        "in a loop. Quitting Editor usually sorts it out.");

    // A known usual that is close to zero is put into words, since a multiple such as 95× would
    // say little.
    usual = 0.01;
    auto stuckUsual = engine.cpuInsight("editor2",
        appTrack(std::vector<InsightEngine::Minute>(10, minute(0.95, std::make_pair(9, 0.95)))), settings12(), now);
    ASSERT_TRUE(stuckUsual);
    EXPECT_NE(stuckUsual->detail.find(" Normally it uses almost nothing. Quitting"), std::string::npos);

    AlertSettings perCore = settings12();
    perCore.cpuPerCore = true;
    EXPECT_EQ(InsightEngine::cpuShareText(1.53, perCore), "153% CPU");
    // 0.01 of 12 cores is about 0.08%, which would round to 0%. The share is shown as at least 1%,
    // while the core count beside it still rounds to 0.0.
    EXPECT_EQ(InsightEngine::cpuShareText(0.01, settings12()),
        "1% of this computer's processing power (0.0 cores)");
}

// A setting of zero minutes must not produce an empty window. One finished minute is enough here,
// and the text says 1 min as well.
TEST_F(InsightEngineTest, AZeroMinuteWindowCountsAsOne)
{
    AlertSettings settings = settings12();
    settings.cpuMinutes = 0;
    InsightEngine engine = makeEngine();
    auto insight = engine.cpuInsight("editor", appTrack({ minute(0.95, std::make_pair(1, 0.95)) }), settings, now);
    ASSERT_TRUE(insight);
    EXPECT_NE(insight->detail.find("for 1 min"), std::string::npos);
}

TEST_F(InsightEngineTest, MemoryGrowthRule)
{
    const uint64_t physical = 16 * GiB;
    // Makes 61 minutes so that the first and last lie an hour apart: index 0 holds from and index
    // 60 holds exactly to. Multiplying before dividing keeps the integer steps even. The values
    // are unsigned, so to must not be smaller than from.
    auto climb = [](uint64_t from, uint64_t to) {
        std::vector<InsightEngine::Minute> minutes(61);
        for (size_t i = 0; i < minutes.size(); ++i) {
            minutes[i].seconds = 60;
            minutes[i].memory = from + (to - from) * i / 60;
        }
        return minutes;
    };
    struct Case {
        const char* name;
        std::vector<InsightEngine::Minute> minutes;
        bool raised;
        bool notifies;
        const char* detailStart = nullptr;
    };
    auto fellBack = climb(1 * GiB, 2 * GiB + GiB / 2);
    // Takes 95% of the value one minute earlier, about 2.35 GiB after 2.48 GiB. That is still over
    // 14% of memory and over 1.3 GiB of growth, so the drop from the peak is the one reason for
    // silence.
    fellBack.back().memory = uint64_t(double(fellBack[59].memory) * 0.95);
    // Two conditions must hold together, growth in the hour and a share of the 16 GiB. A rise to
    // 1.125 GiB grows enough but is 7% of memory; a rise from 2 to 2.5 GiB is 15% but grew too
    // little. A notification needs a larger share than a listing: 2.5 GiB notifies, 1.5 GiB
    // doesn't.
    const Case cases[] = {
        { "1.5 GiB up to 2.5 GiB, 15 % of memory", climb(1 * GiB, 2 * GiB + GiB / 2), true, true },
        { "up to 1.5 GiB, 9 % of memory: listed silently", climb(GiB / 2, GiB + GiB / 2), true, false },
        { "fell back 5 % from its peak", fellBack, false, false },
        { "under 8 % of memory", climb(GiB / 8, GiB + GiB / 8), false, false },
        { "grew less than the setting", climb(2 * GiB, 2 * GiB + GiB / 2), false, false },
        // The setting counts GB of 10^9 bytes, as every figure shown does.
        { "grew by the setting exactly", climb(600'000'000, 1'600'000'000), true, false,
            "Up 1.00 GB in the last hour to 1.60 GB, 9% of this computer's memory" },
        { "a little short of the setting", climb(610'000'000, 1'600'000'000), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsightEngine engine = makeEngine();
        auto found = engine.trackInsights("editor", appTrack(c.minutes), settings12(), now, physical);
        // Points into found, so found has to outlive it. Null means that no memory insight was
        // raised.
        const Insight* memory = nullptr;
        for (const Insight& insight : found)
            if (insight.kind == Insight::Kind::memory)
                memory = &insight;
        ASSERT_EQ(memory != nullptr, c.raised);
        if (memory) {
            EXPECT_EQ(memory->notifies, c.notifies);
            EXPECT_EQ(memory->title, "Editor keeps growing while you're not using it");
            if (c.detailStart) {
                EXPECT_TRUE(memory->detail.starts_with(c.detailStart)) << memory->detail;
            }
        }
    }
}

// Shows that the rules add up the window: 2 GB in ten minutes is listed, 10 GB written also
// notifies, and 1.9 GB is ignored. The 15-minute rule for recent use holds here as it does for the
// processor.
TEST_F(InsightEngineTest, DiskAndNetworkRules)
{
    struct Case {
        const char* name;
        double bytes; // over the last 10 minutes
        bool disk;
        std::optional<double> usedMinutesAgo;
        bool raised;
        bool notifies;
    };
    const Case cases[] = {
        { "2 GB written", 2e9, true, std::nullopt, true, false },
        { "10 GB written", 1e10, true, std::nullopt, true, true },
        { "1.9 GB written", 1.9e9, true, std::nullopt, false, false },
        { "used 14 minutes ago", 1e10, true, 14.0, false, false },
        { "used 15 minutes ago", 1e10, true, 15.0, true, true },
        { "2 GB moved", 2e9, false, std::nullopt, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InsightEngine::Minute> minutes(10);
        // The total is spread evenly, 200 MB a minute for 2 GB. Processor and memory stay at zero,
        // so no other rule fires and the size of the result can be checked exactly.
        for (auto& m : minutes) {
            m.seconds = 60;
            (c.disk ? m.diskBytes : m.netBytes) = c.bytes / 10;
        }
        InsightEngine::Track track = appTrack(minutes);
        if (c.usedMinutesAgo)
            track.lastUsed = now - std::chrono::seconds(int64_t(*c.usedMinutesAgo * 60));
        InsightEngine engine = makeEngine();
        auto found = engine.trackInsights("editor", track, settings12(), now, 16 * GiB);
        ASSERT_EQ(found.size(), c.raised ? 1u : 0u);
        if (c.raised) {
            EXPECT_EQ(found[0].kind, c.disk ? Insight::Kind::disk : Insight::Kind::network);
            EXPECT_EQ(found[0].notifies, c.notifies);
            EXPECT_TRUE(found[0].title.starts_with(c.disk ? "Editor wrote " : "Editor moved ")) << found[0].title;
            EXPECT_TRUE(found[0].title.ends_with(" in 10 min"));
        }
    }
}

// Without activity data nobody can tell whether a desktop app is in use, so neither it nor a tool
// run from it is reported. A server outside any app has no such doubt.
TEST_F(InsightEngineTest, WithoutAnActivitySourceOnlyProcessesOutsideAppsAreReported)
{
    activity.setAvailable(false);
    std::vector<InsightEngine::Minute> minutes(10, minute(0.95, std::make_pair(42, 0.95)));
    // Ten minutes of 1 GB make 10 GB written, enough for a disk insight beside the one for the
    // processor. That is why the free-standing server gives two.
    for (auto& m : minutes)
        m.diskBytes = 1e9;
    struct Case {
        const char* name;
        bool bundle;
        bool hosted;
        size_t found;
    } cases[] = {
        { "a desktop app", true, false, 0 },
        { "a tool run from a desktop app", false, true, 0 },
        { "a server outside any app", false, false, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsightEngine::Track track = appTrack(minutes, "server");
        if (!c.bundle)
            track.bundle.reset();
        track.hosted = c.hosted;
        EXPECT_EQ(makeEngine().trackInsights("key", track, settings12(), now, 16 * GiB).size(), c.found);
    }
}

// Drives evaluate with one pass per call; the app runs at the given cores.
struct Driver {
    // The engine is held by reference and must outlive the driver. The settings stay between
    // passes, so a test can mute an app or switch alerts off partway through.
    InsightEngine& engine;
    AlertSettings settings = settings12();
    std::vector<Insight> pass(double seconds, const std::vector<AppUsage>& apps, double macBusy = 0.1)
    {
        Snapshot snapshot;
        snapshot.date = at(seconds);
        snapshot.cpu.user = macBusy;
        snapshot.apps = apps;
        snapshot.memory.total = 16 * GiB;
        return engine.evaluate(snapshot, settings, 60);
    }
};

// Hides the helper of the same name in HistoryTestSupport.h, because name lookup stops at this
// unnamed namespace. That one sets a bare cpu figure; this one adds a real process, which the
// engine needs to record the busiest process of a minute.
AppUsage app(const std::string& id, double cores, AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage usage;
    usage.identity.id = id;
    usage.identity.name = id;
    usage.identity.kind = kind;
    ProcessUsage process;
    process.pid = 100;
    process.name = id;
    process.cpu = cores;
    usage.add(process);
    return usage;
}

TEST_F(InsightEngineTest, OwnProcessTreeIsNeverReportedOn)
{
    // Our process (pid 900) and its child run inside a terminal app next to a
    // shell; a busy tool of our own stands alone.
    InsightEngine engine = makeEngine();
    // Must be set before the first pass, or our own load would already be counted in the
    // terminal's current minute.
    engine.setOwnProcess(900);
    Driver driver { engine };
    auto process = [](int32_t pid, int32_t ppid, double cores) {
        ProcessUsage p;
        p.pid = pid;
        p.ppid = ppid;
        p.name = "p" + std::to_string(pid);
        p.cpu = cores;
        return p;
    };
    AppUsage terminal;
    terminal.identity = { "terminal", "Terminal", "/usr/share/applications/terminal.desktop", "terminal", AppIdentity::Kind::app };
    // Of these, 900 is our process and 901 its child, so 3.0 and 2.0 cores are taken out. What is
    // left is 0.1 + 0.2 = 0.3 cores.
    for (const ProcessUsage& p : { process(800, 1, 0.1), process(850, 800, 0.2), process(900, 850, 3.0), process(901, 900, 2.0) })
        terminal.add(p);
    AppUsage own;
    own.identity = { "tool:/opt/tarnel/helper", "helper", std::nullopt, std::nullopt, AppIdentity::Kind::tool };
    // The parent, 901, is listed under the terminal and not under this app. The engine has to
    // follow parents across apps to see that 950 is ours too.
    own.add(process(950, 901, 4.0));
    const double t = double(T0) + 1;
    driver.pass(t, { terminal, own });
    driver.pass(t + 30, { terminal, own });
    ASSERT_EQ(engine.tracks().size(), 1u) << "the own tool has no track";
    const auto& minute = engine.tracks().at("terminal").current;
    EXPECT_NEAR(minute.cores(), 0.3, 1e-9) << "our processes left the terminal's figures";
}

TEST_F(InsightEngineTest, MinutesRollAndTracksFollowTheApps)
{
    InsightEngine engine = makeEngine();
    Driver driver { engine };
    // T0 is a whole minute, so t and t + 30 fall in the same one and t + 60 starts the next.
    const double t = double(T0) + 1;
    EXPECT_TRUE(driver.pass(t, { app("a", 0.29), app("b", 0.3) }).empty()) << "the first pass returns nothing";
    EXPECT_TRUE(driver.pass(t + 30, { app("a", 0.29), app("b", 0.3) }).empty()) << "same minute";
    ASSERT_EQ(engine.tracks().size(), 2u);
    EXPECT_TRUE(engine.tracks().at("a").minutes.empty());
    // The limit for recording a process lies between the two apps: 0.29 cores leaves the map
    // empty, 0.3 fills it.
    EXPECT_TRUE(engine.tracks().at("a").current.processSeconds.empty()) << "0.29 cores records no busiest process";
    EXPECT_EQ(engine.tracks().at("b").current.processSeconds.size(), 1u);
    driver.pass(t + 60, { app("a", 0.29), app("b", 0.3) });
    EXPECT_EQ(engine.tracks().at("a").minutes.size(), 1u);
    // Two minutes have been seen but one is finished. The list for the whole computer already has
    // both, while a track keeps its running minute apart in current.
    EXPECT_EQ(engine.macMinutes().size(), 2u);
    // Muting drops the track in the same pass; an app that is gone loses its own.
    driver.settings.muted = { "a" };
    driver.pass(t + 70, { app("a", 0.29) });
    EXPECT_TRUE(engine.tracks().empty());
    // Switched off: nothing accumulates.
    driver.settings.enabled = false;
    // The app is new and not muted, so the switch alone keeps it from getting a track.
    driver.pass(t + 80, { app("c", 1) });
    EXPECT_TRUE(engine.tracks().empty());
}

TEST_F(InsightEngineTest, SystemJobsGainTimeInEveryPassWithTheSystemApp)
{
    InsightEngine engine = makeEngine();
    Driver driver { engine };
    AppUsage system = app("system", 0, AppIdentity::Kind::system);
    ProcessUsage worker;
    worker.pid = 5;
    worker.name = "tracker-extract-3";
    worker.cpu = 1.2;
    system.add(worker);
    const double t = double(T0) + 1;
    std::vector<Insight> out;
    // Twelve passes leave eleven finished minutes, so a ten-minute window fills and then moves on
    // once. The single insight expected below shows that the job is not reported again a minute
    // later.
    for (int i = 0; i <= 11; ++i)
        for (Insight& insight : driver.pass(t + 60 * i, { system }, 0.5))
            out.push_back(insight);
    // The system app gets no track of its own; its processes are sorted into the known jobs, and a
    // job with no process in the pass still has one.
    EXPECT_EQ(engine.tracks().size(), SystemJob::known().size());
    EXPECT_GT(engine.tracks().at("job:backup").minutes.size(), 0u) << "an idle job gains time too";
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].appID, "job:indexer");
    EXPECT_EQ(out[0].title, "File indexing is running");
    EXPECT_FALSE(out[0].notifies);
    EXPECT_TRUE(out[0].detail.ends_with("(10% of this computer's processing power (1.2 cores) for 10 minutes.)"))
        << out[0].detail;

    // On a computer that averaged 45 % busy the job is not reported.
    InsightEngine quiet = makeEngine();
    Driver quietDriver { quiet };
    size_t count = 0;
    for (int i = 0; i <= 11; ++i)
        count += quietDriver.pass(t + 60 * i, { system }, 0.45).size();
    EXPECT_EQ(count, 0u);

    driver.settings.muted = { "job:indexer" };
    driver.pass(t + 60 * 12, { system });
    EXPECT_FALSE(engine.tracks().contains("job:indexer"));
    EXPECT_TRUE(engine.tracks().contains("job:backup"));
}

TEST_F(InsightEngineTest, JobMatchingByNameAndPrefix)
{
    ASSERT_NE(SystemJob::matching("tracker-miner-fs-3"), nullptr);
    EXPECT_EQ(SystemJob::matching("tracker-miner-fs-3")->id, "indexer");
    // The table of exact names fails first, then the family prefix decides.
    EXPECT_EQ(SystemJob::matching("tracker-whatever")->id, "indexer") << "a family member not in the table";
    EXPECT_EQ(SystemJob::matching("Xorg")->id, "display");
    EXPECT_EQ(SystemJob::matching("XORG"), nullptr) << "names compare case-sensitively";
    EXPECT_EQ(SystemJob::matching("bash"), nullptr);
}

TEST_F(InsightEngineTest, CooldownSeededFromStoredInsights)
{
    Insight old;
    old.appID = "editor";
    old.kind = Insight::Kind::stuck;
    old.date = now - std::chrono::seconds(1800);
    Insight older = old;
    older.date = now - std::chrono::seconds(7200);
    Insight full = old;
    full.appID = "system";
    full.kind = Insight::Kind::diskFull;
    // The older date comes first in the list, so the later one has to replace it. The key joins
    // app id and kind, as in "editorstuck". A stored disk-full insight leaves no "disk-full" entry
    // behind.
    InsightEngine engine = makeEngine({ older, old, full });
    EXPECT_EQ(engine.lastFired().at("editorstuck"), old.date) << "the later date wins";
    EXPECT_FALSE(engine.lastFired().contains("disk-full"));

    Insight again = old;
    again.date = now;
    EXPECT_TRUE(engine.applyCooldown({ again }, now).empty());
    // 1800 seconds from now is exactly 3600 after the stored date, and the pause ends at that
    // second. Letting the insight through moves the mark, so one second later it is held back
    // again. The refused call before it did not move the mark.
    EXPECT_EQ(engine.applyCooldown({ again }, now + std::chrono::seconds(1800)).size(), 1u)
        << "an hour after the stored one";
    EXPECT_TRUE(engine.applyCooldown({ again }, now + std::chrono::seconds(1801)).empty());
}

// A clock that ran two days ahead and was set right: what went out by its dates
// holds the insight back for the usual pause from now, not for two days more.
TEST_F(InsightEngineTest, DatesAheadOfTheClockHoldBackForThePauseFromNow)
{
    Insight ahead;
    ahead.appID = "editor";
    ahead.kind = Insight::Kind::stuck;
    ahead.date = now + std::chrono::hours(48);
    InsightEngine engine = makeEngine({ ahead });
    Insight again = ahead;
    again.date = now;
    // This first call tells the engine the present time, and the pause of 3600 seconds runs from
    // here. Counted from the stored date, it would last 49 hours.
    EXPECT_TRUE(engine.applyCooldown({ again }, now).empty());
    EXPECT_TRUE(engine.applyCooldown({ again }, now + std::chrono::seconds(3599)).empty());
    EXPECT_EQ(engine.applyCooldown({ again }, now + std::chrono::seconds(3600)).size(), 1u);

    // The disk-full insight, raised in this run before the clock was set back a day.
    Driver driver { engine };
    VolumeInfo root;
    root.name = "Root";
    root.isRoot = true;
    root.available = 1'000'000'000;
    root.total = 100'000'000'000;
    // Driver::pass carries no volumes, so the snapshot is built here and the driver lends its
    // settings.
    auto passWithDisk = [&](double seconds) {
        Snapshot snapshot;
        snapshot.date = at(seconds);
        snapshot.disk.volumes = { root };
        return engine.evaluate(snapshot, driver.settings, 60);
    };
    const double t = double(T0) + 86'400 + 1;
    EXPECT_TRUE(passWithDisk(t).empty());
    EXPECT_EQ(passWithDisk(t + 60).size(), 1u);
    const double back = t - 86'400;
    EXPECT_TRUE(passWithDisk(back).empty());
    EXPECT_TRUE(passWithDisk(back + 43'200).empty());
    EXPECT_EQ(passWithDisk(back + 43'260).size(), 1u) << "12 hours after the clock was set back";
}

// Less than 10 GB free is enough, and so is a small share: 12 GB of 300 GB is 4%. Exactly 10 GB of
// 100 GB meets neither condition. A volume with a total of zero is skipped, although its free
// space is below 10 GB.
TEST_F(InsightEngineTest, DiskFullThresholdsAndRepeat)
{
    struct Case {
        int64_t available;
        int64_t total;
        bool raised;
    };
    const Case cases[] = {
        { 9'999'999'999, 100'000'000'000, true },
        { 10'000'000'000, 100'000'000'000, false },
        { 12'000'000'000, 300'000'000'000, true },
        { 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        InsightEngine engine = makeEngine();
        Driver driver { engine };
        VolumeInfo root;
        root.name = "Root";
        root.isRoot = true;
        root.available = c.available;
        root.total = c.total;
        auto passWithDisk = [&](double seconds) {
            Snapshot snapshot;
            snapshot.date = at(seconds);
            snapshot.disk.volumes = { root };
            return engine.evaluate(snapshot, driver.settings, 60);
        };
        const double t = double(T0) + 1;
        EXPECT_TRUE(passWithDisk(t).empty());
        auto out = passWithDisk(t + 60);
        ASSERT_EQ(out.size(), c.raised ? 1u : 0u);
        if (c.raised) {
            EXPECT_EQ(out[0].title, "Root is almost full");
            EXPECT_TRUE(out[0].detail.ends_with(" free. Linux slows down and can't update when the startup disk is full."));
            // Exactly 43,200 seconds after the insight it is still held back, and the next minute
            // lets it through. The hourly pause in applyCooldown differs: it ends on the exact
            // second.
            EXPECT_TRUE(passWithDisk(t + 60 + 43200).empty()) << "not within 43,200 s";
            EXPECT_EQ(passWithDisk(t + 60 + 43260).size(), 1u);
        }
    }
}

TEST_F(InsightEngineTest, LeaksOncePerEpisode)
{
    InsightEngine engine = makeEngine();
    AlertSettings settings = settings12();
    Project project;
    project.path = "/home/u/shop";
    project.name = "shop";
    project.framework = "Next.js";
    ProjectProcess process;
    process.memory = 3 * GiB;
    // The higher port comes first, so a title with :3000 can't come from simply taking the first
    // entry.
    process.ports = { 3001, 3000 };
    project.processes = { process };
    // 600 << 20 is 629,145,600 bytes, shown as 629 MB, and 600 seconds read as 10 min.
    project.leak = ServerLeak { ServerLeak::Kind::growing, 600ull << 20, 600 };
    Snapshot snapshot;
    snapshot.date = now;
    snapshot.projects = { project };

    auto first = engine.leakInsights(snapshot, settings);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].appID, "project:/home/u/shop");
    EXPECT_EQ(first[0].title, ":3000 shop is leaking memory");
    EXPECT_TRUE(first[0].detail.starts_with("Next.js grew by 629 MB in ")) << first[0].detail;
    EXPECT_TRUE(first[0].detail.ends_with(" in 10 min and is now using 3.22 GB.")) << first[0].detail;

    // Two hours is longer than the hourly pause, so the silence comes from remembering the episode
    // and not from a cooldown.
    snapshot.date = now + std::chrono::hours(2);
    EXPECT_TRUE(engine.leakInsights(snapshot, settings).empty()) << "the same episode";
    Snapshot cleared = snapshot;
    cleared.projects[0].leak.reset();
    // The result doesn't matter, but the call does: seeing the project without a leak ends the
    // episode, and the next leak counts as new.
    engine.leakInsights(cleared, settings);
    snapshot.projects[0].leak = ServerLeak {};
    snapshot.projects[0].processes[0].ports.clear();
    snapshot.projects[0].framework.reset();
    auto again = engine.leakInsights(snapshot, settings);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].title.starts_with("shop is using ")) << again[0].title;
    EXPECT_TRUE(again[0].detail.starts_with("It is over the limit")) << again[0].detail;

    // A snoozed server is skipped until its snooze ends.
    InsightEngine fresh = makeEngine();
    // The key is the bare project path, without the "project:" prefix that the insight's appID
    // carries.
    settings.snoozedServers["/home/u/shop"] = snapshot.date + std::chrono::minutes(30);
    EXPECT_TRUE(fresh.leakInsights(snapshot, settings).empty());
    snapshot.date += std::chrono::minutes(31);
    // The skipped call must not have marked the episode as reported, or the server would stay
    // silent after its snooze.
    EXPECT_EQ(fresh.leakInsights(snapshot, settings).size(), 1u);
}

} // namespace
} // namespace tarnel::test
