#include "readers/GPUReader.h"

#include <algorithm>

namespace tarnel {
namespace {

constexpr uint64_t ScanEvery = 60'000'000'000ull;
constexpr size_t UtilizationWindow = 3;

// The busiest engine class of the busiest device, from the clients seen in both readings: a
// client that closed takes its time with it, and one that opened has nothing to compare with.
double busiestEngineShare(const std::map<std::string, DrmClientTime>& before, const std::vector<DrmClientTime>& now,
    double elapsedNanoseconds)
{
    std::map<std::string, std::map<std::string, double>> busy; // device → engine → share
    for (const DrmClientTime& client : now) {
        const auto old = before.find(client.clientKey);
        if (old == before.end())
            continue;
        for (const auto& [engine, time] : client.engines) {
            const auto previous = old->second.engines.find(engine);
            if (previous == old->second.engines.end())
                continue;
            if (auto share = engineBusyShare(previous->second, time, elapsedNanoseconds))
                busy[client.device][engine] += *share;
        }
    }
    double highest = 0;
    for (const auto& [device, engines] : busy)
        for (const auto& [engine, share] : engines)
            highest = std::max(highest, share);
    return std::min(highest, 1.0);
}

// Each process's share of the engines since the last reading: what its clients kept busy,
// summed over the engine classes.
GPUReader::Shares processShares(const std::map<std::string, DrmClientTime>& before, const std::vector<DrmClientTime>& now,
    double elapsedNanoseconds)
{
    GPUReader::Shares shares;
    for (const DrmClientTime& client : now) {
        const auto old = before.find(client.clientKey);
        if (old == before.end() || old->second.pid != client.pid)
            continue;
        std::optional<double> sum;
        for (const auto& [engine, time] : client.engines) {
            const auto previous = old->second.engines.find(engine);
            if (previous == old->second.engines.end())
                continue;
            if (auto share = engineBusyShare(previous->second, time, elapsedNanoseconds))
                sum = sum.value_or(0) + *share;
        }
        if (sum)
            shares[client.pid] = std::min(shares[client.pid] + *sum, 1.0);
    }
    return shares;
}

} // namespace

GPUReader::GPUReader(std::filesystem::path sysRoot, std::filesystem::path procRoot, ReaderClock clock)
    : m_sysRoot(std::move(sysRoot))
    , m_procRoot(std::move(procRoot))
    , m_clock(std::move(clock))
{
}

GPUReader::GPUReader(AcceleratorSource accelerators, EngineTimeSource engineTimes, ReaderClock clock)
    : m_clock(std::move(clock))
    , m_acceleratorSource(std::move(accelerators))
    , m_engineTimeSource(std::move(engineTimes))
{
}

std::vector<GPUReader::Accelerator> GPUReader::readAccelerators()
{
    if (m_acceleratorSource)
        return m_acceleratorSource();
    uint64_t now = m_clock();
    if ((m_cards.empty() && !m_nvml) || now - m_lastScan > ScanEvery) {
        m_cards = discoverDrmCards(m_sysRoot);
        // The PCI name list is large: look each card up once per scan, not per reading.
        m_cardNames.clear();
        for (const auto& card : m_cards) {
            auto name = card.productName ? card.productName : lookupPciName(card.vendor, card.device);
            m_cardNames.push_back(name ? name : vendorGraphicsName(card.vendor));
        }
        // NVIDIA's proprietary driver offers nothing in sysfs; its library does.
        bool nvidia = std::any_of(m_cards.begin(), m_cards.end(), [](const DrmCard& card) { return card.driver == "nvidia"; });
        if (nvidia && !m_nvml) {
            auto nvml = std::make_unique<NvmlLibrary>();
            if (nvml->available())
                m_nvml = std::move(nvml);
        }
        m_lastScan = now;
    }
    std::vector<Accelerator> accelerators;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        const DrmCard& card = m_cards[i];
        if (card.driver == "nvidia" && m_nvml)
            continue;
        Accelerator accelerator;
        accelerator.utilization = readBusyShare(card);
        accelerator.memory = readVramUsed(card);
        accelerator.name = m_cardNames[i];
        accelerators.push_back(std::move(accelerator));
    }
    if (m_nvml) {
        for (auto& reading : m_nvml->read()) {
            Accelerator accelerator;
            accelerator.utilization = reading.utilization;
            accelerator.memory = reading.memoryUsed;
            if (!reading.name.empty())
                accelerator.name = reading.name;
            accelerators.push_back(std::move(accelerator));
        }
    }
    return accelerators;
}

std::pair<GPUStats, GPUReader::Shares> GPUReader::read(bool perApp)
{
    std::optional<double> best;
    std::optional<uint64_t> memory;
    const std::vector<Accelerator> accelerators = readAccelerators();
    for (const auto& accelerator : accelerators) {
        if (accelerator.utilization)
            best = std::max(best.value_or(0.0), std::clamp(*accelerator.utilization, 0.0, 1.0));
        if (accelerator.memory)
            memory = memory.value_or(0) + *accelerator.memory;
        if (!m_name && accelerator.name && !accelerator.name->empty())
            m_name = accelerator.name;
    }

    // A card whose driver says nothing of how busy it is: the engine times tell, and they
    // are read on every pass for it, not only when the apps' shares are asked for.
    const bool engineBusyNeeded = !best && !accelerators.empty();
    if (perApp || engineBusyNeeded)
        readEngines();
    if (!best && engineBusyNeeded)
        best = m_engineBusy;

    GPUStats stats;
    stats.name = m_name.value_or("");
    if (best) {
        m_recentUtilization.push_back(*best);
        while (m_recentUtilization.size() > UtilizationWindow)
            m_recentUtilization.erase(m_recentUtilization.begin());
        double sum = 0;
        for (double value : m_recentUtilization)
            sum += value;
        stats.utilization = sum / static_cast<double>(m_recentUtilization.size());
    }
    stats.memoryInUse = memory;

    stats.perAppAvailable = m_lastAppUsageFound;
    return { stats, m_lastPerProcess };
}

void GPUReader::readEngines()
{
    // Without a DRM card no descriptor can be a DRM client: skip the walk.
    DrmEngineUsage usage;
    if (m_engineTimeSource)
        usage = m_engineTimeSource();
    else if (!m_cards.empty())
        usage = readDrmEngineUsage(m_procRoot);
    const uint64_t t = m_clock();
    Shares shares;
    m_engineBusy.reset();
    if (m_previousTime != 0 && t > m_previousTime) {
        const double elapsed = static_cast<double>(t - m_previousTime);
        shares = processShares(m_previousClients, usage.clients, elapsed);
        m_engineBusy = busiestEngineShare(m_previousClients, usage.clients, elapsed);
    }
    m_lastAppUsageFound = !usage.clients.empty();
    m_previousClients.clear();
    for (DrmClientTime& client : usage.clients) {
        std::string key = client.clientKey;
        m_previousClients.emplace(std::move(key), std::move(client));
    }
    m_previousTime = t;
    m_lastPerProcess = std::move(shares);
}

} // namespace tarnel
