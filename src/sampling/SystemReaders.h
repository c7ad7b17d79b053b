#pragma once

#include "sampling/SamplerReaders.h"

#include "platform/SysFs.h"
#include "readers/BatteryReader.h"
#include "readers/CPUReader.h"
#include "readers/DiskReader.h"
#include "readers/InterfaceReader.h"
#include "readers/ListeningPortsReader.h"
#include "readers/MemoryReader.h"
#include "readers/ThermalStateReader.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnel {

class ProjectRoots;

class NetworkQualityMonitor;
class ProjectsReader;
class SensorReader;
class ServerObservations;

// The sampler's real readers over this machine. The sensor reader and the
// connection monitor come into being at their first use.
class SystemReaders final : public SamplerReaders {
public:
    // `internetHost`: the address the connection measurement pings (dotted text).
    explicit SystemReaders(std::string internetHost = internetHostSetting());
    ~SystemReaders() override;

    ProcessReader::Pass processes(bool refreshPS) override;
    void reuseProcessRows(std::vector<std::pair<ProcessUsage, AppIdentity>> rows) override;
    void showProcessRows(bool shown) override;
    void readNetTop() override;
    std::map<int32_t, NetTopReader::Rate> netTopRates() override;
    std::pair<GPUStats, GPUReader::Shares> gpu(bool perApp) override;
    CPUStats cpu() override;
    MemoryStats memory() override;
    DiskStats disk(double volumesEvery) override;
    NetworkStats interfaces(double nameEvery) override;
    SensorStats sensors() override;
    BatteryStats battery() override;
    std::vector<BluetoothBattery> bluetooth() override;
    ContainersReport containers() override;
    std::vector<SleepBlocker> sleepBlockers() override;
    std::vector<Project> projects(const std::vector<ProcessUsage>& rows, const NetworkRates& rates,
        const ProjectSettings& settings, const ProcessReader::TickTable& ticks) override;
    std::map<int32_t, std::vector<int64_t>> listeningPorts(const std::vector<int32_t>& pids) override;
    std::optional<ThermalState> thermal() override;
    bool isMainExecutable(const AppIdentity& app, std::string_view path) override;
    uint32_t userID() override;
    void startQuality() override;
    void stopQuality() override;
    NetworkQualityReport qualityReport() override;

    // A public resolver's address; a setting, so tests point it at loopback.
    static constexpr const char* DefaultInternetHost = "1.1.1.1";
    // The address the connection measurement pings: TARNEL_INTERNET_HOST when set
    // (benchmarks and trials on a closed network point it at 127.0.0.1), else the default.
    static std::string internetHostSetting();

private:
    NetworkQualityMonitor& quality();

    std::string m_internetHost;
    std::unique_ptr<ProjectRoots> m_scriptProjects; // names the scripts' apps after their projects
    ProcessReader m_processes;
    std::mutex m_processesLock; // m_processes, between the sampler's pass and the dev servers' scan
    // The walks the last scan made, for the reader's next pass (the projects' thread only).
    std::map<int32_t, ProcessReader::WalkMade> m_walksForPass;
    ListeningPortsReader m_ports;
    CPUReader m_cpu;
    // /proc/stat and /proc/loadavg as this tick's process pass read them, for m_cpu.
    std::pair<std::string, std::string> m_passTexts;
    MemoryReader m_memory;
    DiskReader m_disk;
    InterfaceReader m_interfaces;
    BatteryReader m_battery;
    GPUReader m_gpu;
    std::unique_ptr<SensorReader> m_sensors;
    NetTopReader m_netTop;
    std::optional<uint64_t> m_netTopSegments; // TCP segments when the last socket dump began
    sysfs::HeldText m_snmp { "/proc/net/snmp" }; // the TCP counters of this network namespace
    // The passes begun so far, and the established sockets of the socket dump
    // made in the last one, if it made one: the dev servers' scan of that
    // pass's rows, on the projects' thread, counts the servers' connections
    // against them.
    std::atomic<uint64_t> m_passes = 0;
    std::mutex m_connectionsLock;
    std::shared_ptr<const std::vector<TcpSocketPort>> m_passConnections;
    uint64_t m_connectionsPass = 0;
    std::unique_ptr<ProjectsReader> m_projects;
    // The record of server activity the command line keeps too, read at the
    // first projects pass.
    std::unique_ptr<ServerObservations> m_observations;
    ThermalStateReader m_thermal;
    std::unique_ptr<NetworkQualityMonitor> m_quality;
};

} // namespace tarnel
