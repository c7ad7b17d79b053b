#pragma once

#include "model/BatteryStats.h"
#include "model/BluetoothBattery.h"
#include "model/CPUStats.h"
#include "model/ContainersReport.h"
#include "model/DiskStats.h"
#include "model/GPUStats.h"
#include "model/MemoryStats.h"
#include "model/NetworkQualityReport.h"
#include "model/NetworkStats.h"
#include "model/Project.h"
#include "model/ProjectSettings.h"
#include "model/SensorStats.h"
#include "model/SleepBlocker.h"
#include "model/ThermalState.h"
#include "readers/GPUReader.h"
#include "readers/NetTopReader.h"
#include "readers/ProcessReader.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

// Everything the sampler reads, one call per reader. SystemReaders owns the real
// readers; tests hand a stand-in that records which readers a tick called.
// bluetooth(), containers() and projects() run on job threads, one call at a
// time each; every other call runs on the sampler's queue.
class SamplerReaders {
public:
    using NetworkRates = std::unordered_map<int32_t, std::pair<double, double>>;

    virtual ~SamplerReaders() = default;

    virtual ProcessReader::Pass processes(bool refreshPS) = 0;
    // A pass's rows, done with, for the next pass to fill (see ProcessReader::reuseRows).
    virtual void reuseProcessRows(std::vector<std::pair<ProcessUsage, AppIdentity>>) {}
    // Whether a view on screen shows processes' own rows, kernel threads' among
    // them, rather than their apps alone (see ProcessReader::setKernelThreadsEveryPass).
    virtual void showProcessRows(bool) {}
    // Runs the per-process network reading; rates() then holds its result.
    virtual void readNetTop() = 0;
    virtual std::map<int32_t, NetTopReader::Rate> netTopRates() = 0;
    virtual std::pair<GPUStats, GPUReader::Shares> gpu(bool perApp) = 0;
    virtual CPUStats cpu() = 0;
    virtual MemoryStats memory() = 0;
    virtual DiskStats disk(double volumesEvery) = 0;
    virtual NetworkStats interfaces(double nameEvery) = 0;
    virtual SensorStats sensors() = 0;
    virtual BatteryStats battery() = 0;
    virtual std::vector<BluetoothBattery> bluetooth() = 0;
    virtual ContainersReport containers() = 0;
    virtual std::vector<SleepBlocker> sleepBlockers() = 0;
    // `ticks`: the start and processor times the rows' pass read, so the scan
    // need not read them again.
    virtual std::vector<Project> projects(const std::vector<ProcessUsage>& rows, const NetworkRates& rates,
        const ProjectSettings& settings, const ProcessReader::TickTable& ticks)
        = 0;
    // Listening TCP ports of each of these pids; pids without any are left out.
    virtual std::map<int32_t, std::vector<int64_t>> listeningPorts(const std::vector<int32_t>& pids) = 0;
    // Absent when the machine offers no thermal zone or throttle counter.
    virtual std::optional<ThermalState> thermal() = 0;
    // Whether `path` is the app's own program, which makes its process the app's main one.
    virtual bool isMainExecutable(const AppIdentity& app, std::string_view path) = 0;
    virtual uint32_t userID() = 0;

    // The connection-quality monitor: started and stopped asynchronously.
    virtual void startQuality() = 0;
    virtual void stopQuality() = 0;
    virtual NetworkQualityReport qualityReport() = 0;
};

} // namespace tarnel
