#include "sampling/SystemReaders.h"

#include "base/Clock.h"
#include "base/XdgDirs.h"
#include "platform/TcpSegments.h"
#include "platform/ProcFs.h"
#include "projects/ProjectRoots.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerObservations.h"
#include "readers/BluetoothReader.h"
#include "readers/ContainersReader.h"
#include "readers/NetworkQualityMonitor.h"
#include "readers/SensorReader.h"
#include "readers/SleepBlockerReader.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace tarnel {

namespace {

// How long the rows' processor figures of a projects pass are measured over.
constexpr double ProjectsPassSeconds = 2.0;

} // namespace

namespace {

ProcessReader::Roots processRoots(ProjectRoots& projects)
{
    ProcessReader::Roots roots;
    roots.projectRoot = [&projects](const std::string& folder) { return projects.cachedRoot(folder); };
    return roots;
}

} // namespace

SystemReaders::SystemReaders(std::string internetHost)
    : m_internetHost(std::move(internetHost))
    , m_scriptProjects(std::make_unique<ProjectRoots>(
          xdg::homeDir().string(), ProjectRoots::defaultExcludedFolders(xdg::homeDir().string())))
    , m_processes(processRoots(*m_scriptProjects))
    , m_projects(std::make_unique<ProjectsReader>())
{
    // Called by the scan, on the projects' thread: the pass may be under way on the sampler's.
    m_projects->setOwnMemory([this](int32_t pid) -> std::optional<uint64_t> {
        {
            std::lock_guard lock(m_processesLock);
            if (m_processes.memoryWalked(pid))
                return std::nullopt;
        }
        const auto walk = m_processes.walkNow(pid);
        if (!walk)
            return std::nullopt;
        m_walksForPass.insert_or_assign(pid, *walk);
        return walk->share.pss;
    });
}

SystemReaders::~SystemReaders() = default;

std::string SystemReaders::internetHostSetting()
{
    const char* host = std::getenv("TARNEL_INTERNET_HOST");
    return host && *host ? std::string(host) : std::string(DefaultInternetHost);
}

void SystemReaders::reuseProcessRows(std::vector<std::pair<ProcessUsage, AppIdentity>> rows)
{
    std::lock_guard lock(m_processesLock);
    m_processes.reuseRows(std::move(rows));
}

void SystemReaders::showProcessRows(bool shown)
{
    std::lock_guard lock(m_processesLock);
    m_processes.setKernelThreadsEveryPass(shown);
}

ProcessReader::Pass SystemReaders::processes(bool refreshPS)
{
    // The dev servers' scan, on a thread of its own, asks the reader what it walked
    // and hands it walks: never in the middle of a pass.
    ++m_passes;
    std::lock_guard lock(m_processesLock);
    auto pass = m_processes.sample(refreshPS);
    m_passTexts = m_processes.takeMachineTexts();
    return pass;
}

void SystemReaders::readNetTop()
{
    // The socket dump walks the kernel's whole connection table; when not a
    // segment moved since the last one, no socket's counters did either.
    // The connections opened so far come from the same reading, made before
    // the sockets are read.
    const auto snmp = m_snmp.read(64 << 10);
    const auto segments = snmp ? parseTcpSegmentCount(*snmp) : std::nullopt;
    if (segments && segments == m_netTopSegments) {
        m_netTop.readUnmoved(monotonicNanos());
        return;
    }
    m_netTopSegments = segments;
    m_netTop.read(snmp ? parseTcpOpenCount(*snmp) : std::nullopt);
    std::lock_guard lock(m_connectionsLock);
    m_passConnections = m_netTop.established();
    m_connectionsPass = m_passes;
}

std::map<int32_t, NetTopReader::Rate> SystemReaders::netTopRates()
{
    return m_netTop.rates();
}

std::pair<GPUStats, GPUReader::Shares> SystemReaders::gpu(bool perApp)
{
    return m_gpu.read(perApp);
}

CPUStats SystemReaders::cpu()
{
    // The pass of this tick read the same files a moment ago.
    const auto [stat, loadavg] = std::exchange(m_passTexts, {});
    return stat.empty() ? m_cpu.read() : m_cpu.read(stat, loadavg);
}

MemoryStats SystemReaders::memory()
{
    return m_memory.read();
}

DiskStats SystemReaders::disk(double volumesEvery)
{
    m_disk.setVolumesEvery(volumesEvery);
    return m_disk.read();
}

NetworkStats SystemReaders::interfaces(double nameEvery)
{
    m_interfaces.setNameEvery(nameEvery);
    return m_interfaces.read();
}

SensorStats SystemReaders::sensors()
{
    if (!m_sensors)
        m_sensors = std::make_unique<SensorReader>();
    return m_sensors->read();
}

BatteryStats SystemReaders::battery()
{
    return m_battery.read();
}

std::vector<BluetoothBattery> SystemReaders::bluetooth()
{
    return readBluetoothBatteries();
}

ContainersReport SystemReaders::containers()
{
    return ContainersReader::read();
}

std::vector<SleepBlocker> SystemReaders::sleepBlockers()
{
    return readSleepBlockers();
}

std::vector<Project> SystemReaders::projects(const std::vector<ProcessUsage>& rows, const NetworkRates& rates,
    const ProjectSettings& settings, const ProcessReader::TickTable& ticks)
{
    // One record of when each server was last busy, shared with the command
    // line: idle since, clean-up candidates and what they free read the same in both.
    if (!m_observations) {
        m_observations = std::make_unique<ServerObservations>(ServerObservations::standardFile(),
            ProcFs::clockTicksPerSecond());
        m_projects->setObservations(m_observations.get(), ProjectsPassSeconds);
    }
    // The dev servers' figures are their own shares from the first one on, as
    // the command line reads them: a server process the pass has not walked yet
    // (one just met, or met before the servers were known) is read once as the
    // scan keeps it (see the constructor), and walked first by every pass after.
    // Each walk made for the scan is handed to the reader, so the pass after
    // takes it as the process's first walk instead of walking it again. The
    // folders' other processes are walked as the pass walks any.
    // The connections the last pass's socket dump found, when the last pass
    // made one: no older than the rows (that pass's own, or an earlier one's
    // when the scan started late). An earlier pass's would be stale.
    std::shared_ptr<const std::vector<TcpSocketPort>> connections;
    {
        std::lock_guard lock(m_connectionsLock);
        if (m_connectionsPass == m_passes)
            connections = m_passConnections;
    }
    auto projects = m_projects->scan(rows, rates, settings, ticks, connections.get());
    std::vector<int32_t> pids;
    for (const auto& project : projects) {
        for (const auto& process : project.processes) {
            if (process.server != 0)
                pids.push_back(process.pid);
        }
    }
    {
        std::lock_guard lock(m_processesLock);
        m_processes.walkFirst(std::move(pids));
        for (const auto& [pid, walk] : m_walksForPass)
            m_processes.walkMade(pid, walk);
    }
    m_walksForPass.clear();
    m_observations->saveEvery(std::chrono::seconds(30), currentDate());
    return projects;
}

std::map<int32_t, std::vector<int64_t>> SystemReaders::listeningPorts(const std::vector<int32_t>& pids)
{
    std::vector<ListeningPortsReader::ProcessKey> processes;
    std::vector<ListeningPortsReader::Lineage> lineage;
    processes.reserve(pids.size());
    lineage.reserve(pids.size());
    for (int32_t pid : pids) {
        const auto ticks = m_processes.sampledStartTicks(pid);
        processes.emplace_back(pid, ticks ? ProcessReader::uniqueID(pid, *ticks) : 0);
        const auto parent = m_processes.sampledLineage(pid);
        lineage.push_back({ parent ? parent->first : 0, parent ? parent->second : 0 });
    }
    return m_ports.read(processes, lineage);
}

std::optional<ThermalState> SystemReaders::thermal()
{
    return m_thermal.read();
}

bool SystemReaders::isMainExecutable(const AppIdentity& app, std::string_view path)
{
    return m_processes.grouper().isMainExecutable(app, path);
}

uint32_t SystemReaders::userID()
{
    return uint32_t(getuid());
}

NetworkQualityMonitor& SystemReaders::quality()
{
    if (!m_quality)
        m_quality = std::make_unique<NetworkQualityMonitor>(m_internetHost);
    return *m_quality;
}

void SystemReaders::startQuality()
{
    quality().start();
}

void SystemReaders::stopQuality()
{
    quality().stop();
}

NetworkQualityReport SystemReaders::qualityReport()
{
    return quality().report();
}

} // namespace tarnel
