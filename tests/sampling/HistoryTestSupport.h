#pragma once

#include "model/Date.h"
#include "model/Snapshot.h"
#include "sampling/HistoryStore.h"
#include "sampling/SqliteConnection.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnel::test {

// A bucket start (and minute start): 2023-11-14 21:00:00 UTC.
inline constexpr int64_t T0 = 1'699'999'200;

inline Date at(double seconds) { return dateFromSecondsSince1970(seconds); }

// A wall clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<double> now = std::make_shared<double>(double(T0));
    std::function<double()> function() const
    {
        return [now = now] { return *now; };
    }
    void set(double seconds) const { *now = seconds; }
};

inline HistoryStore::Options storeOptions(const std::filesystem::path& path, const ManualClock& clock,
    int busyTimeoutMs = 2000)
{
    HistoryStore::Options options;
    options.path = path;
    options.clock = clock.function();
    options.busyTimeoutMs = busyTimeoutMs;
    return options;
}

// A sample with only a date and a processor share; everything else empty.
inline Snapshot sampleAt(double seconds, double cpu = 0)
{
    Snapshot snapshot;
    snapshot.date = at(seconds);
    snapshot.cpu.user = cpu;
    return snapshot;
}

inline AppUsage app(const std::string& id, double cpu, uint64_t memory = 0)
{
    AppUsage usage;
    usage.identity.id = id;
    usage.identity.name = "Name of " + id;
    usage.cpu = cpu;
    usage.memory = memory;
    return usage;
}

inline ProjectProcess listening(int32_t pid, std::vector<int64_t> ports, uint64_t memory = 0)
{
    ProjectProcess process;
    process.pid = pid;
    process.ports = std::move(ports);
    process.memory = memory;
    process.server = process.ports.empty() ? 0 : pid; // a listener is a server of its own
    return process;
}

// Reads the file through a connection of its own, as another process would.
inline std::vector<SqlRow> rawQuery(const std::filesystem::path& path, const std::string& sql, const SqlRow& values = {})
{
    SqliteConnection connection;
    if (!connection.open(path, SqliteConnection::Mode::ReadOnly, 2000))
        return {};
    return connection.query(sql, values);
}

inline int64_t rowCount(const std::filesystem::path& path, const std::string& table)
{
    const auto rows = rawQuery(path, "SELECT COUNT(*) FROM " + table);
    return rows.empty() ? -1 : sqlInteger(sqlAt(rows.front(), 0)).value_or(-1);
}

} // namespace tarnel::test
