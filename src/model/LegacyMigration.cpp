/*
 * Brings the settings and the history of earlier installations into this one, as two independent
 * steps. Settings are merged key by key into the given UserDefaults, where a stored marker keeps
 * the merge from running again. History has no marker: an existing destination file ends the work,
 * so that file must appear only once it is complete. The copy is therefore built under a temporary
 * name beside it and moved into place last.
 */
#include "model/LegacyMigration.h"
#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "base/PrivateFiles.h"
#include "base/Uuid.h"
#include "base/XdgDirs.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

// With a pause after each busy try, a locked database costs one candidate at most 20 × 50 ms = 1
// second of sleep.
constexpr int BackupAttempts = 20;
constexpr auto BusyPause = std::chrono::milliseconds(50);

// A file that cannot be read or parsed gives an empty object, the same as a domain without keys.
nlohmann::json::object_t readLegacyDomain(const std::filesystem::path& file)
{
    std::error_code error;
    const std::string text = readFile(file, error, DefaultsFileLimit);
    if (error)
        return {};
    return parseDefaultsDomain(text).value_or(nlohmann::json::object_t {});
}

// Looks at the entry itself without following links, so a dangling symbolic link counts as
// existing.
bool fileExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Removes a database file with the journal files SQLite may leave beside it.
void removeDatabaseQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        auto file = path;
        file += suffix;
        std::filesystem::remove(file, ignored);
    }
}

// Closes a handle on every path out, also one that failed to open.
struct Database {
    sqlite3* handle = nullptr;
    ~Database()
    {
        if (handle)
            sqlite3_close(handle);
    }
    void close()
    {
        if (handle)
            sqlite3_close(handle);
        // Cleared so the destructor does not close the same handle again.
        handle = nullptr;
    }
};

// Copies one candidate into a temporary file; true when the backup finished.
bool backupInto(sqlite3* source, const std::filesystem::path& temporary)
{
    Database copy;
    // SQLite makes new files by the umask; the copy of the history is the user's alone.
    createPrivateFileIfMissing(temporary);
    if (sqlite3_open_v2(temporary.c_str(), &copy.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle, "main", source, "main");
    if (!backup)
        return false;
    bool done = false;
    for (int attempt = 0; attempt < BackupAttempts; ++attempt) {
        // -1 asks for all remaining pages in one step. Busy or locked is worth another try; any
        // other failure ends the loop.
        const int step = sqlite3_backup_step(backup, -1);
        if (step == SQLITE_DONE) {
            done = true;
            break;
        }
        if (step != SQLITE_BUSY && step != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(BusyPause);
    }
    const int finish = sqlite3_backup_finish(backup);
    copy.close();
    // Both are needed: after nothing but busy steps, finish can still return SQLITE_OK although
    // the copy is incomplete.
    return done && finish == SQLITE_OK;
}

} // namespace

LegacySettingsSource LegacySettingsSource::standard()
{
    return { TarnelApplicationID, xdg::configHome() / "pendro" / "defaults.json" };
}

std::vector<std::filesystem::path> legacyHistoryCandidates()
{
    return { xdg::dataHome() / "pendro" / "History.sqlite", xdg::dataHome() / "Tarnel" / "History.sqlite" };
}

void migrateLegacySettings(UserDefaults& defaults, const LegacySettingsSource& source)
{
    if (source.runningApplicationID != TarnelApplicationID)
        return;
    copyLegacyDefaults(defaults, source.legacyDomainFile);
}

void copyLegacyDefaults(UserDefaults& defaults, const std::filesystem::path& legacyDomainFile)
{
    const auto marker = defaults.object(CompletedMigrationKey);
    // The type is checked first because get<bool>() throws on a value that is not a boolean.
    if (marker && marker->is_boolean() && marker->get<bool>())
        return;
    nlohmann::json::object_t additions;
    for (auto& [key, value] : readLegacyDomain(legacyDomainFile)) {
        if (!defaults.contains(key))
            additions[key] = std::move(value);
    }
    // Written also when nothing was added, so the migration runs only once.
    additions[CompletedMigrationKey] = true;
    // The marker was set after the loop, so it replaces any value copied from the legacy file
    // under that same key.
    defaults.setValues(additions);
}

bool migrateLegacyHistory(const std::filesystem::path& destination,
    const std::vector<std::filesystem::path>& candidates)
{
    if (fileExists(destination))
        return false;
    // A candidate that cannot be opened or copied gives way to the next one, but a complete copy
    // that cannot be moved into place ends the search.
    for (const auto& candidate : candidates) {
        if (!fileExists(candidate))
            continue;
        Database source;
        if (sqlite3_open_v2(candidate.c_str(), &source.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            continue;
        if (createPrivateFolders(destination.parent_path()))
            continue;
        const auto temporary = destination.parent_path() / (".migration-" + Uuid::random().text() + ".sqlite");
        const bool copied = backupInto(source.handle, temporary);
        if (!copied) {
            // backupInto creates the file before it copies, so a failed try can leave a partial
            // one behind.
            removeDatabaseQuietly(temporary);
            continue;
        }
        if (moveWithoutReplacing(temporary, destination))
            return true;
        removeDatabaseQuietly(temporary);
        return false;
    }
    return false;
}

} // namespace tarnel
