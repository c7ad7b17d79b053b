#pragma once

#include "model/Date.h"
#include "model/Project.h"
#include "model/ProjectSettings.h"
#include "model/ProjectStatus.h"
#include "model/ServerLeak.h"
#include "model/ServerSample.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

// What the projects reader remembers between scans to judge whether a server is
// in use, idle, barely used or leaking: when each process was last busy, its
// lifetime processor load, and ten minutes of each project's totals.
class ServerActivity {
public:
    struct LastActive {
        uint64_t uniqueID = 0; // 0 when it could not be read
        Date date;
    };

    // Busy: above 0.005 cores, or above 512 bytes per second in and out together.
    static bool isBusy(double cpu, const std::optional<std::pair<double, double>>& rates);

    // The one rule for work over an interval, for the desktop's scans and the
    // command line's runs alike: more than one processor clock tick (a single
    // tick is the kernel's rounding, not work) and above 0.005 cores on average,
    // or above 512 bytes per second of traffic.
    static bool isBusyOver(double ticks, double seconds, uint64_t ticksPerSecond,
        const std::optional<std::pair<double, double>>& rates = std::nullopt);

    // Whether the process worked since this was last asked about it (by pid and
    // start time), by isBusyOver; the first time, by its traffic alone.
    bool observeTicks(int32_t pid, uint64_t startTicks, uint64_t cpuTicks, Date now, uint64_t ticksPerSecond,
        const std::optional<std::pair<double, double>>& rates);

    void recordActivity(int32_t pid, uint64_t uniqueID, bool busy, Date now);
    // The average load since the start: cpuSeconds / max(now - started, 1 s).
    void recordLifetime(int32_t pid, Date started, double cpuSeconds, Date now);
    // Keeps the records of these pids only (ascending).
    void prune(const std::vector<int32_t>& pids);

    std::optional<LastActive> lastActive(int32_t pid) const;
    std::optional<double> lifetimeCPU(int32_t pid) const;

    // Appends a sample, drops those older than 600 s, returns the project's list.
    std::vector<ServerSample> recordHistory(const std::string& root, uint64_t memory, double cpu, Date now);
    void keepHistories(const std::set<std::string>& roots);
    std::size_t historyCount() const { return m_histories.size(); }

    // The leak verdict for a project whose history was just recorded.
    static std::optional<ServerLeak> leak(const Project& project, const ProjectSettings& settings, Date now);

    // The status rule over the facts of one scan (the listening processes' latest
    // activity, their earliest start, whether their lifetime load is quiet).
    struct StatusFacts {
        bool busyNonShell = false;
        bool listening = false;
        std::optional<Date> latestActive;
        std::optional<Date> earliestStart;
        bool quiet = true;
    };
    static ProjectStatus status(const StatusFacts& facts, Date launched, Date now);

private:
    std::unordered_map<int32_t, LastActive> m_lastActive;
    std::unordered_map<int32_t, double> m_lifetimeCPU;
    struct TickRecord {
        uint64_t startTicks = 0;
        uint64_t cpuTicks = 0;
        Date date;
    };
    std::unordered_map<int32_t, TickRecord> m_ticks;
    std::map<std::string, std::vector<ServerSample>> m_histories;
};

} // namespace tarnel
