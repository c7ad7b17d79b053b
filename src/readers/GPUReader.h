#pragma once

#include "model/GPUStats.h"
#include "platform/DrmGpu.h"
#include "readers/ReaderClock.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// The graphics processors: utilisation and memory from amdgpu's sysfs files
// and from NVIDIA's management library where it is installed, and, when the
// caller asks, each process's share of the graphics engines from the DRM
// fdinfo engine times of its open descriptors. Drivers without a busy figure
// of their own (Intel's i915 and xe, nouveau, virtual cards) get one from the
// same engine times: the busiest engine class's time summed over the
// clients, over the time elapsed and the engines in the class.
class GPUReader {
public:
    using Shares = std::map<int32_t, double>;

    // One card's figures as the arithmetic needs them.
    struct Accelerator {
        std::optional<double> utilization; // 0…1
        std::optional<uint64_t> memory;
        std::optional<std::string> name;
    };
    using AcceleratorSource = std::function<std::vector<Accelerator>()>;
    using EngineTimeSource = std::function<DrmEngineUsage()>;

    GPUReader(std::filesystem::path sysRoot = "/sys", std::filesystem::path procRoot = "/proc",
        ReaderClock clock = systemReaderClock());
    // For tests: the accelerators and engine times come from the caller.
    GPUReader(AcceleratorSource accelerators, EngineTimeSource engineTimes, ReaderClock clock);

    std::pair<GPUStats, Shares> read(bool perApp);

private:
    std::vector<Accelerator> readAccelerators();
    // One walk of the DRM clients: the apps' shares and the engines' busy share since the last.
    void readEngines();

    std::filesystem::path m_sysRoot;
    std::filesystem::path m_procRoot;
    ReaderClock m_clock;
    AcceleratorSource m_acceleratorSource;
    EngineTimeSource m_engineTimeSource;
    std::map<std::string, DrmClientTime> m_previousClients; // by client key
    std::optional<double> m_engineBusy;
    uint64_t m_previousTime = 0;
    Shares m_lastPerProcess;
    std::vector<double> m_recentUtilization;
    bool m_lastAppUsageFound = false;
    std::optional<std::string> m_name;
    std::vector<DrmCard> m_cards;
    std::vector<std::optional<std::string>> m_cardNames; // one per card, found at the scan
    std::unique_ptr<NvmlLibrary> m_nvml;
    uint64_t m_lastScan = 0;
};

} // namespace tarnel
