/*
 * Judges from successive samples whether a process did any work and whether a project's server is
 * idle, barely used or leaking. Readings are kept per pid (tick counts, last busy time, lifetime
 * load) and per project root (history) until prune or keepHistories drops them. The busy tests,
 * leak and status work on their arguments alone, so a caller records first and then passes in what
 * was recorded.
 */
#include "projects/ServerActivity.h"

#include <algorithm>

namespace tarnel {

namespace {

constexpr double BusyCores = 0.005;
constexpr double BusyBytesPerSecond = 512;
constexpr double NoiseTicks = 2;
constexpr std::chrono::seconds HistoryWindow { 600 };
constexpr std::chrono::seconds IdleAfter { 900 };
constexpr std::chrono::seconds BarelyUsedAfter { 86'400 };
// Samples from the first 180 s after the start can't be the baseline, so memory taken while
// starting up doesn't count as growth.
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

bool ServerActivity::isBusyOver(double ticks, double seconds, uint64_t ticksPerSecond,
    const std::optional<std::pair<double, double>>& rates)
{
    // Traffic is judged before the guards below, so a caller without a usable interval can pass
    // zeros and still get a verdict.
    if (rates && rates->first + rates->second > BusyBytesPerSecond)
        return true;
    if (ticks < NoiseTicks || seconds <= 0)
        return false;
    // At 100 ticks per second, 6 ticks in 10 s are 0.006 cores and count as busy; 4 ticks are
    // 0.004 and don't.
    return ticks / double(std::max<uint64_t>(ticksPerSecond, 1)) / seconds > BusyCores;
}

bool ServerActivity::observeTicks(int32_t pid, uint64_t startTicks, uint64_t cpuTicks, Date now,
    uint64_t ticksPerSecond, const std::optional<std::pair<double, double>>& rates)
{
    auto [it, added] = m_ticks.try_emplace(pid, TickRecord { startTicks, cpuTicks, now });
    // Without an earlier reading of the same process there is no interval to measure, so this
    // reading starts one. A tick count that went down would wrap in the unsigned subtraction
    // below.
    if (added || it->second.startTicks != startTicks || cpuTicks < it->second.cpuTicks || now <= it->second.date) {
        it->second = { startTicks, cpuTicks, now };
        return isBusyOver(0, 0, ticksPerSecond, rates);
    }
    const bool busy = isBusyOver(double(cpuTicks - it->second.cpuTicks), seconds(now - it->second.date),
        ticksPerSecond, rates);
    it->second = { startTicks, cpuTicks, now };
    return busy;
}

void ServerActivity::recordActivity(int32_t pid, uint64_t uniqueID, bool busy, Date now)
{
    if (busy) {
        // A quiet pass leaves this date standing; idle time is counted from it.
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
    // The floor of one second keeps a newborn's load from being inflated: 0.5 s of work after 0.1
    // s gives 0.5, not 5.
    m_lifetimeCPU[pid] = cpuSeconds / std::max(seconds(now - started), 1.0);
}

void ServerActivity::prune(const std::vector<int32_t>& pids)
{
    // The binary search needs ascending pids; in an unsorted list it could miss live ones and drop
    // their records.
    const auto gone = [&](const auto& entry) { return !std::binary_search(pids.begin(), pids.end(), entry.first); };
    std::erase_if(m_lastActive, gone);
    std::erase_if(m_lifetimeCPU, gone);
    std::erase_if(m_ticks, gone);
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
    // The oldest kept sample past the delay. As old samples leave the history the baseline moves
    // along, so growth covers ten minutes at most.
    auto baseline = std::find_if(project.history.begin(), project.history.end(),
        [&](const ServerSample& s) { return s.date >= start + BaselineDelay; });
    if (baseline == project.history.end())
        return std::nullopt;
    const auto age = now - baseline->date;
    // With the delay this means no growth verdict before about 420 s of running.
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
        // Nothing is known from before the launch, so a server up for three hours still shows no
        // idle status until 15 minutes after it.
        const Date since = std::max(launched, upSince);
        return now - since >= IdleAfter ? ProjectStatus::idle(since) : ProjectStatus::none();
    }
    return now - *facts.latestActive >= IdleAfter ? ProjectStatus::idle(*facts.latestActive) : ProjectStatus::none();
}

} // namespace tarnel
