/*
 * Checks the page that shows one app in detail, along with its text rules and its buttons. The
 * tests hand snapshots to a real model and read the page's state, texts and rows back, so data
 * runs from publish() through the model to a page that is already open. Answers that come later,
 * such as the version, stored history and the export, are awaited with waitFor(). The facts reader
 * and the text scale are shared by the whole process, so they are put back after use.
 */
#include "app/AppModelFixture.h"
#include "base/SerialQueue.h"
#include "ui/apps/AppInspector.h"
#include "ui/apps/AppListFixtures.h"
#include "ui/apps/AppListRules.h"
#include "ui/apps/InspectorButton.h"
#include "ui/apps/InspectorParts.h"
#include "ui/apps/InspectorTexts.h"
#include "ui/apps/PullDownButton.h"
#include "ui/hover/HoverFacts.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/TextScale.h"
#include "ui/main/AppBreakdownCard.h"
#include "ui/main/MainTestSupport.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QThreadPool>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

namespace tarnel::test {
namespace {

class AppInspectorTest : public AppModelFixture {
protected:
    AppInspectorTest()
    {
        // No dpkg lookups from the tests: every path comes from a package of this name.
        bundleFactsReader() = [](const std::string&, bool isApp) {
            return HoverBundleFacts { isApp ? std::optional<std::string>("2.4") : std::nullopt,
                std::string("Debian package editor") };
        };
        // Facts cached earlier would be served in place of the stub's.
        clearBundleFactsCache();
    }
    ~AppInspectorTest() override
    {
        // An empty function takes the stub away, and the cache is cleared after it, or a later
        // test could read the made-up facts.
        bundleFactsReader() = {};
        clearBundleFactsCache();
    }

    // Each call passes a higher tick to sample(), so no two snapshots published by a test share
    // one. An app left out of the list counts as quit: publish({}) ends a running Editor.
    void publish(std::vector<AppUsage> apps, PortTable ports = {})
    {
        Snapshot snapshot = sample(++tick);
        snapshot.apps = std::move(apps);
        snapshot.ports = std::move(ports);
        model->setSnapshot(std::move(snapshot));
    }

    // Process i gets pid 4000 + i and 100 + i MiB, so the highest pid uses the most memory:
    // editor(7) ends with pid 4006 at 106 MiB.
    static AppUsage editor(int processes = 1)
    {
        std::vector<ProcessUsage> list;
        for (int i = 0; i < processes; ++i)
            list.push_back(process(4000 + i, "editor", 0.5, uint64_t(100 + i) << 20));
        return app("Editor", list);
    }

    double tick = 0;
};

TEST_F(AppInspectorTest, ShowsRunningRememberedAndNeverSeenStates)
{
    // The page is built before the model has heard of this id, and the same object is then
    // followed through all three states.
    AppInspector never(*model, *prefs, "id.Editor", true);
    EXPECT_EQ(never.state(), AppInspector::State::quitNeverSeen);
    EXPECT_TRUE(never.showsQuitPage());

    publish({ editor(1) });
    EXPECT_EQ(never.state(), AppInspector::State::running) << "a later sample brings the page";
    EXPECT_FALSE(never.showsQuitPage());
    // The version arrives after the page has turned to running, so the facts line can be compared
    // only once it is there.
    ASSERT_TRUE(waitFor([&] { return never.version().has_value(); }));
    EXPECT_EQ(never.factsText(), QStringLiteral("App \u00b7 1 process \u00b7 Version 2.4"));
    EXPECT_FALSE(never.showsNotRunningChip());
    EXPECT_TRUE(never.actionTitles(false).contains("Quit"));
    EXPECT_EQ(never.identityLines().front(), QStringLiteral("Signed by Debian package editor"));

    // The app leaves the list but its last copy is kept: the version stays, while the process
    // count goes and the first tile shows a dash.
    publish({});
    EXPECT_EQ(never.state(), AppInspector::State::quitRemembered);
    EXPECT_FALSE(never.showsQuitPage());
    EXPECT_TRUE(never.showsNotRunningChip());
    EXPECT_EQ(never.factsText(), QStringLiteral("App \u00b7 Version 2.4"));
    EXPECT_FALSE(never.actionTitles(false).contains("Quit"));
    EXPECT_EQ(never.tiles().front()->value(), QStringLiteral("\u2014"));
    EXPECT_FALSE(never.watchEnabled());
    // The remembered copy's processes can no longer be quit: their pids may name others now.
    ASSERT_EQ(never.processRows().size(), 1u);
    EXPECT_FALSE(never.processRows().front()->canQuit());
    // Asks although canQuit() is false: the row itself has to refuse, and no request may reach the
    // model.
    never.processRows().front()->requestQuit();
    EXPECT_FALSE(model->quitRequest());
}

TEST_F(AppInspectorTest, DropsAHistoryAnswerForAnEarlierChoice)
{
    publish({ editor(1) });
    // The real store, held back until the test lets that metric's answer go.
    std::mutex mutex;
    // The query below holds references to these locals. The inspector is declared after them and
    // so is destroyed before them.
    std::condition_variable changed;
    std::set<Metric> released;
    AppInspector inspector(*model, *prefs, "id.Editor", true);
    inspector.setHistoryQuery([&, store = store.get()](const std::string& id, Metric metric, Date from, Date to) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released.contains(metric); });
        }
        auto points = store->appSeries(id, metric, from, to);
        // Two points carrying the metric's number show later whose answer the chart took. The
        // store has none of its own for this range, as the total of two confirms.
        points.push_back({ to, double(int(metric)) });
        points.push_back({ to, double(int(metric)) });
        return points;
    });
    auto release = [&](Metric metric) {
        // The set changes under the lock, or a query between its check and its wait could miss the
        // wake-up. notify_all() wakes each waiting query and each looks for its own metric, so
        // releasing cpu leaves the memory query waiting.
        std::lock_guard lock(mutex);
        released.insert(metric);
        changed.notify_all();
    };
    inspector.setRange(HistoryRange::days7);
    EXPECT_TRUE(inspector.loading());
    EXPECT_EQ(inspector.chartNoteText(), QStringLiteral("Loading\u2026"));
    inspector.setMetric(Metric::memory);
    release(Metric::cpu); // the cpu answer arrives after memory was chosen: dropped
    // The predicate is never true, so this waits out the full 200 and gives the stale answer time
    // to arrive.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(inspector.history().empty());
    EXPECT_TRUE(inspector.loading());
    release(Metric::memory);
    ASSERT_TRUE(waitFor([&] { return !inspector.loading(); }));
    ASSERT_EQ(inspector.history().size(), 2u);
    EXPECT_EQ(inspector.history().front().value, double(int(Metric::memory)));
    EXPECT_EQ(inspector.statisticsTexts().size(), 3) << "memory adds its change";

    // Back to live before a stored answer lands: the live series stays.
    inspector.setRange(HistoryRange::hour1);
    // Memory was released above, so the hour's query is free to answer at once while live is
    // already chosen.
    inspector.setRange(HistoryRange::live);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(inspector.history().empty());
    EXPECT_EQ(inspector.chartNoteText(), QStringLiteral("Collecting\u2026"));
    // A query still running uses this test's mutex, condition and set, so it must end before they
    // go.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(AppInspectorTest, ExportsTheLiveRangeAsCsvAndReportsAFailedWrite)
{
    AppUsage shown = editor(1);
    // As a file name this would lead out of the chosen folder. The suggestion has dashes for both
    // slashes and no dots in front.
    shown.identity.name = "../My/App";
    // 1 << 20 is 1,048,576 bytes, which the file gives in decimal megabytes as 1.049.
    shown.memory = 1 << 20;
    for (int i = 0; i < 2; ++i) {
        Snapshot snapshot = sample(++tick);
        snapshot.apps = { shown };
        model->ingest(std::move(snapshot), {});
    }
    AppInspector inspector(*model, *prefs, shown.id(), true);
    QString suggested;
    const auto target = dir / "out.csv";
    inspector.setSaveTarget([&](const QString& name) {
        suggested = name;
        return std::optional<QString>(QString::fromStdString(target.string()));
    });
    // The file is written on the history queue, never on the main thread: held up there, the
    // export returns at once and the file comes when the queue runs.
    std::promise<void> release;
    // share() turns the future into one that can be copied, so the closure holding it can be
    // copied too. The job blocks the queue until release is set, and the export queued behind it
    // has to wait.
    model->historyQueue().async([held = release.get_future().share()] { held.wait(); });
    inspector.exportCSV();
    EXPECT_EQ(suggested, QStringLiteral("-My-App last minutes.csv")) << "no folder of the app's choosing";
    EXPECT_FALSE(std::filesystem::exists(target));
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return model->toast() == "Saved out.csv"; })) << model->toast().value_or("no toast");
    std::ifstream file(target);
    std::stringstream text;
    text << file.rdbuf();
    const std::string csv = text.str();
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "Time,CPU (cores),Memory (MB),Power (W),Disk (kB/s),Network (kB/s),GPU (%)");
    EXPECT_NE(csv.find(",0.500,1.049,0.000,0.000,0.000,0.000\n"), std::string::npos) << csv;

    // out.csv is a file by now, so no path below it can be created and the write fails whoever
    // runs the test.
    inspector.setSaveTarget([&](const QString&) {
        return std::optional<QString>(QString::fromStdString((target / "inside.csv").string()));
    });
    inspector.exportCSV();
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorTitle(), "Couldn't Save");
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Couldn't save the file: "));
}

TEST_F(AppInspectorTest, CopyMenuHelpAndSummaryFollowTheApp)
{
    publish({ editor(7) });
    AppInspector inspector(*model, *prefs, "id.Editor", true);
    EXPECT_EQ(inspector.copyHelpText(), QStringLiteral("Copy the path, the process IDs or a summary"));
    auto items = inspector.copyItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, QStringLiteral("Path"));
    // Six ids are spelled out and an ellipsis stands for the rest, while the action still copies
    // all seven. Exactly six, as at the end of the test, need no ellipsis.
    EXPECT_EQ(items[1].detail, QStringLiteral("4000 4001 4002 4003 4004 4005 \u2026"));
    items[1].action();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("4000 4001 4002 4003 4004 4005 4006"));
    EXPECT_EQ(model->toast(), "7 process IDs copied");
    items[2].action();
    const QStringList summary = QApplication::clipboard()->text().split('\n');
    EXPECT_EQ(summary.front(), QStringLiteral("Editor \u2014 7 processes"));
    // Two lines come before the processes and each of the seven has its own, 2 + 7 = 9. They run
    // by memory, so the first is pid 4006: 106 MiB is 111,149,056 bytes, shown as 111 MB.
    EXPECT_EQ(summary.size(), 9);
    EXPECT_EQ(summary[2], QStringLiteral("  4006\teditor\t111 MB"));

    // The pull-down pops its menu 4 points under the button and runs the chosen entry.
    PullDownButton* copy = inspector.copyButton();
    ASSERT_TRUE(copy);
    {
        std::unique_ptr<QMenu> menu(copy->buildMenu());
        EXPECT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(copy->menuPosition(), copy->mapToGlobal(QPoint(0, copy->height() + 4)));
    }

    publish({});
    // The items are asked for again because the earlier list was made for the running app; after
    // it has quit there are no ids to copy.
    items = inspector.copyItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].title, QStringLiteral("Summary"));
    EXPECT_EQ(inspector.copyHelpText(), QStringLiteral("Copy the path or a summary"));
    EXPECT_EQ(InspectorTexts::copyHelp(false, false), "Copy a summary");
    EXPECT_EQ(InspectorTexts::processIDsToast(1), "Process ID copied");
    EXPECT_EQ(InspectorTexts::processIDsDetail({ 1, 2, 3, 4, 5, 6 }), "1 2 3 4 5 6");
}

TEST_F(AppInspectorTest, AlertSwitchWritesMutedAppsAndTheWatchRowFollowsTheModel)
{
    // The id is listed twice: switching alerts on has to drop both, and switching them off adds it
    // once, at the end.
    prefs->setMutedApps({ "other", "id.Editor", "id.Editor" });
    publish({ editor(1) });
    AppInspector inspector(*model, *prefs, "id.Editor", true);
    EXPECT_FALSE(inspector.alertsOn()) << "muted from elsewhere";
    inspector.setAlerts(true);
    EXPECT_EQ(prefs->mutedApps(), (std::vector<std::string> { "other" }));
    EXPECT_TRUE(inspector.alertsOn());
    inspector.setAlerts(false);
    EXPECT_EQ(prefs->mutedApps(), (std::vector<std::string> { "other", "id.Editor" }));
    EXPECT_EQ(prefs->defaults().stringArray("mutedApps"), (std::vector<std::string> { "other", "id.Editor" }));

    EXPECT_EQ(inspector.watchTitle(), QStringLiteral("Watch"));
    inspector.toggleWatch();
    EXPECT_TRUE(model->idleWatches().contains("id.Editor"));
    EXPECT_EQ(inspector.watchTitle(), QStringLiteral("Stop Watching"));
    EXPECT_EQ(inspector.watchSentence().toStdString(), InspectorTexts::watchText(true));
    model->cancelIdleWatch("id.Editor");
    EXPECT_EQ(inspector.watchTitle(), QStringLiteral("Watch"));
}

TEST_F(AppInspectorTest, ProcessesCardListsFortyByMemoryWithTheirPorts)
{
    // The pids run from 4000 to 4042 and memory rises with them, so the rows start at 4042 and the
    // 43 - 40 = 3 left out are 4000 to 4002.
    AppUsage big = editor(43);
    big.identity.kind = AppIdentity::Kind::tool;
    big.processes[3].limited = true;
    publish({ big }, { { 4042, { 8080, 3000 } }, { 4041, { 3000, 5432, 1, 2, 9 } } });
    AppInspector inspector(*model, *prefs, "id.Editor", true);
    ASSERT_EQ(inspector.processRows().size(), 40u);
    EXPECT_EQ(inspector.processRows().front()->process().pid, 4042);
    EXPECT_EQ(inspector.processRows().front()->portCount(), 2);
    // Pid 4041 has five ports, of which the row counts four.
    EXPECT_EQ(inspector.processRows()[1]->portCount(), 4);
    EXPECT_EQ(inspector.moreProcessesText(), QStringLiteral("and 3 more"));
    EXPECT_EQ(inspector.processesTitle(), QStringLiteral("43 Processes"));
    // Port 3000 belongs to both processes but appears once, so two ports and five make six, in
    // rising order.
    EXPECT_EQ(InspectorTexts::allPorts(InspectorTexts::byMemory(big.processes), model->snapshot().ports),
        (std::vector<int64_t> { 1, 2, 9, 3000, 5432, 8080 }));
    EXPECT_DOUBLE_EQ(inspector.processRows().front()->quitOpacity(), 0.35);
    inspector.processRows().front()->requestQuit();
    ASSERT_TRUE(model->quitRequest());
    EXPECT_EQ(model->quitRequest()->identity(), "pid:4042");
}

// An app split into parts shows its breakdown before its processes, and only while it is split.
TEST_F(AppInspectorTest, ShowsTheBreakdownOfAnAppSplitIntoParts)
{
    AppUsage split = editor(3);
    // Moving one process to another component makes two groups: this one and the two left as they
    // were.
    split.processes[1].component = AppComponent::windows;
    publish({ split });
    AppInspector inspector(*model, *prefs, "id.Editor", true);
    auto* card = inspector.findChild<AppBreakdownCard*>();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isHidden());
    EXPECT_FALSE(card->parentWidget()->isHidden());
    EXPECT_EQ(card->groupTexts().size(), 2u);

    // The card stays and only its holder is hidden, so the pointer is still good here. A page that
    // starts with an unsplit app, as below, has no card at all.
    publish({ editor(3) });
    EXPECT_TRUE(card->parentWidget()->isHidden());

    publish({ editor(1) });
    AppInspector plain(*model, *prefs, "id.Editor", true);
    EXPECT_FALSE(plain.findChild<AppBreakdownCard*>());
}

TEST(InspectorTextsTest, StatisticsFactsAndNotes)
{
    const TempDir dir;
    Preferences prefs(dir.path() / "p.json", Preferences::Environment {});
    Snapshot snapshot;
    snapshot.cpu.logicalCores = 4;
    const double mib = 1 << 20;
    using Figures = std::vector<std::pair<std::string, std::string>>;
    // Sizes go in as MiB and come out as decimal MB: the average of 500 MiB reads 524 MB and the
    // peak of 600 reads 629. The change is last minus first, 100 MiB or 105 MB, and not peak minus
    // first.
    EXPECT_EQ(InspectorTexts::statistics(Metric::memory, { 400 * mib, 600 * mib, 500 * mib }, snapshot, prefs),
        (Figures { { "Average", "524 MB" }, { "Peak", "629 MB" }, { "Change", "+105 MB" } }));
    EXPECT_EQ(InspectorTexts::statistics(Metric::memory, { 600 * mib, 400 * mib }, snapshot, prefs)[2].second, "\u2212210 MB");
    // An average of 1 core out of 4 is 25%, and the peak of 1.5 cores is 37.5%. On the per-core
    // scale set below, the same peak reads 150%.
    EXPECT_EQ(InspectorTexts::statistics(Metric::cpu, { 0.5, 1.5 }, snapshot, prefs),
        (Figures { { "Average", "25.0%" }, { "Peak", "37.5%" } }));
    prefs.setCpuScale(CPUScale::perCore);
    EXPECT_EQ(InspectorTexts::statistics(Metric::cpu, { 0.5, 1.5 }, snapshot, prefs)[1].second, "150.0%");

    EXPECT_EQ(InspectorTexts::chartNote(HistoryRange::live, true, 1), "Collecting\u2026");
    EXPECT_EQ(InspectorTexts::chartNote(HistoryRange::days7, true, 0), "Loading\u2026");
    EXPECT_EQ(InspectorTexts::chartNote(HistoryRange::days7, false, 1),
        "No history for this range yet. Apps are recorded every 15 minutes.");
    // Two points are enough to drop the note even while the range is still loading; one is not.
    EXPECT_EQ(InspectorTexts::chartNote(HistoryRange::days7, true, 2), std::nullopt);

    AppUsage system = app("System", std::vector<ProcessUsage>(312, process(1, "init")), AppIdentity::Kind::system);
    EXPECT_EQ(InspectorTexts::facts(system, true, std::nullopt), "Part of Linux \u00b7 312 processes");
    EXPECT_TRUE(InspectorTexts::explanation(system)->starts_with("Processes that are part of Linux."));
    EXPECT_EQ(InspectorTexts::explanation(app("Editor", { process(1, "editor") }, AppIdentity::Kind::app)), std::nullopt);
    EXPECT_EQ(InspectorTexts::exportHelp(HistoryRange::days7), "Save every figure for last 7 days as a spreadsheet file");
    EXPECT_EQ(InspectorTexts::exportHelp(HistoryRange::live),
        "Save every figure for the last few minutes as a spreadsheet file");
}

TEST(InspectorButtonTest, GeometryAndFillsFollowKindStateAndTextScale)
{
    const auto at15 = InspectorButton::metrics(InspectorButton::Kind::plain, 1.5);
    // Sizes grow with the text scale: a height of 28 becomes 42, and 16.5, 18 and 17.25 are 1.5
    // times 11, 12 and 11.5.
    EXPECT_DOUBLE_EQ(at15.height, 42);
    EXPECT_DOUBLE_EQ(at15.margin, 16.5);
    EXPECT_DOUBLE_EQ(at15.titlePoints, 18);
    EXPECT_DOUBLE_EQ(at15.symbolPoints, 17.25);
    EXPECT_DOUBLE_EQ(InspectorButton::metrics(InspectorButton::Kind::round, 1).margin, 0);
    // A tinted button goes from 0.13 at rest to 0.19 hovered and 0.26 pressed. Disabled, it keeps
    // its resting 0.13 even under the pointer.
    struct Case {
        InspectorButton::Kind kind;
        bool hovered, pressed, enabled;
        double fill;
    } cases[] = { { InspectorButton::Kind::plain, false, false, true, 0.06 }, { InspectorButton::Kind::plain, true, false, true, 0.10 },
        { InspectorButton::Kind::round, true, true, true, 0.15 }, { InspectorButton::Kind::tinted, false, false, true, 0.13 },
        { InspectorButton::Kind::tinted, true, false, true, 0.19 }, { InspectorButton::Kind::tinted, false, true, true, 0.26 },
        { InspectorButton::Kind::tinted, true, false, false, 0.13 } };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(InspectorButton::fillOpacity(c.kind, c.hovered, c.pressed, c.enabled), c.fill);

    // The scale is one object for the whole process. Setting it back to 1.0 below shows that a
    // living button follows it, and also keeps later tests from running enlarged.
    TextScale::shared().setValue(1.5);
    InspectorButton plain(QStringLiteral("Copy"), "doc.on.doc");
    InspectorButton round({}, "xmark", InspectorButton::Kind::round);
    EXPECT_EQ(plain.sizeHint().height(), 42);
    EXPECT_EQ(round.sizeHint(), QSize(42, 42));
    TextScale::shared().setValue(1.0);
    EXPECT_EQ(plain.sizeHint().height(), 28);
}

} // namespace
} // namespace tarnel::test
