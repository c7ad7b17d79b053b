#pragma once

#include "model/Date.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace tarnel {

// What earlier runs of the command line saw of each process: its processor time
// and when it was first seen and last busy, kept in a small file so that one run
// can tell an idle server from a busy one as the desktop program does over time.
// A process is known by its pid and start time, so a reused pid starts afresh.
class ServerObservations {
public:
    // "$XDG_STATE_HOME/tarnel/server-activity.json".
    static std::filesystem::path standardFile();

    // Reads the file; a missing one is an empty record. An entry whose fields have
    // the wrong type is dropped; a file that is not such a record is set aside
    // (renamed beside itself with ".corrupt-" and the time) and said on stderr.
    explicit ServerObservations(std::filesystem::path file, uint64_t ticksPerSecond = 100);

    // Whether the process was busy: over the time since the last run when one saw
    // it (at least two clock ticks, and more than `busyCores` on average), else
    // over the short window `windowCPU` was measured in, where one tick is noise.
    // Records what it saw.
    bool observe(int32_t pid, uint64_t startTicks, uint64_t cpuTicks, Date now, bool busyInWindow, double windowCPU,
        double windowSeconds);

    // When the process was last busy, or, never seen busy, when it was first seen.
    std::optional<Date> lastActive(int32_t pid, uint64_t startTicks) const;

    // Writes the processes observed in this run atomically, with those it could not
    // see that an earlier run saw within the last day.
    void save() const;

    static constexpr double BusyCores = 0.005;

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
};

} // namespace tarnel
