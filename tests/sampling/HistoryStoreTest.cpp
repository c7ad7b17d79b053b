/*
 * Exercises HistoryStore against real SQLite files in a temporary folder. A test sets a manual
 * clock, feeds snapshots through record(), and then reads the tables by path rather than through
 * the store, so what it checks is what reached the database. Samples gather in memory: a minute's
 * system row is written when a sample of another minute arrives or on flushPending(), and app rows
 * are summed per 900-second bucket in the same way. The clock has to be moved along with the
 * samples, since those dated far ahead of it are dropped. Tests that need a full or read-only disk
 * run in a child process and report through its exit status.
 */
#include "sampling/HistoryStore.h"

#include "HistoryTestSupport.h"
#include "model/Insight.h"
#include "model/Metric.h"
#include "sampling/InsightWording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <thread>

namespace tarnel {
namespace {

using test::app;
using test::at;
using test::ManualClock;
using test::rawQuery;
using test::rowCount;
using test::sampleAt;
using test::storeOptions;
using test::T0;

// The table name is pasted into the SQL, so pass literals only. Ordering by cid gives the columns
// in table order, which lets callers compare whole lists and check the last column. A table that
// does not exist yields an empty list, not an error.
std::vector<std::string> columnsOf(const std::filesystem::path& path, const std::string& table)
{
    std::vector<std::string> names;
    for (const auto& row : rawQuery(path, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
        names.push_back(*sqlText(row[0]));
    return names;
}

// Gives nullopt when there is no row for `ts` and also when the row holds NULL in that column; a
// test that must tell the two apart has to count rows as well. `ts` is the start of the minute,
// not the time of a sample. The column name cannot be bound as a parameter, so it is concatenated.
std::optional<double> systemValue(const std::filesystem::path& path, const std::string& column, int64_t ts)
{
    const auto rows = rawQuery(path, "SELECT " + column + " FROM system WHERE ts = ?", { ts });
    if (rows.empty())
        return std::nullopt;
    return sqlDouble(rows.front()[0]);
}

// The id must be a well-formed UUID, because the parse result is dereferenced unchecked. No bundle
// is set, which is why a saved row has NULL there, and the app id is a plain one that a test
// overwrites when it needs the special "system" id.
Insight insight(const std::string& id, Insight::Kind kind, std::string title, std::string detail, double date = T0)
{
    Insight made;
    made.id = *Uuid::parse(id);
    made.date = at(date);
    made.kind = kind;
    made.appID = "org.example.App";
    made.appName = "App";
    made.title = std::move(title);
    made.detail = std::move(detail);
    return made;
}

// Each test gets its own folder, database path and clock. The store is not opened here: many tests
// first have to put something at `path`, or open it several times to imitate restarts.
class HistoryStoreTest : public ::testing::Test {
protected:
    // The caller owns the store, and dropping the pointer closes the database. A bare `open();`
    // statement therefore opens and closes at once, which is enough to run the start-up work. The
    // timeout is how long a write waits for another connection's lock.
    std::unique_ptr<HistoryStore> open(int busyTimeoutMs = 2000)
    {
        return std::make_unique<HistoryStore>(storeOptions(path, clock, busyTimeoutMs));
    }

    // Runs `body` in a child with a tmpfs of `size` mounted at dir/name in a mount
    // namespace of its own, and gives the child's exit status (body's result);
    // NoNamespace where no such namespace can be made here.
    int inOwnTmpfs(const char* name, const char* size, const std::function<int(const std::filesystem::path&)>& body)
    {
        // The fork confines the mounts to the child: its mount namespace, and the tmpfs with it,
        // vanish when it exits. The root is made private recursively first, or the new mount could
        // propagate back to the parent's namespace. The child leaves through _exit so that it runs
        // neither the fixture's destructors, which would act on the folder the parent still uses,
        // nor the test framework's exit handlers.
        const pid_t child = ::fork();
        if (child == 0) {
            const auto mountPoint = dir / name;
            std::filesystem::create_directories(mountPoint);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, size) != 0)
                ::_exit(NoNamespace);
            ::_exit(body(mountPoint));
        }
        int status = 0;
        // A failed fork, a failed wait and a child killed by a signal all become -1. Callers
        // assert the result is not negative before looking at its bits, because -1 has every bit
        // set.
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Lies above any sum of the failure bits the bodies return (1 + 2 + 4 + 8 + 16 = 31), so a
    // skip cannot be mistaken for a set of failures.
    static constexpr int NoNamespace = 77;
    // Declared before `path`, which is built from it: members are initialised in declaration
    // order.
    test::TempDir dir;
    // The "data" folder does not exist yet. The store is expected to create it, and tests that
    // place a file there before opening have to create it themselves.
    std::filesystem::path path = dir / "data" / "History.sqlite";
    // Shared with the stores made by open(), which follow later calls to set(). Stores are locals
    // of the test body, so they are gone before the fixture's clock is.
    ManualClock clock;
};

// Writes to `file` until its file system has no room left.
void fillUp(const std::filesystem::path& file)
{
    // The stream is closed on return, so deleting the file later really gives the room back; an
    // unlinked file that is still open would keep its blocks.
    std::ofstream filler(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()))
        ;
}

TEST_F(HistoryStoreTest, CreatesTheSchemaInWriteAheadMode)
{
    auto store = open();
    ASSERT_TRUE(store->isConnected());
    // Builds the expected list from the store's own column enumeration, so the table must have
    // `ts` first and then the columns in the order of allColumns(). Adding a column in one place
    // but not the other fails here.
    std::vector<std::string> system { "ts" };
    for (auto column : HistoryStore::allColumns())
        system.emplace_back(HistoryStore::columnName(column));
    EXPECT_EQ(columnsOf(path, "system"), system);
    EXPECT_EQ(columnsOf(path, "apps"),
        (std::vector<std::string> { "ts", "app", "name", "bundle", "cpu", "mem", "energy", "disk_read", "disk_write",
            "net_in", "net_out", "gpu", "seconds", "span" }));
    EXPECT_EQ(columnsOf(path, "insights"),
        (std::vector<std::string> { "id", "ts", "kind", "app", "name", "bundle", "title", "detail" }));
    // Write-ahead mode is a property stored in the database file, so it can be read through a
    // separate connection.
    const auto mode = rawQuery(path, "PRAGMA journal_mode");
    ASSERT_FALSE(mode.empty());
    EXPECT_EQ(*sqlText(mode.front()[0]), "wal");
    // Lookup goes by the SQL name and not by the spelling of the enumerator; an unknown name gives
    // an empty result.
    EXPECT_EQ(HistoryStore::columnFromName("gpu_temp"), HistoryStore::Column::gpuTemp);
    EXPECT_FALSE(HistoryStore::columnFromName("gpuTemp"));
}

// What the user ran, minute by minute, is nobody else's to read: under the usual
// umask the folders are made 0700 and the database with its -wal and -shm files
// 0600, and a history left wider by an older version is narrowed at start.
TEST_F(HistoryStoreTest, TheHistoryIsTheUsersAlone)
{
    // The umask belongs to the whole process. It is fixed here so that the outcome does not depend
    // on how the tests were started, and put back at the end for the tests that follow.
    const mode_t saved = ::umask(022);
    // A path that cannot be examined gives 0, which matches none of the expected modes. lstat
    // looks at the entry itself and does not follow a symbolic link.
    auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    {
        auto store = open();
        clock.set(T0 + 70);
        // The second argument is the number of seconds the sample stands for, and `true` marks a
        // system-only sample that says nothing about apps. The next sample, at T0 + 62, falls into
        // another minute and so causes minute T0 to be written, which also brings the -wal and
        // -shm files into being.
        store->record(sampleAt(T0 + 5, 0.2), 1, true);
        store->record(sampleAt(T0 + 62, 0.9), 1, true);
        ASSERT_EQ(rowCount(path, "system"), 1);
        EXPECT_EQ(modeOf(path.parent_path()), 0700u);
        for (const char* suffix : { "", "-wal", "-shm" }) {
            SCOPED_TRACE(suffix);
            ASSERT_TRUE(std::filesystem::exists(path.string() + suffix));
            EXPECT_EQ(modeOf(path.string() + suffix), 0600u);
        }
    }
    for (const char* suffix : { "", "-wal", "-shm" }) {
        // SQLite normally removes both side files when the last connection closes, so they may not
        // be there to widen, nor to check after the next opening.
        if (std::filesystem::exists(path.string() + suffix))
            ::chmod((path.string() + suffix).c_str(), 0644);
    }
    ::chmod(path.parent_path().c_str(), 0755);
    {
        auto store = open();
        EXPECT_EQ(modeOf(path.parent_path()), 0700u);
        for (const char* suffix : { "", "-wal", "-shm" }) {
            SCOPED_TRACE(suffix);
            if (std::filesystem::exists(path.string() + suffix)) {
                EXPECT_EQ(modeOf(path.string() + suffix), 0600u);
            }
        }
        EXPECT_EQ(rowCount(path, "system"), 1) << "narrowing keeps what was written";
    }
    ::umask(saved);
}

TEST_F(HistoryStoreTest, UpgradesAnOlderLayoutAndKeepsItsRows)
{
    std::filesystem::create_directories(path.parent_path());
    {
        // The connection is closed at the end of this block, before the store opens the file, so
        // the upgrade starts from a file nobody else holds.
        SqliteConnection old;
        ASSERT_TRUE(old.open(path, SqliteConnection::Mode::ReadWrite, 1000));
        ASSERT_TRUE(old.exec("CREATE TABLE system (ts INTEGER PRIMARY KEY, cpu REAL, mem_used REAL, disk_read REAL, "
                             "disk_write REAL, net_in REAL, net_out REAL, gpu REAL, battery REAL, power REAL, "
                             "cpu_temp REAL);"
                             "CREATE TABLE apps (ts INTEGER, app TEXT, name TEXT, bundle TEXT, cpu REAL, mem REAL, "
                             "energy REAL, disk_read REAL, disk_write REAL, net_in REAL, net_out REAL, gpu REAL, "
                             "PRIMARY KEY (ts, app));"
                             "INSERT INTO system (ts, cpu) VALUES (1699999200, 0.5);"
                             "INSERT INTO apps (ts, app, name, cpu) VALUES (1699999200, 'a', 'A', 1.5);"));
    }
    auto store = open();
    // The old table had 11 columns; the upgrade adds the other five and leaves the stored values
    // alone.
    EXPECT_EQ(columnsOf(path, "system").size(), 16u);
    EXPECT_EQ(systemValue(path, "cpu", T0), 0.5);
    const auto apps = rawQuery(path, "SELECT cpu, seconds, span FROM apps");
    ASSERT_EQ(apps.size(), 1u);
    // Rows from before `seconds` and `span` existed are taken to cover a whole bucket, 900 of
    // each. With zero seconds they would carry no weight wherever averages are weighted by time.
    EXPECT_EQ(apps[0], (SqlRow { 1.5, 900.0, 900.0 }));
    EXPECT_EQ(rawQuery(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'apps_by_time'").size(), 1u);
}

TEST_F(HistoryStoreTest, CopiesAnOlderHistoryInOnceAndUpgradesIt)
{
    const auto legacy = dir / "pendro" / "History.sqlite";
    std::filesystem::create_directories(legacy.parent_path());
    {
        SqliteConnection old;
        ASSERT_TRUE(old.open(legacy, SqliteConnection::Mode::ReadWrite, 1000));
        ASSERT_TRUE(old.exec("CREATE TABLE system (ts INTEGER PRIMARY KEY, cpu REAL);"
                             "INSERT INTO system VALUES (1699999200, 0.25);"));
    }
    auto options = storeOptions(path, clock);
    // The first candidate does not exist, so the search has to go on to the second.
    options.legacyCandidates = { dir / "missing" / "History.sqlite", legacy };
    {
        HistoryStore store(options);
        EXPECT_EQ(store.oldestDate(), at(T0));
        // `fan` is missing from the two-column table in the old file; finding it last shows the
        // copy was upgraded after it was made.
        EXPECT_EQ(columnsOf(path, "system").back(), "fan");
        // Emptying the new file is what makes the next opening telling: if the old history were
        // copied whenever there are no rows, it would come back.
        store.execute("DELETE FROM system");
    }
    HistoryStore again(options);
    EXPECT_FALSE(again.oldestDate()); // the copy happens only while no file exists
    // The source was only read: its row is still there although the copy was emptied.
    EXPECT_EQ(rowCount(legacy, "system"), 1);
}

TEST_F(HistoryStoreTest, OpeningRemovesInsightsOfOlderWordingsOnly)
{
    using namespace insightwording;
    {
        auto store = open();
        // What the insight engine writes today must survive every opening.
        store->saveInsight(insight("00000000-0000-4000-8000-000000000001", Insight::Kind::disk, "App wrote 12 GB in 10 min",
            std::string(DiskDetail)));
        store->saveInsight(insight("00000000-0000-4000-8000-000000000002", Insight::Kind::network,
            "App moved 12 GB in 10 min", std::string(NetworkDetail)));
        store->saveInsight(insight("00000000-0000-4000-8000-000000000003", Insight::Kind::cpu, "App is busy",
            "13% of this computer's processing power (1.5 cores) for 10 min" + std::string(CPUBackgroundClause) + "."));
        store->saveInsight(insight("00000000-0000-4000-8000-000000000004", Insight::Kind::memory,
            "App" + std::string(MemoryTitleSuffix), "Grew by 2 GB."));
        // Older wordings.
        store->saveInsight(insight("00000000-0000-4000-8000-000000000005", Insight::Kind::cpu, "App is busy",
            "It uses 2 cores; quitting it frees that up."));
        store->saveInsight(insight("00000000-0000-4000-8000-000000000006", Insight::Kind::memory,
            "App keeps growing in memory", "Grew."));
        store->saveInsight(insight("00000000-0000-4000-8000-000000000007", Insight::Kind::disk, "App wrote 3 GB",
            "In the background."));
        // A typographic apostrophe is not the writer's phrase.
        store->saveInsight(insight("00000000-0000-4000-8000-000000000008", Insight::Kind::network, "App moved 3 GB",
            "Sent while you weren\u2019t using it."));
        // An insight about the system as a whole, marked by the app id "system", is removed
        // whatever its wording.
        Insight system = insight("00000000-0000-4000-8000-000000000009", Insight::Kind::memory, "Memory", "x");
        system.appID = "system";
        store->saveInsight(system);
    }
    ASSERT_EQ(rowCount(path, "insights"), 9);
    // The temporary store is closed within this statement; the removal has happened by then.
    open();
    std::vector<std::string> kept;
    // A UUID is 36 characters long, so cutting at 32 leaves the last four digits, which number the
    // insights saved above.
    for (const auto& row : rawQuery(path, "SELECT id FROM insights ORDER BY id"))
        kept.push_back(sqlText(row[0])->substr(32));
    EXPECT_EQ(kept, (std::vector<std::string> { "0001", "0002", "0003", "0004" }));

    // The phrases the clean-up looks for are those of the engine's texts.
    EXPECT_NE(DiskDetail.find(NotInUse), std::string_view::npos);
    // If someone rewords the engine's texts without this phrase, the next start would delete
    // insights that were just written. These checks tie the two together.
    EXPECT_NE(NetworkDetail.find(NotInUse), std::string_view::npos);
    EXPECT_NE(CPUBackgroundClause.find(NotInUse), std::string_view::npos);
    EXPECT_FALSE(MemoryTitleSuffix.ends_with(OldMemoryTitleEnding));
    // Pins the plain ASCII apostrophe after five letters. Insight 0008 has the typographic one and
    // is removed, so changing the character here would alter which rows survive.
    EXPECT_EQ(NotInUse.find('\''), 5u);

    // Opening again removes nothing more, so the clean-up can run at every start.
    open();
    EXPECT_EQ(rowCount(path, "insights"), 4);
}

TEST_F(HistoryStoreTest, NonFiniteDoublesAreStoredAsZero)
{
    auto store = open();
    // Left to itself, SQLite stores a bound NaN as NULL and keeps infinity as it is, which would
    // then spoil every sum and maximum it enters. Both have to be replaced before binding.
    ASSERT_TRUE(store->execute("INSERT INTO system (ts, cpu, gpu) VALUES (?, ?, ?)",
        { int64_t(60), std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }));
    EXPECT_EQ(rawQuery(path, "SELECT cpu, gpu FROM system WHERE ts = 60").front(), (SqlRow { 0.0, 0.0 }));
}

TEST_F(HistoryStoreTest, WithoutAConnectionNothingIsWrittenButSumsStillCount)
{
    // A regular file stands where the folder should be, so neither the folder nor the database can
    // be created, whatever rights the tests run with.
    const auto blocker = dir.write("blocker", "not a folder");
    HistoryStore store(storeOptions(blocker / "History.sqlite", clock));
    EXPECT_FALSE(store.isConnected());
    clock.set(T0 + 10);
    store.record(sampleAt(T0 + 5, 0.4), 1, true);
    EXPECT_TRUE(store.query("SELECT 1").empty());
    // The average comes from the sums held in memory, so it works without a file, while the peak
    // has nothing to read from. clear() has to drop those sums too, as the last line checks.
    EXPECT_EQ(store.averageSince(HistoryStore::Column::cpu, at(0)), 0.4);
    EXPECT_FALSE(store.peakSince(HistoryStore::Column::cpu, at(0)));
    EXPECT_EQ(store.fileSize(), 0);
    store.clear();
    EXPECT_FALSE(store.averageSince(HistoryStore::Column::cpu, at(0)));
}

TEST_F(HistoryStoreTest, AveragesTheSamplesOfEachMinute)
{
    auto store = open();
    clock.set(T0 + 70);
    store->record(sampleAt(T0 + 5, 0.2), 1, true);
    store->record(sampleAt(T0 + 50, 0.4), 1, true);
    // Both samples belong to minute T0, which is still open, so nothing is in the file yet. The
    // sample at T0 + 62 closes it with (0.2 + 0.4) / 2 = 0.3.
    EXPECT_EQ(rowCount(path, "system"), 0);
    store->record(sampleAt(T0 + 62, 0.9), 1, true);
    ASSERT_EQ(rowCount(path, "system"), 1);
    EXPECT_NEAR(*systemValue(path, "cpu", T0), 0.3, 1e-12);
    // Minute T0 + 60 has not been written at this point; its 0.9 still counts in the average.
    EXPECT_EQ(store->averageSince(HistoryStore::Column::cpu, at(T0 + 60)), 0.9);
}

TEST_F(HistoryStoreTest, OffersEachColumnItsSource)
{
    struct Case {
        const char* name;
        // Called on a ready sample just before it is recorded, with the sample's index, so a case
        // can make the three samples of the minute differ.
        std::function<void(Snapshot&, int)> fill; // sample 0, 1, 2 of one minute
        const char* column;
        // Empty means the column must be NULL: no reading is kept apart from a reading of zero.
        std::optional<double> expected;
    };
    // Expected values are averages over the samples that have a reading. The battery is present in
    // sample 1 only, giving 41 and not 41 / 3, and graphics reported once as 0.6 stay 0.6, not
    // 0.2. Fans are averaged among themselves, a resting one included: (1200 + 0) / 2 = 600.
    // Memory adds app, wired and compressed, 1 + 2 + 4 = 7, and leaves the cached 8 out.
    const std::vector<Case> cases {
        { "processor capped at one", [](Snapshot& s, int) { s.cpu.user = 0.8, s.cpu.system = 0.5; }, "cpu", 1.0 },
        { "memory used", [](Snapshot& s, int) { s.memory.app = 1, s.memory.wired = 2, s.memory.compressed = 4, s.memory.cached = 8; },
            "mem_used", 7.0 },
        { "no battery leaves null", [](Snapshot& s, int) { s.battery.percent = 50; }, "battery", std::nullopt },
        { "battery of the samples that have one", [](Snapshot& s, int i) { s.battery.present = i == 1, s.battery.percent = 40.0 + i; },
            "battery", 41.0 },
        { "system power first", [](Snapshot& s, int) { s.sensors.systemPower = 12, s.battery.powerDraw = 7; }, "power", 12.0 },
        { "battery draw without system power", [](Snapshot& s, int) { s.battery.powerDraw = 7; }, "power", 7.0 },
        { "no fans leaves null", [](Snapshot&, int) {}, "fan", std::nullopt },
        { "fans at rest count", [](Snapshot& s, int) { s.sensors.fans = { FanInfo { 0, 1200 }, FanInfo { 1, 0 } }; }, "fan", 600.0 },
        { "tight share of the minute", [](Snapshot& s, int i) { s.memory.pressure = i == 2 ? MemoryPressure::warning : MemoryPressure::normal; },
            "tight", 1.0 / 3 },
        { "graphics only when reported", [](Snapshot& s, int i) { if (i == 0) s.gpu.utilization = 0.6; }, "gpu", 0.6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, because all of them use minute T0 and a minute already in
        // the file is not written again.
        test::TempDir caseDir;
        const auto casePath = caseDir / "History.sqlite";
        HistoryStore store(storeOptions(casePath, clock));
        for (int i = 0; i < 3; ++i) {
            Snapshot s = sampleAt(T0 + 10 * i);
            c.fill(s, i);
            store.record(s, 1, true);
        }
        store.flushPending();
        const auto value = systemValue(casePath, c.column, T0);
        if (c.expected) {
            EXPECT_NEAR(value.value_or(-1), *c.expected, 1e-9);
        }
        else
            EXPECT_FALSE(value);
    }
}

TEST_F(HistoryStoreTest, WritesTheTopFortyAppsOfEachBucket)
{
    auto store = open();
    Snapshot s = sampleAt(T0 + 10);
    // Numbering from 100 keeps every name at three digits, so text order is also numeric order.
    // Load rises from 0.01 for app100 to 0.45 for app144, which leaves app100 to app104 as the
    // five that drop out.
    for (int i = 0; i < 45; ++i)
        s.apps.push_back(app("app" + std::to_string(100 + i), 0.01 * (i + 1)));
    // The clock stands in the middle of the bucket, so the row written by the flush is partial:
    // `span` is 450, the part of the bucket that has passed, while `seconds` is 2, the time the
    // sample covered.
    clock.set(T0 + 450);
    store->record(s, 2, false);
    store->flushPending();
    EXPECT_EQ(rowCount(path, "apps"), 40);
    EXPECT_EQ(rawQuery(path, "SELECT MIN(app) FROM apps").front()[0], SqlValue(std::string("app105")));
    const auto first = rawQuery(path, "SELECT cpu, seconds, span, name FROM apps WHERE app = 'app144'");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (SqlRow { 0.45, 2.0, 450.0, std::string("Name of app144") }));

    // app144 is no longer among the top forty: its partial row goes.
    Snapshot later = sampleAt(T0 + 600);
    // Over the 102 seconds now summed, app144 averages 0.45 * 2 / 102, about 0.009, while the
    // other 44 come to about 0.98 or more. It falls out of the top forty, and its earlier row must
    // be deleted or the bucket would hold 41.
    for (int i = 0; i < 45; ++i)
        later.apps.push_back(app("app" + std::to_string(100 + i), i == 44 ? 0.0 : 1.0));
    store->record(later, 100, false);
    clock.set(T0 + 1000);
    store->record(sampleAt(T0 + 905), 1, true); // a system-only sample closes the bucket
    EXPECT_EQ(rowCount(path, "apps"), 40);
    EXPECT_TRUE(rawQuery(path, "SELECT 1 FROM apps WHERE app = 'app144'").empty());
    // The closed bucket spans its full 900 seconds, and the two samples add up to 2 + 100 = 102
    // seconds.
    EXPECT_EQ(rawQuery(path, "SELECT MAX(span), MAX(seconds) FROM apps").front(), (SqlRow { 900.0, 102.0 }));

    // A bucket of system-only samples writes and deletes nothing.
    clock.set(T0 + 1900);
    store->record(sampleAt(T0 + 1805), 1, true);
    EXPECT_EQ(rowCount(path, "apps"), 40);
}

TEST_F(HistoryStoreTest, SavingAnInsightTwiceKeepsTheSecondVersion)
{
    auto store = open();
    store->saveInsight(insight("00000000-0000-4000-8000-00000000000A", Insight::Kind::stuck, "First", "one"));
    store->saveInsight(insight("00000000-0000-4000-8000-00000000000A", Insight::Kind::stuck, "Second", "two"));
    const auto rows = rawQuery(path, "SELECT id, title, kind, bundle FROM insights");
    // The id is the key: the second save replaces the first instead of adding a row or being
    // refused.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (SqlRow { std::string("00000000-0000-4000-8000-00000000000A"), std::string("Second"),
                           std::string("stuck"), std::monostate {} }));
}

TEST_F(HistoryStoreTest, PrunesRowsOlderThanThirtyOneDaysAtMostHourly)
{
    // 31 days of 86,400 seconds.
    constexpr int64_t Month = 2'678'400;
    {
        auto seed = open();
        // Measured from T0, the first row is 60 seconds past the limit; the others pass it 3000
        // and 6000 seconds later. That puts the second between two prunes and the third beyond the
        // end of the test.
        for (int64_t ts : { T0 - Month - 60, T0 - Month + 3000, T0 - Month + 6000 })
            seed->execute("INSERT INTO system (ts, cpu) VALUES (?, 0.1)", { ts });
    }
    auto store = open();
    clock.set(T0);
    store->record(sampleAt(T0), 1, true);
    EXPECT_EQ(rowCount(path, "system"), 2);
    // At T0 + 3540 the second row is already too old, by 540 seconds, but less than an hour has
    // gone since the last prune, so it stays.
    clock.set(T0 + 59 * 60);
    store->record(sampleAt(T0 + 59 * 60), 1, true);
    EXPECT_EQ(rowCount(path, "system"), 3); // the first minute was written, nothing pruned
    // 3660 seconds after the first prune the next one is due.
    clock.set(T0 + 61 * 60);
    store->record(sampleAt(T0 + 61 * 60), 1, true);
    EXPECT_EQ(rowCount(path, "system"), 3); // T0 - Month + 3000 went, one more minute came
    EXPECT_TRUE(rawQuery(path, "SELECT 1 FROM system WHERE ts = ?", { T0 - Month + 3000 }).empty());
}

TEST_F(HistoryStoreTest, ClearEmptiesTheFileAndTheMinuteInProgress)
{
    auto store = open();
    store->record(sampleAt(T0 + 1, 0.8), 1, false);
    store->saveInsight(insight("00000000-0000-4000-8000-00000000000B", Insight::Kind::cpu, "t", "d"));
    store->flushPending();
    store->clear();
    EXPECT_EQ(rowCount(path, "system"), 0);
    EXPECT_EQ(rowCount(path, "insights"), 0);
    // Same minute as the sample cleared away. The minute must count as unwritten again and its
    // sums must be gone: with the 0.8 left in, the average would be 0.5.
    store->record(sampleAt(T0 + 2, 0.2), 1, true);
    EXPECT_EQ(store->averageSince(HistoryStore::Column::cpu, at(0)), 0.2);
}

TEST_F(HistoryStoreTest, SamplesFromTheFutureOrThePastAreNotRecorded)
{
    constexpr int64_t Month = 2'678'400;
    auto store = open();
    // A row that a prune measured from the far-off sample would delete, so the count of 1 below
    // checks both that nothing was added and that nothing was lost.
    store->execute("INSERT INTO system (ts, cpu) VALUES (?, 0.1)", { T0 - 600 });
    clock.set(T0 + 30);
    // A date a year ahead: not recorded and no prune measured from it.
    store->record(sampleAt(T0 + 12 * Month, 0.9), 1, true);
    store->flushPending();
    EXPECT_EQ(rowCount(path, "system"), 1);

    store->record(sampleAt(T0 + 10, 0.5), 1, true);
    // This is 40 seconds ahead of the clock and still accepted: a small lead is tolerated, a year
    // is not.
    store->record(sampleAt(T0 + 70, 0.7), 1, true);
    // The clock steps back into the written minute: its row stays whole.
    store->record(sampleAt(T0 + 20, 0.1), 1, true);
    store->record(sampleAt(T0 - 20, 0.1), 1, true);
    store->flushPending();
    // The late 0.1 is dropped, not averaged in: minute T0 stays 0.5, and minute T0 + 60 stays 0.7
    // although the late samples arrived while it was open.
    EXPECT_EQ(systemValue(path, "cpu", T0), 0.5);
    EXPECT_EQ(systemValue(path, "cpu", T0 - 60), std::nullopt);
    EXPECT_EQ(systemValue(path, "cpu", T0 + 60), 0.7);
}

// The clock is set back by days (it ran ahead and was corrected, or was set by
// hand): recording goes on at once into the minutes and buckets the file has
// nothing for, and what the file holds for the others stays as it was.
TEST_F(HistoryStoreTest, AClockSetBackByDaysKeepsRecordingAndKeepsWhatWasWritten)
{
    constexpr int64_t Back = 2 * 86'400;
    // Two days are 192 buckets of 900 seconds, so B lies on a bucket boundary as T0 does.
    constexpr int64_t B = T0 - Back; // a bucket start two days earlier
    auto store = open();
    // What the file already holds from two days earlier: a minute and a bucket.
    store->execute("INSERT INTO system (ts, cpu) VALUES (?, 0.3)", { B + 120 });
    store->execute("INSERT INTO apps (ts, app, name, cpu, mem, energy, disk_read, disk_write, net_in, net_out, gpu, "
                   "seconds, span) VALUES (?, 'a', 'A', 1.0, 0, 0, 100, 0, 0, 0, 0, 900, 900)",
        { B + 900 });

    clock.set(T0 + 130);
    for (int64_t t : { T0 + 10, T0 + 70, T0 + 130 }) {
        Snapshot s = sampleAt(t, 0.5);
        s.apps = { app("a", 0.5) };
        store->record(s, 60, false);
    }
    // Set back by two days.
    for (int64_t t : { B + 10, B + 70, B + 130, B + 190, B + 910, B + 1810 }) {
        // The clock moves with each sample, as after a real correction. The first four samples
        // fall into bucket B, the third of them into the minute the file already holds; the fifth
        // falls into the stored bucket B + 900 and the last into an empty one.
        clock.set(t);
        Snapshot s = sampleAt(t, 0.2);
        s.apps = { app("a", 2.0) };
        s.apps.back().diskRead = 1;
        store->record(s, 60, false);
    }
    store->flushPending();

    // The minutes of before the step are whole, the new ones recorded, the one the file had kept.
    EXPECT_EQ(systemValue(path, "cpu", T0 + 60), 0.5);
    // This minute was still open when the clock went back. It has to be written under its own time
    // and not be lost or mixed with the earlier ones.
    EXPECT_EQ(systemValue(path, "cpu", T0 + 120), 0.5);
    EXPECT_EQ(systemValue(path, "cpu", B), 0.2);
    EXPECT_EQ(systemValue(path, "cpu", B + 60), 0.2);
    // The stored 0.3 stays as it was; the 0.2 sampled in that minute is ignored.
    EXPECT_EQ(systemValue(path, "cpu", B + 120), 0.3);
    EXPECT_EQ(systemValue(path, "cpu", B + 180), 0.2);
    EXPECT_EQ(systemValue(path, "cpu", B + 900), 0.2);
    // Rates are averaged by time while disk traffic is a total. For bucket B + 900 the file had
    // 900 seconds at 1.0 and 100 bytes; 60 seconds at 2.0 and 1 byte per second make (900 + 120) /
    // 960 = 1.0625, and 100 + 60 = 160 bytes.
    const auto buckets = rawQuery(path, "SELECT ts, cpu, seconds, disk_read FROM apps WHERE app = 'a' ORDER BY ts");
    ASSERT_EQ(buckets.size(), 4u);
    // The sums cover 180 seconds, three samples' worth of the four in this bucket, so 1 byte per
    // second comes to 180.
    EXPECT_EQ(buckets[0], (SqlRow { B, 2.0, 180.0, 180.0 }));
    // The bucket the file had goes on from its sums instead of being replaced.
    EXPECT_EQ(buckets[1], (SqlRow { B + 900, 1.0625, 960.0, 160.0 }));
    EXPECT_EQ(sqlInteger(buckets[2][0]), B + 1800);
    EXPECT_EQ(buckets[3], (SqlRow { T0, 0.5, 180.0, 0.0 }));
}

// The rows another process would find on disk now: the file and its journal are
// copied and read there, as the store's own open connections would read the
// removed journal still.
int64_t minutesOnDisk(const std::filesystem::path& path, const std::filesystem::path& copyFolder)
{
    std::filesystem::create_directories(copyFolder);
    const auto copy = copyFolder / "History.sqlite";
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return -1;
    // A missing -wal file is no failure here, so the error is not looked at: the rows may all be
    // in the main file. The -shm file is left out because SQLite rebuilds it from the journal.
    std::filesystem::copy_file(std::filesystem::path(path.string() + "-wal"),
        std::filesystem::path(copy.string() + "-wal"), std::filesystem::copy_options::overwrite_existing, error);
    return rowCount(copy, "system");
}

// Its journal files or the file itself are deleted while the store runs (by
// hand, by a cleaning tool): what was recorded reaches the file on disk, not a
// deleted journal that is lost at exit.
TEST_F(HistoryStoreTest, JournalFilesOrTheFileRemovedWhileRecordingLoseNothingAfter)
{
    // Suffixes to delete, one list per case. The empty suffix stands for the database file itself
    // and has to come first in its list, since the check further down looks only at the front.
    const std::vector<std::vector<std::string>> removals { { "-wal", "-shm" }, { "-wal" }, { "-shm" }, { "", "-wal", "-shm" } };
    for (std::size_t c = 0; c < removals.size(); ++c) {
        const auto folder = dir / ("case" + std::to_string(c));
        const auto file = folder / "History.sqlite";
        ManualClock ownClock;
        HistoryStore store(storeOptions(file, ownClock));
        ownClock.set(T0 + 130);
        store.record(sampleAt(T0 + 5, 0.5), 1, true);
        store.record(sampleAt(T0 + 65, 0.5), 1, true); // minute T0 written
        const bool fileToo = removals[c].front().empty();
        for (const auto& suffix : removals[c])
            std::filesystem::remove(file.string() + suffix);
        // The first write after the removal is the critical one: the store has to notice that its
        // open files are no longer those at the path before it writes.
        store.record(sampleAt(T0 + 125, 0.5), 1, true); // minute T0 + 60 written
        store.record(sampleAt(T0 + 185, 0.5), 1, true); // minute T0 + 120 written
        // A removed file took its rows with it; the ones recorded after it are there.
        EXPECT_EQ(minutesOnDisk(file, folder / "copy"), fileToo ? 2 : 3) << "case " << c;
        // The store's own reading must agree with the disk. Three points over 180 seconds are one
        // per minute, so the number of points equals the number of rows.
        EXPECT_EQ(store.systemSeries(HistoryStore::Column::cpu, at(T0), at(T0 + 180), 3).size(), fileToo ? 2u : 3u)
            << "case " << c;
    }
}

TEST_F(HistoryStoreTest, ARestartNeverReplacesWhatTheLastRunWrote)
{
    clock.set(T0 + 400);
    {
        auto first = open();
        Snapshot s = sampleAt(T0 + 300, 0.6);
        s.apps = { app("a", 2.0, 1000) };
        first->record(s, 300, false);
        // Writes the bucket before it is over, which leaves a partial row for the next run to
        // continue.
        first->flushPending(); // termination
    }
    auto second = open();
    clock.set(T0 + 700);
    second->record(sampleAt(T0 + 310, 0.1), 1, true); // same minute as the written row
    Snapshot s = sampleAt(T0 + 600, 0.2);
    s.apps = { app("a", 1.0, 4000) };
    second->record(s, 300, false);
    second->flushPending();
    EXPECT_EQ(systemValue(path, "cpu", T0 + 300), 0.6);
    const auto rows = rawQuery(path, "SELECT cpu, mem, seconds FROM apps WHERE app = 'a'");
    ASSERT_EQ(rows.size(), 1u);
    // The second run takes up the sums of the stored row: cpu (2.0 * 300 + 1.0 * 300) / 600 = 1.5,
    // memory (1000 + 4000) / 2 = 2500, over 600 seconds. The system minute, in contrast, is kept
    // as first written.
    EXPECT_EQ(rows[0], (SqlRow { 1.5, 2500.0, 600.0 }));
}

// Another writer holds the file's write lock (a second instance, a sqlite3
// shell): the finished minute and bucket wait and reach the file afterwards,
// and no transaction is left open to swallow later writes.
TEST_F(HistoryStoreTest, AFailedWriteIsRolledBackAndRetried)
{
    // A short wait for the lock, because each blocked write below has to sit it out.
    auto store = open(50);
    SqliteConnection other;
    ASSERT_TRUE(other.open(path, SqliteConnection::Mode::ReadWrite, 0));
    // Takes the write lock at once instead of at the first change. In write-ahead mode others can
    // still read, but the store cannot write.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));

    clock.set(T0 + 950);
    Snapshot s = sampleAt(T0 + 10, 0.25);
    s.apps = { app("a", 0.5) };
    store->record(s, 5, false);
    store->record(sampleAt(T0 + 905, 0.75), 5, true); // closes the minute and the bucket: busy
    // Saved insights wait for the next write as the minute and the bucket do; the row is counted
    // once the lock is gone. A statement given to execute() is not queued: it reports failure and
    // is forgotten, which is why the insight survives the refused DELETE.
    store->saveInsight(insight("00000000-0000-4000-8000-00000000000C", Insight::Kind::cpu, "t", "d"));
    EXPECT_FALSE(store->execute("DELETE FROM insights"));
    ASSERT_TRUE(other.exec("COMMIT"));

    EXPECT_EQ(rowCount(path, "system"), 0);
    // One call writes two minutes: T0, which failed before, and then T0 + 900, which this sample
    // ends.
    store->record(sampleAt(T0 + 965, 0.5), 5, true); // next minute: retries first
    EXPECT_EQ(systemValue(path, "cpu", T0), 0.25);
    EXPECT_EQ(systemValue(path, "cpu", T0 + 900), 0.75);
    EXPECT_EQ(rowCount(path, "apps"), 1);
    EXPECT_EQ(rowCount(path, "insights"), 1);
    // The writer is in autocommit mode again: a deletion is seen by others at once.
    EXPECT_TRUE(store->execute("DELETE FROM insights"));
    EXPECT_EQ(rowCount(path, "insights"), 0);
    // Nor can a statement leave a transaction open.
    EXPECT_FALSE(store->execute("BEGIN"));
    store->record(sampleAt(T0 + 1025, 0.5), 5, true);
    EXPECT_EQ(systemValue(path, "cpu", T0 + 960), 0.5);
}

TEST_F(HistoryStoreTest, QueriesOnOtherThreadsRunBesideRecording)
{
    auto store = open();
    // Set once, before the reader starts, so that no thread changes the clock while the other
    // runs, and far enough ahead to cover all the samples.
    clock.set(T0 + 100'000);
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            store->systemSeries(HistoryStore::Column::cpu, at(T0), at(T0 + 100'000), 100);
            store->topApps(Metric::cpu, at(T0), at(T0 + 100'000), 10);
            store->averageSince(HistoryStore::Column::cpu, at(T0));
        }
    });
    for (int i = 0; i < 3000; ++i) {
        Snapshot s = sampleAt(T0 + 5 * i, 0.5);
        s.apps = { app("a", 1.0) };
        store->record(s, 5, false);
    }
    done = true;
    // The reader uses the store by reference, so it must have ended before the store is destroyed.
    // Nothing checks the values it reads; the point is that reads and writes overlap.
    reader.join();
    store->flushPending();
    // 3000 samples, 5 seconds apart, cover 15,000 seconds: 250 minutes, and 16.67 buckets, which
    // makes 17 with the last one partial.
    EXPECT_EQ(rowCount(path, "system"), 250);
    EXPECT_EQ(rowCount(path, "apps"), 17);
}


TEST_F(HistoryStoreTest, AFileThatIsNoHistoryOfOursIsKeptAsideAndANewOneStarted)
{
    struct Case {
        const char* name;
        // Must return void, because the ASSERT macros inside return from the function they stand
        // in. A failed one therefore ends only this step, not the whole test.
        std::function<void()> make;
        std::vector<std::string> keptSystemColumns; // unchanged by the store; empty for no database
    };
    const std::vector<Case> cases {
        { "damaged header",
            [this] {
                {
                    // The inner block closes the store, so its rows are in the main file before
                    // the header is overwritten and no open connection has the old header cached.
                    auto store = open();
                    clock.set(T0 + 70);
                    store->record(sampleAt(T0 + 5, 0.5), 1, true);
                    store->record(sampleAt(T0 + 65, 0.5), 1, true);
                }
                ASSERT_EQ(rowCount(path, "system"), 1);
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                // Overwrites the start of the file, including the 16 bytes by which SQLite
                // recognises a database; the rest is left alone.
                file.write("this header is no SQLite header...", 34);
            },
            {} },
        { "another program's tables",
            [this] {
                SqliteConnection other;
                ASSERT_TRUE(other.open(path, SqliteConnection::Mode::ReadWrite, 1000));
                ASSERT_TRUE(other.exec("CREATE TABLE system (name TEXT NOT NULL, value TEXT NOT NULL);"));
            },
            { "name", "value" } },
        { "a schema that demands a column we do not write",
            [this] {
                SqliteConnection other;
                ASSERT_TRUE(other.open(path, SqliteConnection::Mode::ReadWrite, 1000));
                // The store never names `host` in its inserts, so every row would be refused.
                // Adding the columns it lacks could not mend that, and the file has to be set
                // aside.
                ASSERT_TRUE(other.exec("CREATE TABLE system (ts INTEGER PRIMARY KEY, cpu REAL, host TEXT NOT NULL);"));
            },
            { "ts", "cpu", "host" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left a new database and a kept file here; both go, so that each case
        // starts from its own file alone.
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        clock.set(T0);
        c.make();
        auto store = open();
        const auto status = store->status();
        EXPECT_EQ(status.kind, HistoryStore::Status::Kind::replaced);
        EXPECT_NE(status.note.find("kept as"), std::string::npos) << status.note;
        ASSERT_TRUE(status.keptAs);
        ASSERT_TRUE(std::filesystem::exists(*status.keptAs)) << "kept, never deleted";
        if (!c.keptSystemColumns.empty()) {
            // The upgrade must not have added columns to a file that belongs to something else
            // before it was found unsuitable.
            EXPECT_EQ(columnsOf(*status.keptAs, "system"), c.keptSystemColumns);
        }
        // The new file records from the next write on.
        clock.set(T0 + 200);
        store->record(sampleAt(T0 + 125, 0.25), 1, true);
        store->record(sampleAt(T0 + 185, 0.25), 1, true);
        EXPECT_EQ(rowCount(path, "system"), 1);
    }
}

// A file damaged inside (its header and schema whole, so it opens) cannot be
// emptied row by row; clearing still leaves an empty history, with the damaged
// file kept aside, and the history is not half erased when a deletion fails.
TEST_F(HistoryStoreTest, ClearingADamagedFileStartsANewOne)
{
    {
        auto seed = open();
        // Inserts 1000 rows, app0 to app999, in one bucket, so that the table is larger than one
        // page.
        seed->execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                      "INSERT INTO apps (ts, app, name, cpu) SELECT ?, 'app' || i, 'App ' || i, 0.5 FROM n",
            { T0 });
        seed->execute("INSERT INTO system (ts, cpu) VALUES (?, 0.5)", { T0 });
        // Moves everything from the journal into the main file. Otherwise newer copies of the
        // pages in the -wal file could hide the damage written into the main file.
        seed->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const auto root = rawQuery(path, "SELECT rootpage FROM sqlite_schema WHERE name = 'apps'");
    const auto pageSize = rawQuery(path, "PRAGMA page_size");
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(pageSize.empty());
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page n starts at (n - 1) * page size. Overwriting the
        // beginning of the table's root page makes `apps` unreadable while the header and the
        // schema stay whole.
        file.seekp((*sqlInteger(root[0][0]) - 1) * *sqlInteger(pageSize[0][0]));
        const std::string garbage(512, '\xee');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    auto store = open();
    // The damage does not show at opening, so the store goes on as usual until clear() runs into
    // it.
    ASSERT_EQ(store->status().kind, HistoryStore::Status::Kind::recording);

    // An empty result means clearing succeeded, here by starting a new file.
    EXPECT_EQ(store->clear(), std::nullopt);
    EXPECT_EQ(rowCount(path, "system"), 0);
    EXPECT_EQ(rowCount(path, "apps"), 0);
    const auto status = store->status();
    EXPECT_EQ(status.kind, HistoryStore::Status::Kind::replaced);
    ASSERT_TRUE(status.keptAs);
    // The healthy `system` table still has its row, so deletions made before the failure in `apps`
    // were undone, not left half done.
    EXPECT_EQ(rowCount(*status.keptAs, "system"), 1) << "the damaged file is kept as it was";
    clock.set(T0 + 200);
    store->record(sampleAt(T0 + 125, 0.25), 1, true);
    store->record(sampleAt(T0 + 185, 0.25), 1, true);
    EXPECT_EQ(rowCount(path, "system"), 1);
}

TEST_F(HistoryStoreTest, AStoreThatCouldNotOpenTakesItsSchemaBeforeTheNextWrite)
{
    // The folder is a file at first, as a disk that refuses new files would leave it.
    dir.write("data", "in the way");
    // The constructor does not fail when the file cannot be opened. It leaves a store that keeps
    // samples in memory and tries again at the next write.
    auto store = open();
    EXPECT_EQ(store->status().kind, HistoryStore::Status::Kind::retrying);
    EXPECT_FALSE(store->status().note.empty());
    clock.set(T0 + 70);
    store->record(sampleAt(T0 + 5, 0.5), 1, true);
    store->record(sampleAt(T0 + 65, 0.5), 1, true); // the first minute ends while nothing can be written

    std::filesystem::remove(dir / "data");
    clock.set(T0 + 130);
    store->record(sampleAt(T0 + 125, 0.75), 1, true); // the second minute ends: both are written
    // Compared whole with a default Status and not by kind alone, so no trace of the earlier
    // trouble may remain.
    EXPECT_EQ(store->status(), HistoryStore::Status {});
    EXPECT_EQ(rowCount(path, "system"), 2);
    EXPECT_EQ(systemValue(path, "cpu", T0), 0.5);
}

TEST_F(HistoryStoreTest, AFullDiskAtStartIsRecoveredFromOnceThereIsRoom)
{
    // A small tmpfs filled to the brim.
    const int status = inOwnTmpfs("small", "size=256k", [](const std::filesystem::path& mountPoint) {
        // Filled before the store exists, so the database cannot be created with its schema; that
        // has to happen later, before the first successful write.
        fillUp(mountPoint / "filler");
        ManualClock ownClock;
        HistoryStore store(storeOptions(mountPoint / "History.sqlite", ownClock));
        // Checks in the child collect bits, because a test failure recorded there would be lost
        // with the process. The parent turns each bit into an expectation of its own.
        int failed = 0;
        if (store.status().kind != HistoryStore::Status::Kind::retrying)
            failed |= 1;
        ownClock.set(T0 + 70);
        store.record(sampleAt(T0 + 5, 0.5), 1, true);
        store.record(sampleAt(T0 + 65, 0.5), 1, true);
        std::filesystem::remove(mountPoint / "filler");
        ownClock.set(T0 + 130);
        store.record(sampleAt(T0 + 125, 0.5), 1, true);
        if (store.status().kind != HistoryStore::Status::Kind::recording)
            failed |= 2;
        // Minutes T0, which ended while the disk was full, and T0 + 60, ended by the last sample.
        if (rowCount(mountPoint / "History.sqlite", "system") != 2)
            failed |= 4;
        return failed;
    });
    // Checked before the bits are read, since a child that crashed gives -1. The skip code has to
    // be sorted out first as well.
    ASSERT_GE(status, 0);
    if (status == NoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status & 1, 0) << "a full disk at start reads as waiting";
    EXPECT_EQ(status & 2, 0) << "recording resumes once there is room";
    EXPECT_EQ(status & 4, 0) << "the minute that ended meanwhile is written too";
}

// The disk fills while recording: the history written so far still shows, the
// status names the full disk, and what ended meanwhile is written once there is room.
TEST_F(HistoryStoreTest, ADiskThatFillsWhileRecordingKeepsTheHistoryReadable)
{
    const int status = inOwnTmpfs("small", "size=512k", [](const std::filesystem::path& mountPoint) {
        ManualClock ownClock;
        HistoryStore store(storeOptions(mountPoint / "History.sqlite", ownClock));
        ownClock.set(T0 + 70);
        store.record(sampleAt(T0 + 5, 0.5), 1, true);
        store.record(sampleAt(T0 + 65, 0.5), 1, true); // minute T0 written
        fillUp(mountPoint / "filler");
        int failed = 0;
        // Two minutes end while nothing can be written, with an insight between them.
        for (int64_t t : { T0 + 125, T0 + 185, T0 + 245 }) {
            ownClock.set(double(t));
            store.record(sampleAt(double(t), 0.5), 1, true);
            if (t == T0 + 125)
                store.saveInsight(insight("00000000-0000-4000-8000-00000000000D", Insight::Kind::cpu, "t", "d"));
        }
        if (store.status().kind != HistoryStore::Status::Kind::retrying
            || store.status().note.find("full") == std::string::npos)
            failed |= 1;
        // Asked while the disk is still full: reading must not depend on the pending rows being
        // written first.
        if (store.systemSeries(HistoryStore::Column::cpu, at(T0), at(T0 + 60), 1).size() != 1)
            failed |= 2;
        std::filesystem::remove(mountPoint / "filler");
        ownClock.set(T0 + 305);
        store.record(sampleAt(T0 + 305, 0.5), 1, true);
        // Five minutes: T0 from before, T0 + 60, T0 + 120 and T0 + 180, which ended while the disk
        // was full, and T0 + 240, ended by the sample at T0 + 305. The insight must arrive exactly
        // once.
        if (rowCount(mountPoint / "History.sqlite", "system") != 5 || rowCount(mountPoint / "History.sqlite", "insights") != 1)
            failed |= 4;
        return failed;
    });
    ASSERT_GE(status, 0);
    if (status == NoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status & 1, 0) << "the status says the disk is full";
    EXPECT_EQ(status & 2, 0) << "the minutes written before still show";
    EXPECT_EQ(status & 4, 0) << "what ended meanwhile is written once there is room";
}

// While the disk stays full, each write opens the file again (which works) and
// fails: that is one failure going on, said once and never read as recording.
TEST_F(HistoryStoreTest, ADiskThatStaysFullIsSaidOnce)
{
    // Lies in the test's folder and not on the small tmpfs, so the messages still have room when
    // that is full and the parent can read them after the child's mount is gone.
    const auto said = dir / "stderr.txt";
    const int status = inOwnTmpfs("small", "size=512k", [&said](const std::filesystem::path& mountPoint) {
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 78 has the bit for 2 set, so a failed redirection shows as a failed expectation in the
        // parent and not as a pass.
        if (out < 0 || ::dup2(out, STDERR_FILENO) < 0)
            return 78;
        ManualClock ownClock;
        HistoryStore store(storeOptions(mountPoint / "History.sqlite", ownClock));
        ownClock.set(T0 + 70);
        store.record(sampleAt(T0 + 5, 0.5), 1, true);
        store.record(sampleAt(T0 + 65, 0.5), 1, true);
        fillUp(mountPoint / "filler");
        int failed = 0;
        // Five rounds, from T0 + 125 to T0 + 365. Each tries to write twice, once for the sample
        // and once for the read, so a message for every failure would give far more than one line.
        for (int64_t t = T0 + 125; t <= T0 + 365; t += 60) {
            ownClock.set(double(t));
            store.record(sampleAt(double(t), 0.5), 1, true);
            // A chart's read writes the pending minute first, and fails as well.
            store.systemSeries(HistoryStore::Column::cpu, at(T0), at(double(t)), 10);
            if (store.status().kind != HistoryStore::Status::Kind::retrying)
                failed |= 1;
        }
        std::filesystem::remove(mountPoint / "filler");
        ownClock.set(T0 + 425);
        store.record(sampleAt(T0 + 425, 0.5), 1, true);
        // Seven minutes, T0 to T0 + 360: one written before the disk filled, five held back, and
        // the one ended by the sample at T0 + 425.
        if (store.status() != HistoryStore::Status {} || rowCount(mountPoint / "History.sqlite", "system") != 7)
            failed |= 2;
        return failed;
    });
    ASSERT_GE(status, 0);
    if (status == NoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status & 1, 0) << "the status says the disk is full after every try";
    EXPECT_EQ(status & 2, 0) << "and recording once there is room again";
    std::ifstream text(said);
    int lines = 0;
    for (std::string line; std::getline(text, line);)
        lines += line.find("could not be written") != std::string::npos;
    // Exactly one: none would leave the user without a word, and more would mean that a reopening
    // which succeeds is taken for the end of the failure.
    EXPECT_EQ(lines, 1);
}

TEST_F(HistoryStoreTest, AFileReadOnlyAtStartRecordsOnceItCanBeWritten)
{
    // A tmpfs remounted read-only.
    const int status = inOwnTmpfs("ro", "size=4m", [](const std::filesystem::path& mountPoint) {
        const auto file = mountPoint / "History.sqlite";
        ManualClock ownClock;
        {
            // Creates the file with its schema, then closes it. The store under test thus meets a
            // complete database it cannot write to, and no file is open for writing, which would
            // make the kernel refuse the read-only remount.
            HistoryStore first(storeOptions(file, ownClock));
            first.flushPending();
        }
        // Where remounting is not permitted the test cannot be carried out, so this counts as a
        // skip and not as a failure.
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return NoNamespace;
        HistoryStore store(storeOptions(file, ownClock));
        int failed = 0;
        if (store.status().kind != HistoryStore::Status::Kind::retrying || store.status().note.empty())
            failed |= 1;
        ownClock.set(T0 + 70);
        store.record(sampleAt(T0 + 5, 0.5), 1, true);
        store.record(sampleAt(T0 + 65, 0.5), 1, true);
        // Without this step nothing after it means anything. The code 78 has the bits for 2, 4 and
        // 8 set, so the parent reports it as failed.
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, nullptr) != 0)
            return 78;
        ownClock.set(T0 + 130);
        store.record(sampleAt(T0 + 125, 0.5), 1, true);
        if (store.status().kind != HistoryStore::Status::Kind::recording)
            failed |= 2;
        if (rowCount(file, "system") != 2)
            failed |= 4;
        // Read-only again under the open connection: said, and recovered from as well.
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
            // Reached only if the remount succeeded. The kernel may refuse it while the store has
            // files open for writing; then this part is passed over and the bits for 8 and 16 stay
            // clear.
            ownClock.set(T0 + 190);
            store.record(sampleAt(T0 + 185, 0.5), 1, true);
            if (store.status().kind != HistoryStore::Status::Kind::retrying)
                failed |= 8;
            ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, nullptr);
            ownClock.set(T0 + 250);
            store.record(sampleAt(T0 + 245, 0.5), 1, true);
            // Two minutes from before, T0 + 120, whose write failed while the mount was read-only,
            // and T0 + 180, ended by the sample at T0 + 245.
            if (store.status().kind != HistoryStore::Status::Kind::recording || rowCount(file, "system") != 4)
                failed |= 16;
        }
        return failed;
    });
    ASSERT_GE(status, 0);
    if (status == NoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status & 1, 0) << "a read-only file at start reads as waiting, and says so";
    EXPECT_EQ(status & 2, 0) << "recording resumes once the file can be written";
    EXPECT_EQ(status & 4, 0) << "the minute that ended meanwhile is written too";
    EXPECT_EQ(status & 8, 0) << "a write that fails sets the status";
    EXPECT_EQ(status & 16, 0) << "and recording resumes after it";
}

} // namespace
} // namespace tarnel
