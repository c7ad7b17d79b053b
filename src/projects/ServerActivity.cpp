#include "projects/ServerActivity.h"

#include <algorithm>

namespace tarnel {

namespace {

constexpr double BusyCores = 0.005;
constexpr double BusyBytesPerSecond = 512;
constexpr std::chrono::seconds HistoryWindow { 600 };
constexpr std::chrono::seconds IdleAfter { 900 };
constexpr std::chrono::seconds BarelyUsedAfter { 86'400 };
constexpr std::chrono::seconds BaselineDelay { 180 };
constexpr std::chrono::seconds MinimumWindow { 240 };

double seconds(Date::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

bool ServerActivity::isBusy(double cpu, const std::optional<std::pair<double, double>>& rates)
{
    if (cpu > BusyCores)
        return true;
    return rates && rates->first + rates->second > BusyBytesPerSecond;
}

void ServerActivity::recordActivity(int32_t pid, uint64_t uniqueID, bool busy, Date now)
{
    if (busy) {
        m_lastActive[pid] = { uniqueID, now };
        return;
    }
    // The pid now belongs to another process, whose activity is not known yet.
    auto it = m_lastActive.find(pid);
    if (it != m_lastActive.end() && it->second.uniqueID != uniqueID)
        m_lastActive.erase(it);
}

void ServerActivity::recordLifetime(int32_t pid, Date started, double cpuSeconds, Date now)
{
    m_lifetimeCPU[pid] = cpuSeconds / std::max(seconds(now - started), 1.0);
}

void ServerActivity::prune(const std::set<int32_t>& pids)
{
    std::erase_if(m_lastActive, [&](const auto& entry) { return !pids.contains(entry.first); });
    std::erase_if(m_lifetimeCPU, [&](const auto& entry) { return !pids.contains(entry.first); });
}

std::optional<ServerActivity::LastActive> ServerActivity::lastActive(int32_t pid) const
{
    auto it = m_lastActive.find(pid);
    if (it == m_lastActive.end())
        return std::nullopt;
    return it->second;
}

std::optional<double> ServerActivity::lifetimeCPU(int32_t pid) const
{
    auto it = m_lifetimeCPU.find(pid);
    if (it == m_lifetimeCPU.end())
        return std::nullopt;
    return it->second;
}

std::vector<ServerSample> ServerActivity::recordHistory(const std::string& root, uint64_t memory, double cpu, Date now)
{
    auto& samples = m_histories[root];
    samples.push_back({ now, memory, cpu });
    const Date cutoff = now - HistoryWindow;
    auto firstKept = std::find_if(samples.begin(), samples.end(), [&](const ServerSample& s) { return s.date >= cutoff; });
    samples.erase(samples.begin(), firstKept);
    return samples;
}

void ServerActivity::keepHistories(const std::set<std::string>& roots)
{
    std::erase_if(m_histories, [&](const auto& entry) { return !roots.contains(entry.first); });
}

std::optional<ServerLeak> ServerActivity::leak(const Project& project, const ProjectSettings& settings, Date now)
{
    const uint64_t total = project.memory();
    if (total >= settings.leakBytes)
        return ServerLeak { ServerLeak::Kind::large, 0, 600 };
    const Date start = project.startedAt().value_or(now);
    auto baseline = std::find_if(project.history.begin(), project.history.end(),
        [&](const ServerSample& s) { return s.date >= start + BaselineDelay; });
    if (baseline == project.history.end())
        return std::nullopt;
    const auto age = now - baseline->date;
    if (age < MinimumWindow)
        return std::nullopt;
    const uint64_t growth = total > baseline->memory ? total - baseline->memory : 0;
    if (growth >= settings.growthBytes)
        return ServerLeak { ServerLeak::Kind::growing, growth, seconds(age) };
    return std::nullopt;
}

ProjectStatus ServerActivity::status(const StatusFacts& facts, Date launched, Date now)
{
    if (facts.busyNonShell)
        return ProjectStatus::working();
    if (!facts.listening)
        return ProjectStatus::none();
    const Date upSince = facts.earliestStart.value_or(launched);
    if (!facts.latestActive) {
        if (now - upSince > BarelyUsedAfter && facts.quiet)
            return ProjectStatus::barelyUsed(upSince);
        const Date since = std::max(launched, upSince);
        return now - since >= IdleAfter ? ProjectStatus::idle(since) : ProjectStatus::none();
    }
    return now - *facts.latestActive >= IdleAfter ? ProjectStatus::idle(*facts.latestActive) : ProjectStatus::none();
}

} // namespace tarnel
