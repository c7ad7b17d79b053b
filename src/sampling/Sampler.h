#pragma once

#include "base/SerialQueue.h"
#include "model/Insight.h"
#include "model/SamplerSettings.h"
#include "model/Snapshot.h"
#include "sampling/InsightEngine.h"
#include "sampling/SamplerReaders.h"
#include "sampling/SamplerTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class ActivityTracker;
class HistoryStore;

// The background engine: ticks on its own queue at the period the visible
// surfaces ask for, calls every reader at its own cadence, groups the processes
// into apps, records history, runs the insight engine in full passes and hands
// each Snapshot with its new insights to the main thread.
class Sampler {
public:
    enum class Visibility : uint8_t { hidden, panel, window }; // ordered: hidden < panel < window
    using Settings = SamplerSettings;
    using SnapshotHandler = std::function<void(Snapshot, std::vector<Insight>)>;

    struct Options {
        std::unique_ptr<SamplerReaders> readers; // this machine's readers when empty
        HistoryStore* history = nullptr;         // the shared store when null
        std::unique_ptr<SamplerTimer> timer;     // timed work on the sampler's own queue when empty
        ActivityTracker* activity = nullptr;     // the shared tracker when null
        std::function<uint64_t()> uptime;        // nanoseconds, standing still in sleep
        std::function<Date()> now;               // the date of a snapshot
        std::optional<bool> profiling;           // from TARNEL_PROFILE when absent
        std::function<void(const std::string&)> writeLine; // profile lines; standard output when empty
        int32_t selfPid = 0;                     // this process, found among the rows; getpid() when 0
    };

    Sampler();
    explicit Sampler(Options options);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Set once, before start(); called on the main thread for every tick that
    // was not skipped, in tick order.
    void setOnSnapshot(SnapshotHandler handler) { m_onSnapshot = std::move(handler); }

    // Entry points callable from any thread; each hops onto the queue.
    void start();
    void updateSettings(Settings settings);
    void changeVisibility(Visibility visibility);
    // A full pass and a projects scan 0.8 s from now.
    void sampleNow();
    // Writes the history's pending minute and app bucket now, after the tick
    // in progress, so a quit or a stop loses nothing (the destructor does it
    // too). Sampling may go on afterwards.
    void flushHistory();

    // Ends sampling for good, as at quit: the jobs in flight and the tick in
    // progress finish, the timer and every thread of the sampler stop, and the
    // history's pending minute is written. Later calls to the entry points do
    // nothing. Call it where the sampler is owned; safe to call more than once.
    void stop();

    // Waits until the jobs in flight have handed back and the queue is empty.
    void waitUntilIdle();
    // Waits until the work queued so far has run; jobs may still be in flight.
    void waitForQueue();
    const std::string& queueLabel() const { return m_queue.label(); }

    static double periodSeconds(Visibility visibility);
    // What the sampler runs with until its owner hands the first settings.
    static Settings defaultSettings();

private:
    // All below run on m_queue.
    void startTimer(bool immediately);
    void tick();
    void setVisibility(Visibility visibility);
    void updateMeasuring();
    void mark(const char* phase);
    void reportProfile();
    bool due(uint64_t stamp, double interval, uint64_t now) const;
    void nameContainers(std::vector<std::pair<ProcessUsage, AppIdentity>>& processes) const;
    // `keepRows`: `processes` is wanted as well as the apps.
    void appPass(bool visible, uint64_t now, bool keepRows, std::vector<ProcessUsage>& processes,
        std::map<int32_t, NetTopReader::Rate>& rates, ProcessReader::TickTable& ticks);

    SnapshotHandler m_onSnapshot;
    std::unique_ptr<SamplerReaders> m_readers;
    HistoryStore* m_history;
    ActivityTracker* m_activity;
    std::function<uint64_t()> m_uptime;
    std::function<Date()> m_now;
    std::function<void(const std::string&)> m_writeLine;
    int32_t m_selfPid;
    std::optional<InsightEngine> m_insights;

    Visibility m_visibility = Visibility::hidden;
    Settings m_settings = defaultSettings();
    bool m_measuringQuality = false;
    uint64_t m_lastTick = 0;
    uint64_t m_lastLimited = 0;
    uint64_t m_lastNetTop = 0;
    uint64_t m_lastGPUApps = 0;
    uint64_t m_lastPorts = 0;
    std::map<int32_t, std::vector<int64_t>> m_portMap;
    uint64_t m_lastSensors = 0;
    uint64_t m_lastBattery = 0;
    uint64_t m_lastProjects = 0;
    uint64_t m_lastBluetooth = 0;
    bool m_bluetoothRunning = false;
    bool m_containersRunning = false;
    bool m_projectsRunning = false;
    uint64_t m_lastContainers = 0;
    uint64_t m_lastAssertions = 0;
    ContainersReport m_containersReport;
    std::vector<SleepBlocker> m_blockers;
    SensorStats m_sensorStats;
    BatteryStats m_batteryStats;
    std::vector<BluetoothBattery> m_bluetooth;
    std::vector<Project> m_projectList;
    bool m_projectsScanned = false;
    uint64_t m_lastApps = 0;
    std::vector<AppUsage> m_appList;
    bool m_appsHandedOver = false; // the last tick's snapshot took m_appList
    int64_t m_processCount = 0;
    int64_t m_limitedCount = 0;
    GPUStats m_gpuStats;
    DiskStats m_diskStats;
    NetworkStats m_networkStats;
    bool m_ownBundleKnown = false;
    bool m_profiling = false;
    std::map<std::string, uint64_t> m_profile;
    int64_t m_profileTicks = 0;
    // Of the process passes since the last report: rows, resting rows, and
    // the passes after which every process had to be read again.
    struct RestProfile {
        std::size_t passes = 0, rows = 0, rested = 0, unexplained = 0;
        double mostUnexplained = 0;
    } m_restProfile;
    uint64_t m_mark = 0;

    std::atomic<bool> m_stopped = false;
    std::atomic<bool> m_timerTickQueued = false; // a timer tick waits on the queue: later firings fold into it

    // Declared last: torn down first, so nothing fires into a half-gone sampler.
    SerialQueue m_queue;
    SerialQueue m_bluetoothJobs;
    SerialQueue m_containerJobs;
    SerialQueue m_projectJobs;
    std::unique_ptr<SamplerTimer> m_timer;
};

} // namespace tarnel
