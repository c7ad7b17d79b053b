#include "AppModelFixture.h"

namespace tarnel::test {
namespace {

using InsightsTest = AppModelFixture;

Insight stored(HistoryStore& store, const std::string& app, Insight::Kind kind, double at)
{
    Insight insight;
    insight.id = Uuid::random();
    insight.date = dateFromSecondsSince1970(double(T0) + at);
    insight.kind = kind;
    insight.appID = app;
    insight.appName = app;
    insight.title = "About " + app;
    store.saveInsight(insight);
    return insight;
}

std::vector<std::string> storedApps(const std::filesystem::path& path)
{
    std::vector<std::string> apps;
    for (const auto& row : rawQuery(path, "SELECT app, kind FROM insights ORDER BY ts DESC"))
        apps.push_back(*sqlText(row[0]) + "/" + *sqlText(row[1]));
    return apps;
}

TEST_F(InsightsTest, HousekeepingDropsRunningKindsOfWhatIsGoneFromListAndStore)
{
    stored(*store, "gone.app", Insight::Kind::cpu, 1);
    stored(*store, "gone.app", Insight::Kind::disk, 2);
    stored(*store, "gone.app", Insight::Kind::network, 3);
    stored(*store, "here.app", Insight::Kind::memory, 4);
    stored(*store, "system", Insight::Kind::cpu, 5);
    stored(*store, "job:indexer", Insight::Kind::stuck, 6);
    stored(*store, "project:/work/shop", Insight::Kind::leak, 7);
    stored(*store, "project:/work/blog", Insight::Kind::leak, 8);
    model->start();
    ASSERT_EQ(model->insights().size(), 8u);

    // A pass that did not read the apps removes nothing.
    model->ingest(sample(0, false), {});
    EXPECT_EQ(model->insights().size(), 8u);

    Snapshot s = sample(1);
    s.apps = { appNamed("here.app", 0.1) };
    Project blog;
    blog.path = "/work/blog";
    s.projects = { blog };
    model->ingest(s, {});
    const std::vector<std::string> kept = { "project:/work/blog/leak", "job:indexer/stuck", "system/cpu",
        "here.app/memory", "gone.app/network", "gone.app/disk" };
    std::vector<std::string> listed;
    for (const Insight& insight : model->insights())
        listed.push_back(insight.appID + "/" + std::string(rawValue(insight.kind)));
    EXPECT_EQ(listed, kept);
    model->waitForHistoryQueue();
    EXPECT_EQ(storedApps(store->path()), kept);

    // Nothing stale: the list is left alone and nobody is told.
    Count changes(model->insightsChanged());
    model->ingest(s, {});
    EXPECT_EQ(changes.n, 0);
}

// A restart while a server leaks: the samples before the first projects scan
// ends list no projects, which does not make the stored leak stale.
TEST_F(InsightsTest, HousekeepingKeepsLeaksUntilTheProjectsAreScanned)
{
    stored(*store, "project:/work/shop", Insight::Kind::leak, 1);
    stored(*store, "gone.app", Insight::Kind::stuck, 2);
    model->start();
    ASSERT_EQ(model->insights().size(), 2u);

    Snapshot early = sample(1);
    early.projectsScanned = false;
    model->ingest(early, {});
    ASSERT_EQ(model->insights().size(), 1u) << "an app's insight still goes at once";
    EXPECT_EQ(model->insights().front().appID, "project:/work/shop");
    model->waitForHistoryQueue();
    EXPECT_EQ(storedApps(store->path()), std::vector<std::string> { "project:/work/shop/leak" });

    model->ingest(sample(2), {});
    EXPECT_TRUE(model->insights().empty());
    model->waitForHistoryQueue();
    EXPECT_TRUE(storedApps(store->path()).empty());
}

TEST_F(InsightsTest, DismissingRemovesEveryInsightOfThatKindAboutThatApp)
{
    const Insight older = stored(*store, "editor", Insight::Kind::stuck, 1);
    stored(*store, "editor", Insight::Kind::memory, 2);
    const Insight newer = stored(*store, "editor", Insight::Kind::stuck, 3);
    stored(*store, "browser", Insight::Kind::stuck, 4);
    model->start();

    model->dismissInsight(newer);
    std::vector<std::string> listed;
    for (const Insight& insight : model->insights())
        listed.push_back(insight.appID + "/" + std::string(rawValue(insight.kind)));
    const std::vector<std::string> kept = { "browser/stuck", "editor/memory" };
    EXPECT_EQ(listed, kept);
    model->waitForHistoryQueue();
    EXPECT_EQ(storedApps(store->path()), kept);

    // A model started again loads only what is left.
    model.reset();
    model = makeModel();
    model->start();
    EXPECT_EQ(model->insights().size(), 2u);
    (void)older;
}

// Another program holds the history file's write lock (a second instance, a
// sqlite3 shell): dismissing answers at once, and the stored insight goes once
// the file is free again, so it does not come back at the next start.
TEST_F(InsightsTest, DismissingWhileTheFileIsLockedDoesNotWaitForIt)
{
    // A writer that waits as long as the lock may be held in this test.
    model.reset();
    store = std::make_unique<HistoryStore>(storeOptions(dir / "History.sqlite", storeClock, 30'000));
    model = makeModel();
    const Insight editor = stored(*store, "editor", Insight::Kind::stuck, 1);
    stored(*store, "browser", Insight::Kind::stuck, 2);
    model->start();

    SqliteConnection other;
    ASSERT_TRUE(other.open(store->path(), SqliteConnection::Mode::ReadWrite, 0));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    model->dismissInsight(editor);
    ASSERT_EQ(model->insights().size(), 1u);
    // Still held: the deletion waits for it, on the history queue.
    EXPECT_EQ(storedApps(store->path()).size(), 2u);
    ASSERT_TRUE(other.exec("COMMIT"));
    model->waitForHistoryQueue();
    EXPECT_EQ(storedApps(store->path()), std::vector<std::string> { "browser/stuck" });
}

} // namespace
} // namespace tarnel::test
