/*
 * Checks the one-time move of settings and history from an older location. Settings are merged key
 * by key into the current JSON file, and a marker stored there keeps the merge from running again.
 * History is copied as a whole SQLite file from the first candidate that works, and only when no
 * database is in place. Each test works in its own temporary folder and judges the result by
 * reading the files back, and the older files must stay as they were.
 */
#include "model/LegacyMigration.h"
#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "model/Preferences.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tarnel;
using json = nlohmann::json;

namespace {

// A read error gives a null value and bad JSON a discarded one, since exceptions are turned off.
// Neither equals an expected object, so both show up as a failed comparison.
json readJson(const std::filesystem::path& file)
{
    std::error_code error;
    const auto text = readFile(file, error);
    return error ? json() : json::parse(text, nullptr, false);
}

// A small history database with `rows` rows in one table.
void makeDatabase(const std::filesystem::path& file, int rows)
{
    sqlite3* db = nullptr;
    // ASSERT works only in a function returning void, and it leaves just this helper: the calling
    // test goes on, and a later row count would then fail.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE system (ts INTEGER, cpu REAL);";
    for (int i = 0; i < rows; ++i)
        sql += "INSERT INTO system VALUES (" + std::to_string(i) + ", 0.5);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

int rowCount(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    // Read-only mode does not create a missing file, so counting can't make the database whose
    // absence would be the fault. SQLite usually hands out a handle even when opening fails, so it
    // is closed on that path too.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    // SQLite reads the file only when it is first used, so a garbage file may open and fail here.
    // The count then stays -1, which differs from an empty table's 0.
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM system", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    // The statement has to go before the connection, because sqlite3_close refuses while a
    // statement is still open. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

std::vector<std::string> fileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With an error code given, a missing folder yields an empty loop instead of an exception, so
    // the result is an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(LegacyMigration, SettingsMergeIntoTheCurrentDomainOnce)
{
    struct Case {
        const char* name;
        std::optional<json> current;
        std::optional<std::string> legacy; // file text
        json expected;
    };
    // Current values win: "b" stays 5 although the older file says 2, and only "a" is added. The
    // marker is set even when the older file is missing or can't be used, so the attempt is made
    // once. Only a Boolean true counts as the marker: the text "YES" does not stop the merge and
    // is replaced by true.
    const Case cases[] = {
        { "merge keeps current values", json { { "b", 5 } }, R"({"a": 1, "b": 2})",
            json { { "a", 1 }, { "b", 5 }, { "completedTarnelMigration", true } } },
        { "into an empty domain", std::nullopt, R"({"a": [1, 2], "showInDock": true})",
            json { { "a", { 1, 2 } }, { "showInDock", true }, { "completedTarnelMigration", true } } },
        { "no legacy domain", json { { "b", 5 } }, std::nullopt,
            json { { "b", 5 }, { "completedTarnelMigration", true } } },
        { "corrupt legacy domain", std::nullopt, "{oops", json { { "completedTarnelMigration", true } } },
        { "legacy domain that is a list", std::nullopt, "[1]", json { { "completedTarnelMigration", true } } },
        { "legacy domain nested 100,000 deep", std::nullopt,
            "{\"a\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
            json { { "completedTarnelMigration", true } } },
        { "already migrated", json { { "completedTarnelMigration", true } }, R"({"a": 1})",
            json { { "completedTarnelMigration", true } } },
        { "marker as text is not a Boolean", json { { "completedTarnelMigration", "YES" } }, R"({"a": 1})",
            json { { "a", 1 }, { "completedTarnelMigration", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto current = dir / "tarnel.json";
        const auto legacy = dir / "pendro.json";
        if (c.current) {
            // writeFileAtomically returns an error that tests true on failure, so ASSERT_FALSE
            // means the file was written.
            ASSERT_FALSE(writeFileAtomically(current, c.current->dump()));
        }
        if (c.legacy) {
            ASSERT_FALSE(writeFileAtomically(legacy, *c.legacy));
        }
        UserDefaults defaults(current);
        migrateLegacySettings(defaults, { TarnelApplicationID, legacy });
        // The result is read from disk and not from defaults, which shows that the merge was saved
        // and not just held in memory.
        EXPECT_EQ(readJson(current), c.expected);
        if (c.legacy) {
            std::error_code error;
            EXPECT_EQ(readFile(legacy, error), *c.legacy); // only ever read
        }
    }
}

TEST(LegacyMigration, AMigratedDomainIsNotWrittenAgain)
{
    test::TempDir dir;
    const auto current = dir / "tarnel.json";
    const std::string text = R"({"completedTarnelMigration":true,"x":1})";
    ASSERT_FALSE(writeFileAtomically(current, text));
    dir.write("pendro.json", R"({"a": 1})");
    UserDefaults defaults(current);
    // This calls the copying step directly, which takes no application ID.
    copyLegacyDefaults(defaults, dir / "pendro.json");
    std::error_code error;
    EXPECT_EQ(readFile(current, error), text); // byte for byte: not rewritten
}

TEST(LegacyMigration, AnotherApplicationIdNeitherReadsNorWrites)
{
    test::TempDir dir;
    dir.write("pendro.json", R"({"a": 1})");
    UserDefaults defaults(dir / "tarnel.json");
    migrateLegacySettings(defaults, { "com.example.Other", dir / "pendro.json" });
    // Not even the marker is written for a different ID, so no settings file appears.
    EXPECT_FALSE(std::filesystem::exists(dir / "tarnel.json"));
    EXPECT_TRUE(defaults.keys().empty());
}

TEST(LegacyMigration, PreferencesReadWhatTheMigrationCopied)
{
    test::TempDir dir;
    dir.write("pendro.json", R"({"showInDock": true, "idleMinutes": 12, "menuBarAuto": ["cpu"]})");
    Preferences::Environment environment;
    environment.legacySettings = LegacySettingsSource { TarnelApplicationID, dir / "pendro.json" };
    // The constructor has to run the migration before the getters below are used, since the test
    // makes no separate call for it.
    Preferences prefs(dir / "tarnel.json", environment);
    EXPECT_TRUE(prefs.showInDock());
    EXPECT_EQ(prefs.idleMinutes(), 12);
    // The older list holds only cpu. The servers figure is added to the copied list, so that step
    // comes after the copy, and it has its own marker, checked below.
    EXPECT_EQ(prefs.menuBarAuto(), (std::vector<MenuBarMetric> { MenuBarMetric::cpu, MenuBarMetric::servers }));
    const json stored = readJson(dir / "tarnel.json");
    EXPECT_EQ(stored["completedTarnelMigration"], true);
    EXPECT_EQ(stored["addedServersFigure"], true);
}

TEST(LegacyMigration, HistoryCopiesTheFirstCandidateThatCopies)
{
    test::TempDir dir;
    const auto destination = dir / "data" / "tarnel" / "History.sqlite";
    const auto missing = dir / "missing" / "History.sqlite";
    const auto garbage = dir.write("garbage/History.sqlite", std::string(8192, 'x'));
    const auto older = dir / "older" / "History.sqlite";
    // SQLite creates a missing file but not a missing folder.
    std::filesystem::create_directories(older.parent_path());
    makeDatabase(older, 25);

    // The order of the list is the order of the attempts: the missing file and the garbage are
    // passed over, and the third candidate supplies the 25 rows.
    EXPECT_TRUE(migrateLegacyHistory(destination, { missing, garbage, older }));
    EXPECT_EQ(rowCount(destination), 25);
    EXPECT_EQ(rowCount(older), 25); // the older file stays where it is
    // The folder must hold nothing else, such as a partial copy left by the failed garbage
    // attempt.
    EXPECT_EQ(fileNames(destination.parent_path()), std::vector<std::string> { "History.sqlite" });

    // With a database in place, nothing is looked at or replaced.
    makeDatabase(dir / "newer.sqlite", 3);
    // False means that nothing was copied. The row count stays 25 and does not become the 3 of the
    // newer file.
    EXPECT_FALSE(migrateLegacyHistory(destination, { dir / "newer.sqlite" }));
    EXPECT_EQ(rowCount(destination), 25);
}

TEST(LegacyMigration, HistoryWithoutAUsableCandidateLeavesNothingBehind)
{
    test::TempDir dir;
    const auto destination = dir / "data" / "History.sqlite";
    const auto garbage = dir.write("garbage.sqlite", "not a database at all, and long enough to look like one");
    const auto empty = dir.write("empty.sqlite", "");
    EXPECT_FALSE(migrateLegacyHistory(destination, { garbage, dir / "missing.sqlite" }));
    EXPECT_FALSE(std::filesystem::exists(destination));
    // This passes whether the folder was created and left empty or was never created, as fileNames
    // gives an empty list for both.
    EXPECT_EQ(fileNames(destination.parent_path()), std::vector<std::string> {});
    EXPECT_FALSE(migrateLegacyHistory(destination, {}));
    // An empty file is a valid, empty database to SQLite: it copies.
    EXPECT_TRUE(migrateLegacyHistory(destination, { empty }));
    EXPECT_TRUE(std::filesystem::exists(destination));
}
