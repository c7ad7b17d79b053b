#pragma once

#include "model/Date.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarnel {

// What Tarnel has seen of each process, in the command line's runs and the
// desktop program's scans alike: its processor time and when it was first seen
// and last busy, kept in a small file that both read and write, so that both
// tell an idle server from a busy one by one record and one clock.
// A process is known by its pid and start time, so a reused pid starts afresh.
class ServerObservations {
public:
    // "$XDG_STATE_HOME/tarnel/server-activity.json".
    static std::filesystem::path standardFile();

    // Reads the file; a missing one is an empty record. An entry whose fields have
    // the wrong type is dropped; a file that is not such a record is set aside
    // (renamed beside itself with ".corrupt-" and the time) and said on stderr.
    explicit ServerObservations(std::filesystem::path file, uint64_t ticksPerSecond = 100);

    // Whether the process was busy: over the time since it was last observed,
    // in this run or an earlier one (at least two clock ticks, and more than
    // `busyCores` on average), else over the short window `windowCPU` was
    // measured in, where one tick is noise. `traffic`: it moved enough bytes in
    // the window to count as busy whatever its processor time. Records what it saw.
    bool observe(int32_t pid, uint64_t startTicks, uint64_t cpuTicks, Date now, bool busyInWindow, double windowCPU,
        double windowSeconds, bool traffic = false);

    // Forgets what this run saw of processes that are gone (their pids are not
    // in `live`, ascending); what earlier runs saw stays until the day is out.
    void keepOnly(const std::vector<int32_t>& live);

    // Writes the record when `interval` has passed since this object last wrote
    // it (or was made) and it changed meanwhile in more than when its processes
    // were seen, which the file says again at least every SeenRewriteSeconds;
    // for a program that observes all day.
    void saveEvery(std::chrono::seconds interval, Date now);

    // When the process was last busy, or, never seen busy, when it was first seen.
    std::optional<Date> lastActive(int32_t pid, uint64_t startTicks) const;

    // Writes the processes observed in this run atomically, with those it could not
    // see that an earlier run saw within the last day.
    void save() const;

    static constexpr double BusyCores = 0.005;
    // A process only seen again since the last write, not busier nor new: the
    // file's older time of that look judges the next one the same way.
    static constexpr std::chrono::seconds SeenRewriteSeconds { 3600 };

private:
    struct Entry {
        uint64_t cpuTicks = 0;
        double seen = 0;
        double firstSeen = 0;
        std::optional<double> active;
    };
    using Key = std::pair<int32_t, uint64_t>;

    void setAside() const;

    std::filesystem::path m_file;
    uint64_t m_ticksPerSecond;
    std::map<Key, Entry> m_earlier;
    std::map<Key, Entry> m_now;
    std::optional<Date> m_lastSave;
    bool m_changed = false; // since the last write, in more than the times seen
};

} // namespace tarnel
