#pragma once

#include "model/AppUsage.h"
#include "model/BatteryStats.h"
#include "model/BluetoothBattery.h"
#include "model/CPUStats.h"
#include "model/ContainersReport.h"
#include "model/Date.h"
#include "model/DiskStats.h"
#include "model/GPUStats.h"
#include "model/HealthLevel.h"
#include "model/MemoryStats.h"
#include "model/NetworkQualityReport.h"
#include "model/NetworkStats.h"
#include "model/Project.h"
#include "model/SensorStats.h"
#include "model/SleepBlocker.h"
#include "model/ThermalState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarnel {

// One complete sample of the machine. Built on the sampler's queue from a
// fresh placeholder(), handed over by value, never changed afterwards.
struct Snapshot {
    Date date {};
    CPUStats cpu;
    MemoryStats memory;
    DiskStats disk;
    NetworkStats network;
    GPUStats gpu;
    BatteryStats battery;
    SensorStats sensors;
    std::vector<BluetoothBattery> bluetooth;
    std::vector<AppUsage> apps;
    std::vector<Project> projects;
    ContainersReport containers;
    std::vector<SleepBlocker> sleepBlockers;
    int64_t processCount = 0;
    int64_t limitedCount = 0; // processes measured only in part
    std::optional<ThermalState> thermal = ThermalState::nominal; // absent when the machine has no thermal source
    std::map<int32_t, std::vector<int64_t>> ports; // pid of the user's processes → listening TCP ports
    bool appsFresh = true; // apps were measured in this tick, not carried over
    // `projects` is a finished scan's: false until the sampler's first scan ends,
    // when an empty list does not mean that no project runs.
    bool projectsScanned = true;
    std::optional<NetworkQualityReport> quality;

    // The empty sample, dated now, with this machine's processor count and
    // memory size.
    static Snapshot placeholder();
    // A quick verdict on how strained the machine is.
    HealthLevel strainLevel() const;
};

// The containers message before the first listing.
inline constexpr const char* CheckingDockerMessage = "Checking Docker\u2026";

} // namespace tarnel
