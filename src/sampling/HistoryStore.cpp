#include "sampling/HistoryStore.h"

#include "base/Clock.h"
#include "base/PrivateFiles.h"
#include "base/XdgDirs.h"
#include "model/Insight.h"
#include "model/LegacyMigration.h"
#include "model/Snapshot.h"
#include "sampling/InsightWording.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace tarnel {

namespace {

constexpr int64_t MinuteSeconds = 60;
constexpr int64_t BucketSeconds = 900;
constexpr int64_t RetentionSeconds = 2'678'400; // 31 days
constexpr double PruneInterval = 3600;
constexpr std::size_t MaxAppsPerBucket = 40;
// The sampler stamps a sample with the clock it just read; a date further
// ahead than this is a wrong date, and recording it would let the prune
// (31 days before the sample) wipe the history.
constexpr double FutureTolerance = 600;
// A clock stepped back by up to this much waits until it reaches the minute in
// progress again; one set back further starts recording again at once.
constexpr double SetBackTolerance = 600;
// Failed finished writes kept for the next try: two hours of minutes.
constexpr std::size_t MaxUnwritten = 120;
constexpr std::size_t MaxIdleReaders = 4;

constexpr std::string_view SchemaScript =
    "CREATE TABLE IF NOT EXISTS system (ts INTEGER PRIMARY KEY, cpu REAL, mem_used REAL, disk_read REAL, disk_write REAL,\n"
    "    net_in REAL, net_out REAL, gpu REAL, battery REAL, power REAL, cpu_temp REAL);\n"
    "CREATE TABLE IF NOT EXISTS apps (ts INTEGER, app TEXT, name TEXT, bundle TEXT, cpu REAL, mem REAL, energy REAL,\n"
    "    disk_read REAL, disk_write REAL, net_in REAL, net_out REAL, gpu REAL, PRIMARY KEY (ts, app));\n"
    "CREATE INDEX IF NOT EXISTS apps_ts ON apps(ts);\n"
    "CREATE TABLE IF NOT EXISTS insights (id TEXT PRIMARY KEY, ts INTEGER, kind TEXT, app TEXT, name TEXT, bundle TEXT,\n"
    "    title TEXT, detail TEXT);";

constexpr std::array<std::string_view, 8> Upgrades {
    "ALTER TABLE system ADD COLUMN pressure REAL;",
    "ALTER TABLE system ADD COLUMN swap REAL;",
    "ALTER TABLE system ADD COLUMN tight REAL;",
    "ALTER TABLE system ADD COLUMN gpu_temp REAL;",
    "ALTER TABLE system ADD COLUMN fan REAL;",
    "ALTER TABLE apps ADD COLUMN seconds REAL NOT NULL DEFAULT 900;",
    "ALTER TABLE apps ADD COLUMN span REAL NOT NULL DEFAULT 900;",
    // Holds every column the app rankings read, so a month's ranking walks
    // this index alone instead of looking each of its rows up in the table.
    // Built after the two columns above exist; an older file gains it here.
    "CREATE INDEX IF NOT EXISTS apps_by_time ON apps(ts, app, name, bundle, span, seconds, cpu, mem, energy, "
    "disk_read, disk_write, net_in, net_out, gpu);",
};

constexpr std::array<std::pair<HistoryStore::Column, std::string_view>, HistoryStore::ColumnCount> ColumnNames { {
    { HistoryStore::Column::cpu, "cpu" },
    { HistoryStore::Column::memUsed, "mem_used" },
    { HistoryStore::Column::diskRead, "disk_read" },
    { HistoryStore::Column::diskWrite, "disk_write" },
    { HistoryStore::Column::netIn, "net_in" },
    { HistoryStore::Column::netOut, "net_out" },
    { HistoryStore::Column::gpu, "gpu" },
    { HistoryStore::Column::battery, "battery" },
    { HistoryStore::Column::power, "power" },
    { HistoryStore::Column::cpuTemp, "cpu_temp" },
    { HistoryStore::Column::pressure, "pressure" },
    { HistoryStore::Column::swap, "swap" },
    { HistoryStore::Column::tight, "tight" },
    { HistoryStore::Column::gpuTemp, "gpu_temp" },
    { HistoryStore::Column::fan, "fan" },
} };

const std::string& minuteInsertSql()
{
    static const std::string sql = [] {
        std::string text = "INSERT OR REPLACE INTO system (ts";
        for (const auto& [column, name] : ColumnNames) {
            text += ", ";
            text += name;
        }
        text += ") VALUES (?";
        for (std::size_t i = 0; i < ColumnNames.size(); ++i)
            text += ", ?";
        text += ")";
        return text;
    }();
    return sql;
}

constexpr const char* AppInsertSql =
    "INSERT OR REPLACE INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, net_in, net_out, gpu, "
    "seconds, span) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

constexpr const char* InsightInsertSql =
    "INSERT OR REPLACE INTO insights (id, ts, kind, app, name, bundle, title, detail) VALUES (?,?,?,?,?,?,?,?)";

double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

// Whole seconds toward zero; a clock that gives no finite time reads as 0.
int64_t wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return int64_t(std::trunc(std::clamp(seconds, -9e15, 9e15)));
}

// The columns the store writes, with the type a missing one is added with. A table
// without its key columns is not ours; an older file of ours may lack others.
struct TableShape {
    const char* name;
    std::vector<std::string_view> keys;
    std::vector<std::pair<std::string_view, std::string_view>> columns;
};

const std::array<TableShape, 3>& tableShapes()
{
    static const std::array<TableShape, 3> shapes { {
        { "system", { "ts" },
            { { "cpu", "REAL" }, { "mem_used", "REAL" }, { "disk_read", "REAL" }, { "disk_write", "REAL" },
                { "net_in", "REAL" }, { "net_out", "REAL" }, { "gpu", "REAL" }, { "battery", "REAL" },
                { "power", "REAL" }, { "cpu_temp", "REAL" }, { "pressure", "REAL" }, { "swap", "REAL" },
                { "tight", "REAL" }, { "gpu_temp", "REAL" }, { "fan", "REAL" } } },
        { "apps", { "ts", "app" },
            { { "name", "TEXT" }, { "bundle", "TEXT" }, { "cpu", "REAL" }, { "mem", "REAL" }, { "energy", "REAL" },
                { "disk_read", "REAL" }, { "disk_write", "REAL" }, { "net_in", "REAL" }, { "net_out", "REAL" },
                { "gpu", "REAL" }, { "seconds", "REAL NOT NULL DEFAULT 900" }, { "span", "REAL NOT NULL DEFAULT 900" } } },
        { "insights", { "id" },
            { { "ts", "INTEGER" }, { "kind", "TEXT" }, { "app", "TEXT" }, { "name", "TEXT" }, { "bundle", "TEXT" },
                { "title", "TEXT" }, { "detail", "TEXT" } } },
    } };
    return shapes;
}

// Failures that can pass (a full disk, a lock held by another process, no access
// yet): the file is left alone and tried again later.
bool passingFailure(int code)
{
    switch (code) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

SqlValue optionalText(const std::optional<std::string>& text)
{
    if (text)
        return *text;
    return std::monostate {};
}

} // namespace

// Idle read-only connections, handed to one query at a time.
// A range query scans a month of rows or more, more pages than SQLite's default
// cache holds, so each scan read the whole table again through read() and copied
// every page. Mapped, the pages are read in place from the kernel's cache.
constexpr std::string_view ReadPragmas = "PRAGMA mmap_size=268435456;";

class HistoryStore::ReadPool {
public:
    ReadPool(std::filesystem::path path, int busyTimeoutMs)
        : m_path(std::move(path))
        , m_busyTimeoutMs(busyTimeoutMs)
    {
    }

    // Runs `use` with an idle connection (opened when none is idle).
    template <typename Use>
    void with(Use&& use)
    {
        uint64_t generation = 0;
        SqliteConnection connection = take(generation);
        if (!connection.isOpen())
            return;
        use(connection);
        give(std::move(connection), generation);
    }

    // Closes the idle connections (their file was moved away or removed); one in
    // use now is closed when its query ends.
    void drop()
    {
        std::lock_guard guard(m_mutex);
        m_idle.clear();
        ++m_generation;
    }

private:
    SqliteConnection take(uint64_t& generation)
    {
        {
            std::lock_guard guard(m_mutex);
            generation = m_generation;
            if (!m_idle.empty()) {
                SqliteConnection connection = std::move(m_idle.back());
                m_idle.pop_back();
                return connection;
            }
        }
        SqliteConnection connection;
        if (connection.open(m_path, SqliteConnection::Mode::ReadOnly, m_busyTimeoutMs))
            connection.exec(std::string(ReadPragmas));
        return connection;
    }

    void give(SqliteConnection connection, uint64_t generation)
    {
        std::lock_guard guard(m_mutex);
        if (generation == m_generation && m_idle.size() < MaxIdleReaders)
            m_idle.push_back(std::move(connection));
    }

    std::filesystem::path m_path;
    int m_busyTimeoutMs;
    std::mutex m_mutex;
    std::vector<SqliteConnection> m_idle;
    uint64_t m_generation = 0;
};

const std::array<HistoryStore::Column, HistoryStore::ColumnCount>& HistoryStore::allColumns()
{
    static const auto columns = [] {
        std::array<Column, ColumnCount> out {};
        for (std::size_t i = 0; i < ColumnCount; ++i)
            out[i] = ColumnNames[i].first;
        return out;
    }();
    return columns;
}

std::string_view HistoryStore::columnName(Column column)
{
    for (const auto& [item, name] : ColumnNames) {
        if (item == column)
            return name;
    }
    return {};
}

std::optional<HistoryStore::Column> HistoryStore::columnFromName(std::string_view name)
{
    for (const auto& [item, text] : ColumnNames) {
        if (text == name)
            return item;
    }
    return std::nullopt;
}

HistoryStore::Options HistoryStore::defaultOptions()
{
    Options options;
    options.path = xdg::tarnelDataDir() / "History.sqlite";
    options.legacyCandidates = legacyHistoryCandidates();
    return options;
}

HistoryStore& HistoryStore::shared()
{
    // Never destroyed: the sampler's queue may still record while the process exits.
    static HistoryStore* store = new HistoryStore(defaultOptions());
    return *store;
}

HistoryStore::HistoryStore(Options options)
    : m_path(std::move(options.path))
    , m_clock(options.clock ? std::move(options.clock) : std::function<double()>(wallClockSeconds))
    , m_busyTimeoutMs(options.busyTimeoutMs)
{
    createPrivateFolders(m_path.parent_path());
    migrateLegacyHistory(m_path, options.legacyCandidates);
    // What the user ran, minute by minute, is nobody else's: a history made by an
    // older version under a loose umask is narrowed before anything is opened.
    narrowToPrivate(m_path.parent_path());
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        narrowToPrivate(m_path.string() + suffix);
    m_readers = std::make_unique<ReadPool>(m_path, m_busyTimeoutMs);
    std::lock_guard guard(m_lock);
    ensureSchema();
}

HistoryStore::~HistoryStore() = default;

HistoryStore::Status HistoryStore::status() const
{
    std::lock_guard guard(m_statusLock);
    return m_status;
}

void HistoryStore::setStatus(Status status)
{
    std::lock_guard guard(m_statusLock);
    if (status == m_status)
        return;
    // Said once per change, so a store that keeps failing does not fill the log.
    if (!status.note.empty())
        std::fprintf(stderr, "Tarnel: %s\n", status.note.c_str());
    m_status = std::move(status);
}

bool HistoryStore::ensureSchema()
{
    if (m_schemaReady && filesRemoved()) {
        std::fprintf(stderr, "Tarnel: the history file %s or its journal was removed while in use; it is opened again.\n",
            m_path.c_str());
        // While the file is still this one, what only the removed journal holds
        // is copied into it through the connection that still reaches it.
        struct stat info {};
        if (::stat(m_path.c_str(), &info) == 0 && info.st_dev == m_fileDevice && info.st_ino == m_fileInode)
            m_writer.exec("PRAGMA wal_checkpoint(TRUNCATE);");
        m_writer.close();
        m_readers->drop();
        m_readable = false;
        m_schemaReady = false;
    }
    if (!m_schemaReady)
        m_schemaReady = prepareSchema();
    return m_schemaReady;
}

bool HistoryStore::filesRemoved() const
{
    // SQLite goes on writing to files removed under its connection, where no one
    // else reads them and from where nothing reaches the file before the exit.
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (info.st_dev != m_fileDevice || info.st_ino != m_fileInode)
        return true;
    if (!m_writeAhead)
        return false;
    // Both stay beside the file while a connection is open in write-ahead mode.
    for (const char* suffix : { "-wal", "-shm" }) {
        const std::string journal = m_path.string() + suffix;
        if (::stat(journal.c_str(), &info) != 0 && errno == ENOENT)
            return true;
    }
    return false;
}

bool HistoryStore::prepareSchema()
{
    const auto waiting = [this](const std::string& why) {
        m_writer.close();
        setStatus({ Status::Kind::retrying,
            "history is not being recorded: " + m_path.string() + " could not be prepared (" + why
                + "). Tarnel tries again before each write.",
            std::nullopt });
        return false;
    };
    // A damaged or foreign file is moved aside once per attempt; the new file it
    // leaves room for must then take the schema.
    for (int attempt = 0; attempt < 2; ++attempt) {
        createPrivateFolders(m_path.parent_path());
        m_writer.close();
        if (!m_writer.open(m_path, SqliteConnection::Mode::ReadWrite, m_busyTimeoutMs))
            return waiting("it could not be opened");
        // SQLite opens a file it may not write (a read-only mount, mode 444) for
        // reading alone and says nothing: such a connection never records, so
        // it is dropped and the file opened again once it can be written.
        if (sqlite3_db_readonly(m_writer.handle(), "main") == 1)
            return waiting("it is read-only");
        // Results are ignored here as on every open (an upgrade that finds its
        // column is the normal case); whether the tables fit is checked after.
        m_writer.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        const bool created = m_writer.exec(std::string(SchemaScript));
        const int code = created ? SQLITE_OK : m_writer.lastErrorCode();
        if (passingFailure(code))
            return waiting(m_writer.lastError());
        Fit fit = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Fit::foreign : tablesFit(false);
        if (fit == Fit::incomplete)
            fit = tablesFit(true); // an older file of ours gains its missing columns, in table order
        if (fit == Fit::fits) {
            for (const auto upgrade : Upgrades)
                m_writer.exec(std::string(upgrade));
        }
        if (fit == Fit::unknown)
            return waiting(m_writer.lastError());
        if (fit == Fit::fits) {
            rememberFile();
            m_readable = true;
            migrate();
            // Opening a full disk's file works; only the write that follows says
            // whether recording goes on.
            if (m_status.kind != Status::Kind::replaced && !m_writeFailed)
                setStatus({});
            return true;
        }
        if (!moveAside())
            return false;
    }
    return waiting("a new file did not take the schema");
}

HistoryStore::Fit HistoryStore::tablesFit(bool addMissing)
{
    for (const auto& shape : tableShapes()) {
        const auto rows = m_writer.query(std::string("PRAGMA table_info(") + shape.name + ")", {});
        // The schema script made every table, so no rows means the look itself failed.
        if (rows.empty())
            return Fit::unknown;
        std::vector<std::string> names;
        for (const auto& row : rows) {
            const auto* name = sqlText(sqlAt(row, 1));
            if (!name)
                continue;
            names.push_back(*name);
            const bool known = std::find(shape.keys.begin(), shape.keys.end(), *name) != shape.keys.end()
                || std::any_of(shape.columns.begin(), shape.columns.end(),
                    [&name](const auto& column) { return column.first == *name; });
            // A column of someone else's that demands a value refuses every insert of ours.
            const bool required = sqlInteger(sqlAt(row, 3)).value_or(0) != 0;
            const bool hasDefault = !std::holds_alternative<std::monostate>(sqlAt(row, 4));
            const bool key = sqlInteger(sqlAt(row, 5)).value_or(0) != 0;
            if (!known && required && !hasDefault && !key)
                return Fit::foreign;
        }
        const auto present = [&names](std::string_view column) {
            return std::find(names.begin(), names.end(), column) != names.end();
        };
        if (!std::all_of(shape.keys.begin(), shape.keys.end(), present))
            return Fit::foreign;
        for (const auto& [column, type] : shape.columns) {
            if (present(column))
                continue;
            if (!addMissing)
                return Fit::incomplete;
            const std::string sql = std::string("ALTER TABLE ") + shape.name + " ADD COLUMN " + std::string(column)
                + " " + std::string(type) + ";";
            if (!m_writer.exec(sql))
                return passingFailure(m_writer.lastErrorCode()) ? Fit::unknown : Fit::foreign;
        }
    }
    return Fit::fits;
}

void HistoryStore::rememberFile()
{
    struct stat info {};
    const bool found = ::stat(m_path.c_str(), &info) == 0;
    m_fileDevice = found ? info.st_dev : 0;
    m_fileInode = found ? info.st_ino : 0;
    const auto mode = m_writer.query("PRAGMA journal_mode", {});
    const auto* name = mode.empty() ? nullptr : sqlText(sqlAt(mode.front(), 0));
    m_writeAhead = name && *name == "wal";
}

bool HistoryStore::moveAside()
{
    m_readable = false;
    m_writer.close();
    if (m_readers)
        m_readers->drop();
    // Kept beside the new file under a name no earlier kept file has; never deleted.
    const std::string stamp = std::to_string(wholeSeconds(now()));
    std::filesystem::path kept;
    struct stat info {};
    for (int n = 0;; ++n) {
        kept = m_path;
        kept += ".damaged-" + stamp + (n == 0 ? "" : "-" + std::to_string(n));
        if (::lstat(kept.c_str(), &info) != 0)
            break;
    }
    if (::rename(m_path.c_str(), kept.c_str()) != 0) {
        setStatus({ Status::Kind::stopped,
            "history is not being recorded: " + m_path.string() + " is damaged or not Tarnel's and could not be moved aside ("
                + std::generic_category().message(errno) + ").",
            std::nullopt });
        return false;
    }
    // Its journal files go with it: left here, SQLite would apply them to the new file.
    for (const char* suffix : { "-wal", "-shm", "-journal" }) {
        auto from = m_path;
        from += suffix;
        auto to = kept;
        to += suffix;
        ::rename(from.c_str(), to.c_str());
    }
    setStatus({ Status::Kind::replaced,
        "the history file " + m_path.string() + " was damaged or not Tarnel's; it was kept as " + kept.string()
            + " and a new one was started.",
        kept });
    return true;
}

void HistoryStore::migrate()
{
    // Stored insights of older wordings. The phrases are matched exactly, as the
    // insight engine writes them (see InsightWording.h).
    using namespace insightwording;
    m_writer.exec("DELETE FROM insights WHERE app = 'system' AND kind IN ('cpu', 'memory', 'disk', 'network');");
    m_writer.execute("DELETE FROM insights WHERE kind = 'cpu' AND instr(detail, ?1) > 0;",
        { std::string(OldCPUDetail) });
    m_writer.execute("DELETE FROM insights WHERE kind = 'memory' AND length(title) >= length(?1) "
                     "AND substr(title, length(title) - length(?1) + 1) = ?1;",
        { std::string(OldMemoryTitleEnding) });
    m_writer.execute("DELETE FROM insights WHERE kind IN ('disk', 'network') AND instr(detail, ?1) = 0;",
        { std::string(NotInUse) });

    // Rows stamped ahead of the clock (a clock that was once wrong) must not
    // block recording, so only minutes up to the tolerance count as written.
    const auto rows = m_writer.query("SELECT MAX(ts) FROM system WHERE ts <= ?",
        { wholeSeconds(now() + FutureTolerance) });
    if (!rows.empty())
        m_lastWrittenMinute = sqlInteger(sqlAt(rows.front(), 0)).value_or(0);
}

std::vector<SqlRow> HistoryStore::query(const std::string& sql, const SqlRow& values) const
{
    std::vector<SqlRow> rows;
    if (m_readable)
        m_readers->with([&](SqliteConnection& connection) { rows = connection.query(sql, values); });
    return rows;
}

void HistoryStore::forEachRow(
    const std::string& sql, const SqlRow& values, const std::function<void(const SqlRowView&)>& row) const
{
    if (m_readable)
        m_readers->with([&](SqliteConnection& connection) { connection.forEachRow(sql, values, row); });
}

bool HistoryStore::execute(const std::string& sql, const SqlRow& values)
{
    std::lock_guard guard(m_lock);
    if (!ensureSchema())
        return false;
    const bool ok = m_writer.execute(sql, values);
    // A statement that opened a transaction would make every later write of
    // the store part of it, uncommitted.
    if (m_writer.inTransaction()) {
        m_writer.rollback();
        return false;
    }
    return ok;
}

int64_t HistoryStore::fileSize() const
{
    int64_t total = 0;
    for (const auto& file : { m_path, std::filesystem::path(m_path.string() + "-wal") }) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (!error)
            total += int64_t(size);
    }
    return total;
}

std::optional<std::string> HistoryStore::clear()
{
    std::lock_guard guard(m_lock);
    std::optional<std::string> failure;
    if (ensureSchema()) {
        m_writer.rollback();
        // All or nothing: a deletion that fails leaves no history half erased.
        const bool erased = m_writer.exec("BEGIN IMMEDIATE")
            && m_writer.exec("DELETE FROM system; DELETE FROM apps; DELETE FROM insights;") && m_writer.exec("COMMIT");
        const int code = erased ? SQLITE_OK : m_writer.lastErrorCode();
        const std::string why = m_writer.lastError();
        m_writer.rollback();
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            // A file damaged inside cannot be emptied row by row: it is kept aside
            // and a new, empty one started, as when it is found damaged on opening.
            m_schemaReady = false;
            if (!moveAside() || !ensureSchema())
                failure = "The history couldn't be erased (" + why + ").";
        } else if (!erased) {
            failure = "The history couldn't be erased (" + why + ").";
        } else if (!m_writer.exec("VACUUM;")) {
            // The rows are gone even when compacting fails; the file only stays larger.
            failure = "The history was erased, but its file couldn't be made smaller (" + m_writer.lastError() + ").";
        }
    } else {
        failure = "The history file couldn't be opened to erase it.";
    }
    m_minuteSums.fill(0);
    m_minuteCounts.fill(0);
    m_bucketApps.clear();
    m_bucketSeconds = 0;
    m_unwritten.clear();
    return failure;
}

HistoryStore::ColumnValues HistoryStore::columnValues(const Snapshot& snapshot)
{
    ColumnValues values {};
    auto set = [&values](Column column, std::optional<double> value) { values[std::size_t(column)] = value; };

    set(Column::cpu, std::min(snapshot.cpu.user + snapshot.cpu.system, 1.0));
    const uint64_t used = snapshot.memory.app + snapshot.memory.wired + snapshot.memory.compressed;
    set(Column::memUsed, double(used));
    set(Column::diskRead, snapshot.disk.readRate);
    set(Column::diskWrite, snapshot.disk.writeRate);
    set(Column::netIn, snapshot.network.inRate);
    set(Column::netOut, snapshot.network.outRate);
    set(Column::gpu, snapshot.gpu.utilization);
    if (snapshot.battery.present)
        set(Column::battery, snapshot.battery.percent);
    set(Column::power, snapshot.sensors.systemPower ? snapshot.sensors.systemPower : snapshot.battery.powerDraw);
    set(Column::cpuTemp, snapshot.sensors.cpuTemperature);
    set(Column::pressure, snapshot.memory.pressurePercent);
    set(Column::swap, double(snapshot.memory.swapUsed));
    set(Column::tight, snapshot.memory.pressure == MemoryPressure::normal ? 0.0 : 1.0);
    set(Column::gpuTemp, snapshot.sensors.gpuTemperature);
    if (!snapshot.sensors.fans.empty()) {
        double sum = 0;
        for (const auto& fan : snapshot.sensors.fans)
            sum += fan.rpm;
        set(Column::fan, sum / double(snapshot.sensors.fans.size()));
    }
    return values;
}

void HistoryStore::record(const Snapshot& snapshot, double seconds, bool systemOnly)
{
    const ColumnValues values = columnValues(snapshot);
    const double date = secondsSince1970(snapshot.date);

    std::lock_guard guard(m_lock);
    const double clockNow = now();
    // A date far ahead, or one that cannot be a sample's, is not recorded.
    if (!std::isfinite(date) || date > clockNow + FutureTolerance || date < double(BucketSeconds))
        return;
    const int64_t t = wholeSeconds(date);
    const int64_t minute = t / MinuteSeconds * MinuteSeconds;
    // A clock that stepped back: the sample would reopen a written minute and
    // replace its row with a partial average.
    if (m_minuteStart != 0 && minute < m_minuteStart) {
        if (double(m_minuteStart - minute) <= SetBackTolerance)
            return;
        // Set back by more (it ran ahead and was corrected, or was set by hand):
        // waiting for it to catch up would record nothing for as long. The
        // pending minute and bucket are closed and recording goes on below.
        flushMinute(true);
        flushAppBucket(true);
        m_minuteStart = 0;
        m_bucketStart = 0;
    }
    // Behind the newest written minute only a minute the file has no row for is recorded.
    if (minute != m_minuteStart && minute <= m_lastWrittenMinute && !minuteIsFree(minute))
        return;

    if (m_minuteStart == 0) {
        m_minuteStart = minute;
    } else if (minute != m_minuteStart) {
        flushMinute(true);
        m_minuteStart = minute;
    }
    for (std::size_t i = 0; i < ColumnCount; ++i)
        addToMinute(Column(i), values[i]);

    const int64_t bucket = t / BucketSeconds * BucketSeconds;
    if (bucket != m_bucketStart) {
        if (m_bucketStart != 0)
            flushAppBucket(true);
        m_bucketStart = bucket;
        // Rows of the new bucket can only be an earlier run's or, after the clock
        // was set back, those of the time it now passes again.
        continueWrittenBucket();
    }
    if (!systemOnly)
        addToBucket(snapshot.apps, seconds);

    pruneIfDue(t, clockNow);
}

void HistoryStore::addToMinute(Column column, std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return;
    m_minuteSums[std::size_t(column)] += *value;
    m_minuteCounts[std::size_t(column)] += 1;
}

void HistoryStore::addToBucket(const std::vector<AppUsage>& apps, double seconds)
{
    // A non-finite figure would poison the bucket's sums and its ranking.
    seconds = std::max(0.0, finiteOr0(seconds));
    m_bucketSeconds += seconds;
    for (const auto& app : apps) {
        auto [entry, inserted] = m_bucketApps.try_emplace(app.identity.id);
        AppAccumulator& sums = entry->second;
        if (inserted) {
            sums.name = app.identity.name;
            sums.bundle = app.identity.bundlePath;
        }
        sums.cpu += seconds * finiteOr0(app.cpu);
        sums.memory += seconds * double(app.memory);
        sums.energy += seconds * finiteOr0(app.power);
        sums.diskRead += seconds * finiteOr0(app.diskRead);
        sums.diskWrite += seconds * finiteOr0(app.diskWrite);
        sums.netIn += seconds * finiteOr0(app.netIn);
        sums.netOut += seconds * finiteOr0(app.netOut);
        sums.gpu += seconds * finiteOr0(app.gpu);
    }
}

bool HistoryStore::minuteIsFree(int64_t minute)
{
    // When the file cannot be asked, the minute counts as written.
    if (!ensureSchema())
        return false;
    const auto rows = m_writer.query("SELECT COUNT(*) FROM system WHERE ts = ?", { minute });
    return !rows.empty() && sqlInteger(sqlAt(rows.front(), 0)) == 0;
}

void HistoryStore::continueWrittenBucket()
{
    // The bucket was partly written by an earlier run (its termination flush).
    // Carry its sums on, or the next write of the bucket would replace them.
    if (!ensureSchema())
        return;
    const auto rows = m_writer.query(
        "SELECT app, name, bundle, cpu, mem, energy, disk_read, disk_write, net_in, net_out, gpu, seconds "
        "FROM apps WHERE ts = ?",
        { m_bucketStart });
    double seconds = 0;
    for (const auto& row : rows) {
        const auto* app = sqlText(sqlAt(row, 0));
        const auto* name = sqlText(sqlAt(row, 1));
        const auto rowSeconds = sqlDouble(sqlAt(row, 11)).value_or(0);
        if (!app || !name || !(rowSeconds > 0) || !std::isfinite(rowSeconds))
            continue;
        seconds = std::max(seconds, rowSeconds);
        AppAccumulator& sums = m_bucketApps[*app];
        sums.name = *name;
        if (const auto* bundle = sqlText(sqlAt(row, 2)))
            sums.bundle = *bundle;
        auto number = [&row](std::size_t index) { return finiteOr0(sqlDouble(sqlAt(row, index)).value_or(0)); };
        sums.cpu = number(3) * rowSeconds;
        sums.memory = number(4) * rowSeconds;
        sums.energy = number(5);
        sums.diskRead = number(6);
        sums.diskWrite = number(7);
        sums.netIn = number(8);
        sums.netOut = number(9);
        sums.gpu = number(10) * rowSeconds;
    }
    m_bucketSeconds = seconds;
}

void HistoryStore::flushMinute(bool reset)
{
    const bool pending = std::any_of(m_minuteCounts.begin(), m_minuteCounts.end(), [](double c) { return c > 0; });
    if (!pending)
        return;
    UnwrittenBatch batch;
    batch.sql = minuteInsertSql();
    SqlRow row;
    row.reserve(ColumnCount + 1);
    row.emplace_back(m_minuteStart);
    for (std::size_t i = 0; i < ColumnCount; ++i) {
        if (m_minuteCounts[i] > 0)
            row.emplace_back(m_minuteSums[i] / m_minuteCounts[i]);
        else
            row.emplace_back(std::monostate {});
    }
    batch.rows.push_back(std::move(row));

    if (ensureSchema()) {
        // Written in order: after a failed retry the new batch waits behind it.
        if (retryUnwritten() && writeBatch(batch))
            m_lastWrittenMinute = std::max(m_lastWrittenMinute, m_minuteStart);
        else if (reset)
            keepUnwritten(std::move(batch));
    } else if (reset) {
        keepUnwritten(std::move(batch)); // written once the file takes the schema
    }
    if (reset) {
        m_minuteSums.fill(0);
        m_minuteCounts.fill(0);
    }
}

void HistoryStore::flushAppBucket(bool reset)
{
    const double total = m_bucketSeconds;
    if (total > 0 && !m_bucketApps.empty()) {
        std::vector<std::pair<const std::string*, const AppAccumulator*>> ranked;
        ranked.reserve(m_bucketApps.size());
        for (const auto& [id, sums] : m_bucketApps)
            ranked.emplace_back(&id, &sums);
        auto score = [total](const AppAccumulator& a) {
            return 10 * a.cpu / total + a.memory / total / 1e9 + a.energy / total
                + (a.diskWrite + a.netIn + a.netOut) / 1e9;
        };
        const std::size_t kept = std::min(ranked.size(), MaxAppsPerBucket);
        std::partial_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(kept), ranked.end(),
            [&score](const auto& a, const auto& b) { return score(*a.second) > score(*b.second); });
        ranked.resize(kept);

        // Behind a clock set back before the bucket, its sampled seconds tell what it covers.
        const double elapsed = now() - double(m_bucketStart);
        const double span = std::clamp(elapsed < 0 ? total : elapsed, 1.0, double(BucketSeconds));
        UnwrittenBatch batch;
        batch.bucketToReplace = m_bucketStart;
        batch.sql = AppInsertSql;
        batch.rows.reserve(kept);
        for (const auto& [id, sums] : ranked) {
            batch.rows.push_back({ m_bucketStart, *id, sums->name, optionalText(sums->bundle), sums->cpu / total,
                sums->memory / total, sums->energy, sums->diskRead, sums->diskWrite, sums->netIn, sums->netOut,
                sums->gpu / total, total, span });
        }
        if (ensureSchema()) {
            if (!(retryUnwritten() && writeBatch(batch)) && reset)
                keepUnwritten(std::move(batch));
        } else if (reset) {
            keepUnwritten(std::move(batch));
        }
    }
    if (reset) {
        m_bucketApps.clear();
        m_bucketSeconds = 0;
    }
}

bool HistoryStore::writeBatch(const UnwrittenBatch& batch)
{
    const bool transaction = batch.bucketToReplace || batch.rows.size() > 1;
    // IMMEDIATE takes the write lock at once (waiting up to the busy timeout),
    // so the transaction cannot fail half-way for another writer.
    if (transaction && !m_writer.exec("BEGIN IMMEDIATE")) {
        m_writer.rollback();
        return false;
    }
    bool ok = true;
    if (batch.bucketToReplace)
        ok = m_writer.execute("DELETE FROM apps WHERE ts = ?", { *batch.bucketToReplace });
    for (std::size_t i = 0; ok && i < batch.rows.size(); ++i)
        ok = m_writer.execute(batch.sql, batch.rows[i]);
    if (transaction && ok)
        ok = m_writer.exec("COMMIT");
    if (ok) {
        if (m_writeFailed) {
            m_writeFailed = false;
            if (status().kind == Status::Kind::retrying)
                setStatus({});
        }
        return true;
    }
    const int code = m_writer.lastErrorCode();
    const std::string why = m_writer.lastError();
    // Never leave a transaction open: later writes would join it and be lost.
    m_writer.rollback();
    // The file went read-only, out of reach or full under the open connection:
    // it is opened and checked again before the next write, and until then the
    // status says history is not being recorded.
    if (passingFailure(code) && code != SQLITE_BUSY && code != SQLITE_LOCKED) {
        m_schemaReady = false;
        m_writeFailed = true;
        m_writer.close();
        setStatus({ Status::Kind::retrying,
            "history is not being recorded: " + m_path.string() + " could not be written (" + why
                + "). Tarnel tries again before each write.",
            std::nullopt });
    }
    return false;
}

bool HistoryStore::retryUnwritten()
{
    while (!m_unwritten.empty()) {
        if (!writeBatch(m_unwritten.front()))
            return false;
        m_unwritten.erase(m_unwritten.begin());
    }
    return true;
}

void HistoryStore::keepUnwritten(UnwrittenBatch batch)
{
    m_unwritten.push_back(std::move(batch));
    if (m_unwritten.size() > MaxUnwritten)
        m_unwritten.erase(m_unwritten.begin());
}

void HistoryStore::pruneIfDue(int64_t sampleTime, double clockNow)
{
    if (!(clockNow - m_lastPrune > PruneInterval))
        return;
    m_lastPrune = clockNow;
    if (!ensureSchema())
        return;
    // Never measured from beyond the clock: a wrong date must not empty the file.
    const int64_t horizon = std::min(sampleTime, wholeSeconds(clockNow)) - RetentionSeconds;
    for (const char* sql : { "DELETE FROM system WHERE ts < ?", "DELETE FROM apps WHERE ts < ?",
             "DELETE FROM insights WHERE ts < ?" })
        m_writer.execute(sql, { horizon });
}

void HistoryStore::saveInsight(const Insight& insight)
{
    UnwrittenBatch batch;
    batch.sql = InsightInsertSql;
    batch.rows.push_back({ insight.id.text(), int64_t(std::trunc(secondsSince1970(insight.date))),
        std::string(rawValue(insight.kind)), insight.appID, insight.appName, optionalText(insight.bundlePath),
        insight.title, insight.detail });
    std::lock_guard guard(m_lock);
    if (!ensureSchema()) {
        keepUnwritten(std::move(batch));
        return;
    }
    if (!(retryUnwritten() && writeBatch(batch)))
        keepUnwritten(std::move(batch));
}

void HistoryStore::flushPending()
{
    std::lock_guard guard(m_lock);
    flushMinute(false);
    flushAppBucket(false);
}

} // namespace tarnel
