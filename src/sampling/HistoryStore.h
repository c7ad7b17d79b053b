#pragma once

#include "model/Date.h"
#include "sampling/SeriesPoint.h"
#include "sampling/SqlValue.h"
#include "sampling/SqliteConnection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct AppUsage;
struct Insight;
struct Snapshot;
enum class Metric;

// The history database: a `system` row per minute, an `apps` row per app and
// 15-minute bucket, and the raised insights. One writer connection, used only
// under the lock, carries every write; queries run on read connections of their
// own (the journal is write-ahead), so a read never joins a write transaction.
class HistoryStore {
public:
    // The columns of the `system` table, in table order.
    enum class Column {
        cpu,
        memUsed,
        diskRead,
        diskWrite,
        netIn,
        netOut,
        gpu,
        battery,
        power,
        cpuTemp,
        pressure,
        swap,
        tight,
        gpuTemp,
        fan,
    };
    static constexpr std::size_t ColumnCount = 15;
    static const std::array<Column, ColumnCount>& allColumns();
    static std::string_view columnName(Column column);
    static std::optional<Column> columnFromName(std::string_view name);

    // One app's result over a range (`topApps`).
    struct AppTotal {
        std::string id;
        std::string name;
        std::optional<std::string> bundlePath;
        double value = 0;
        // The time the history recorded inside the range, which the averages cover: less
        // than the range while the history is younger than it.
        double recordedSeconds = 0;

        friend bool operator==(const AppTotal&, const AppTotal&) = default;
    };

    struct Options {
        std::filesystem::path path;
        // Older history files copied into place once when `path` does not exist.
        std::vector<std::filesystem::path> legacyCandidates;
        // The wall clock in seconds since 1970; tests pass their own.
        std::function<double()> clock;
        int busyTimeoutMs = 2000;
    };

    // The one store of the process, at $XDG_DATA_HOME/tarnel/History.sqlite.
    static HistoryStore& shared();
    static Options defaultOptions();

    explicit HistoryStore(Options options);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // How recording stands, for the model to show and for logs.
    struct Status {
        enum class Kind {
            recording, // the schema is in place
            retrying,  // the file could not be prepared (a full disk, no access); tried again before each write
            replaced,  // a damaged or foreign file was moved aside and a new one started
            stopped,   // a damaged or foreign file could not be moved aside: nothing is recorded
        };
        Kind kind = Kind::recording;
        std::string note; // empty while recording
        std::optional<std::filesystem::path> keptAs; // where a moved-aside file now is

        friend bool operator==(const Status&, const Status&) = default;
    };

    const std::filesystem::path& path() const { return m_path; }
    bool isConnected() const { return m_writer.isOpen(); }
    Status status() const;

    // Runs one read statement on a read connection and returns every row.
    std::vector<SqlRow> query(const std::string& sql, const SqlRow& values = {}) const;
    // The same, handing each row over as it is read (for large scans).
    void forEachRow(const std::string& sql, const SqlRow& values,
        const std::function<void(const SqlRowView&)>& row) const;
    // Runs one write statement on the writer connection, under the lock; true
    // when it ran to its end (the model deletes dismissed insights with it).
    bool execute(const std::string& sql, const SqlRow& values = {});
    // Bytes on disk of the database and its write-ahead file.
    int64_t fileSize() const;
    // Deletes all history and empties the pending minute and bucket. Returns what kept the
    // file from being emptied (a locked, read-only or full disk), nothing when it was.
    std::optional<std::string> clear();

    // Adds one sample that stands for `seconds` of sampling; with `systemOnly`
    // its apps were not freshly read and only the system figures count.
    void record(const Snapshot& snapshot, double seconds, bool systemOnly);
    void saveInsight(const Insight& insight);
    // Writes the pending minute and bucket without emptying them (at termination).
    void flushPending();

    std::vector<SeriesPoint> systemSeries(Column column, Date from, Date to, int64_t count);
    std::vector<SeriesPoint> appSeries(const std::string& app, Metric metric, Date from, Date to);
    std::optional<double> averageSince(Column column, Date since);
    double sumSince(Column column, Date since);
    std::optional<double> peakSince(Column column, Date since) const;
    std::optional<Date> oldestDate() const;
    std::vector<AppTotal> topApps(Metric metric, Date from, Date to, int64_t limit);
    std::optional<double> appCPUValues(const std::string& app, double days, Date before) const;
    std::vector<Insight> recentInsights(int64_t limit) const;

    // The values one sample offers to the pending minute, in column order.
    using ColumnValues = std::array<std::optional<double>, ColumnCount>;
    static ColumnValues columnValues(const Snapshot& snapshot);

private:
    struct AppAccumulator {
        std::string name;
        std::optional<std::string> bundle;
        double cpu = 0;    // core-seconds
        double memory = 0; // byte-seconds
        double energy = 0; // joules
        double diskRead = 0;
        double diskWrite = 0;
        double netIn = 0;
        double netOut = 0;
        double gpu = 0; // busy-seconds
    };
    // A finished minute or bucket whose write failed, kept for the next try.
    struct UnwrittenBatch {
        std::optional<int64_t> bucketToReplace; // DELETE of the bucket's rows first
        std::string sql;
        std::vector<SqlRow> rows;
    };

    void migrate();
    // Opens the file and puts the schema in place when it is not; true when the
    // store can write. Called under the lock before writes until it succeeds.
    bool ensureSchema();
    bool prepareSchema();
    enum class Fit { fits, incomplete, foreign, unknown };
    Fit tablesFit(bool addMissing);
    bool moveAside();
    void rememberFile();
    bool filesRemoved() const;
    void setStatus(Status status);
    void flushMinute(bool reset);
    void flushAppBucket(bool reset);
    void addToMinute(Column column, std::optional<double> value);
    void addToBucket(const std::vector<AppUsage>& apps, double seconds);
    void continueWrittenBucket();
    bool minuteIsFree(int64_t minute);
    bool writeBatch(const UnwrittenBatch& batch);
    bool retryUnwritten();
    void keepUnwritten(UnwrittenBatch batch);
    void pruneIfDue(int64_t sampleTime, double now);
    double now() const { return m_clock(); }

    std::filesystem::path m_path;
    std::function<double()> m_clock;
    int m_busyTimeoutMs = 2000;

    SqliteConnection m_writer;
    std::mutex m_lock;

    int64_t m_minuteStart = 0;
    std::array<double, ColumnCount> m_minuteSums {};
    std::array<double, ColumnCount> m_minuteCounts {};
    int64_t m_bucketStart = 0;
    std::map<std::string, AppAccumulator> m_bucketApps;
    double m_bucketSeconds = 0;
    double m_lastPrune = -1e300; // the distant past
    // Start of the newest minute row in the file, so a clock that steps back
    // never replaces a written minute with a partial average.
    int64_t m_lastWrittenMinute = 0;
    std::vector<UnwrittenBatch> m_unwritten;
    bool m_schemaReady = false;
    // The file took the schema: it is read also while writing fails (a full or
    // read-only disk), until it is moved aside or removed.
    std::atomic<bool> m_readable = false;
    // The file the writer opened, to tell when it was removed or replaced under it.
    uint64_t m_fileDevice = 0;
    uint64_t m_fileInode = 0;
    bool m_writeAhead = false;
    // A write failed and none has succeeded since: the status keeps saying so
    // while the file is opened again before each try.
    bool m_writeFailed = false;
    mutable std::mutex m_statusLock;
    Status m_status;

    class ReadPool;
    std::unique_ptr<ReadPool> m_readers;
};

} // namespace tarnel
