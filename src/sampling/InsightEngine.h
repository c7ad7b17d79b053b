#pragma once

#include "model/AlertSettings.h"
#include "model/Date.h"
#include "model/Insight.h"
#include "sampling/SystemJob.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class ActivityTracker;
class HistoryStore;
struct Snapshot;

// Turns the stream of full passes into short insights: per-app minutes of use,
// read by the rules at every wall-clock minute's end, behind a one-hour cooldown.
// Not thread-safe: only the sampler's queue calls it.
class InsightEngine {
public:
    struct Minute {
        struct Busiest {
            std::string name;
            double seconds = 0; // core-seconds while it was the app's busiest process
        };
        double cpuSeconds = 0;
        double seconds = 0;
        uint64_t memory = 0; // bytes, in the minute's latest pass
        double diskBytes = 0;
        double netBytes = 0;
        std::map<int32_t, Busiest> processSeconds;

        double cores() const { return seconds > 0 ? cpuSeconds / seconds : 0; }
    };

    struct Track {
        std::string name;
        std::optional<std::string> bundle; // a desktop app's entry
        bool hosted = false;               // a tool run from inside a desktop app
        std::optional<SystemJob> job;
        std::vector<Minute> minutes; // finished, oldest first, at most 61
        Minute current;
        std::optional<Date> lastUsed;
    };

    // What the engine reads from the history store; tests hand stand-ins.
    struct History {
        std::function<std::vector<Insight>(int64_t limit)> recentInsights;
        // The median stored processor use of an app (cores) over `days` before `before`.
        std::function<std::optional<double>(const std::string& app, double days, Date before)> appCPUValues;
        static History of(const HistoryStore& store);
    };

    // `ownBundle`: the program's own bundle path, never reported on.
    InsightEngine(History history, ActivityTracker& activity, std::optional<std::string> ownBundle);

    // One full pass standing for `seconds`; the new insights, usually none.
    std::vector<Insight> evaluate(const Snapshot& snapshot, const AlertSettings& settings, double seconds);

    // The per-app rules for one track at a minute roll.
    std::vector<Insight> trackInsights(const std::string& key, const Track& track, const AlertSettings& settings,
        Date now, uint64_t physicalMemory);
    std::optional<Insight> cpuInsight(const std::string& key, const Track& track, const AlertSettings& settings,
        Date now);
    std::vector<Insight> leakInsights(const Snapshot& snapshot, const AlertSettings& settings);
    std::vector<Insight> applyCooldown(std::vector<Insight> insights, Date now);

    static std::string cpuShareText(double cores, const AlertSettings& settings);

    void setOwnBundle(std::optional<std::string> bundle) { m_ownBundle = std::move(bundle); }
    // This program's process: it and its descendants are never reported on,
    // whichever app they were grouped into.
    void setOwnProcess(int32_t pid) { m_ownPid = pid; }
    const std::map<std::string, Track>& tracks() const { return m_tracks; }
    const std::vector<double>& macMinutes() const { return m_macMinutes; }
    const std::map<std::string, Date>& lastFired() const { return m_lastFired; }

private:
    // Seconds since the insight of `key` last went out, none when it never did.
    std::optional<double> sinceFired(const std::string& key, Date now);
    std::optional<Insight> diskFullInsight(const Snapshot& snapshot, const AlertSettings& settings);
    std::optional<Insight> jobInsight(const std::string& key, const Track& track, const AlertSettings& settings,
        Date now);
    std::optional<Insight> memoryInsight(const std::string& key, const Track& track, const AlertSettings& settings,
        Date now, uint64_t physicalMemory);
    std::optional<Insight> trafficInsight(const std::string& key, const Track& track, const AlertSettings& settings,
        Date now, bool disk);

    struct MacMinute {
        double sum = 0;
        double seconds = 0;
    };

    History m_history;
    ActivityTracker& m_activity;
    std::map<std::string, Track> m_tracks;
    int64_t m_currentMinute = 0;
    MacMinute m_macCurrent;
    std::vector<double> m_macMinutes;
    std::map<std::string, Date> m_lastFired;
    std::set<std::string> m_leakingServers;
    std::optional<std::string> m_ownBundle;
    int32_t m_ownPid = 0;
};

} // namespace tarnel
