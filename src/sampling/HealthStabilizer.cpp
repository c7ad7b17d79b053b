/*
 * Smooths the changing verdicts of successive samples into a steady list. Each stabilize call
 * drops expired suppressions, records the problems it was given, forgets those gone for too long,
 * and then shows the ones old enough, sorted by urgency. The two suppress methods remove tracked
 * problems and block their keys for a while. State is kept per key, so a problem must keep its key
 * from sample to sample.
 */
#include "sampling/HealthStabilizer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

namespace tarnel {

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr auto SuppressFor = 15s;
constexpr auto LingerFor = 60s;

// Keys missing from this list disappear with the first sample that no longer reports them.
constexpr std::array<std::string_view, 6> LingeringKeys { HealthStatus::MemoryCriticalKey,
    HealthStatus::MemoryTightKey, HealthStatus::ThermalKey, HealthStatus::CPUBusyKey, HealthStatus::SwapKey,
    HealthStatus::NetworkUnsteadyKey };
constexpr std::array<std::string_view, 3> QuickKeys { HealthStatus::MemoryCriticalKey, HealthStatus::ThermalKey,
    HealthStatus::CPUBusyKey };
// Most urgent first. Entries are compared as prefixes, which lets the one insight entry cover keys
// that end in an insight's own id.
constexpr std::array<std::string_view, 10> RankPrefixes { HealthStatus::MemoryCriticalKey, HealthStatus::ThermalKey,
    HealthStatus::CPUBusyKey, HealthStatus::DiskFullKey, HealthStatus::BatteryLowKey, HealthStatus::MemoryTightKey,
    HealthStatus::NetworkUnsteadyKey, HealthStatus::ServersIdleKey, "insight", HealthStatus::SwapKey };

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// How long a key must have been seen before it shows.
Seconds waitingTime(const std::string& key)
{
    if (key == HealthStatus::NetworkUnsteadyKey)
        return 20s;
    if (key == HealthStatus::MemoryTightKey || key == HealthStatus::SwapKey)
        return 120s;
    if (listed(QuickKeys, key))
        return 10s;
    // Everything else shows in the very call that first reports it, since an age of 0 already
    // meets a wait of 0.
    return 0s;
}

std::size_t rank(const std::string& key)
{
    for (std::size_t i = 0; i < RankPrefixes.size(); ++i) {
        if (key.starts_with(RankPrefixes[i]))
            return i;
    }
    return RankPrefixes.size();
}

} // namespace

std::vector<HealthStatus> HealthStabilizer::stabilize(const std::vector<HealthStatus>& verdicts, Date now)
{
    std::erase_if(m_suppressed, [now](const auto& entry) { return entry.second <= now; });

    for (const auto& status : verdicts) {
        // A suppressed problem isn't tracked either, so its waiting time starts afresh once the
        // suppression has run out.
        if (status.level == HealthStatus::Level::good || m_suppressed.contains(status.key))
            continue;
        auto found = m_tracked.find(status.key);
        if (found != m_tracked.end()) {
            // The text and action follow the newest verdict while firstSeen stays, so changing
            // figures don't restart the wait.
            found->second.status = status;
            found->second.lastSeen = now;
        } else {
            m_tracked.emplace(status.key, Tracked { status, now, now });
        }
    }

    std::erase_if(m_tracked, [now](const auto& entry) {
        const Tracked& tracked = entry.second;
        if (tracked.lastSeen == now)
            return false;
        // A lingering key last seen 59 s ago stays and one last seen 60 s ago goes. A problem that
        // returns within the grace keeps its firstSeen and needs no new wait.
        const Seconds grace = listed(LingeringKeys, entry.first) ? Seconds(LingerFor) : Seconds(0);
        return !(Seconds(now - tracked.lastSeen) < grace);
    });

    std::vector<HealthStatus> shown;
    for (const auto& [key, tracked] : m_tracked) {
        if (Seconds(now - tracked.firstSeen) >= waitingTime(key))
            shown.push_back(tracked.status);
    }
    // The map yields keys in alphabetical order, and the stable sort keeps that order among equal
    // ranks.
    std::stable_sort(shown.begin(), shown.end(),
        [](const HealthStatus& a, const HealthStatus& b) { return rank(a.key) < rank(b.key); });
    const bool critical = std::any_of(shown.begin(), shown.end(),
        [](const HealthStatus& s) { return s.key == HealthStatus::MemoryCriticalKey; });
    // One sample has a single pressure level, but lingering can keep both memory problems alive.
    // The milder one is only hidden here and stays tracked, so it keeps its age.
    if (critical)
        std::erase_if(shown, [](const HealthStatus& s) { return s.key == HealthStatus::MemoryTightKey; });

    if (!shown.empty())
        return shown;
    // HealthStatus::evaluate supplies a good verdict only when it found no problem. While all
    // problems are still waiting or suppressed there is none to pass on, so a plain one without
    // detail is built below.
    for (const auto& status : verdicts) {
        if (status.level == HealthStatus::Level::good)
            return { status };
    }
    return { HealthStatus { HealthStatus::Level::good, std::string(HealthStatus::GoodTitle), "", std::nullopt,
        std::string(HealthStatus::GoodKey) } };
}

void HealthStabilizer::suppressIdleServers(Date now)
{
    const std::string key(HealthStatus::ServersIdleKey);
    // Forgetting the entry resets firstSeen as well. Servers still reported idle after the 15 s
    // show again at once, as this key has no waiting time.
    std::erase_if(m_tracked, [&key](const auto& entry) { return entry.second.status.key == key; });
    m_suppressed[key] = now + std::chrono::duration_cast<Date::duration>(SuppressFor);
}

void HealthStabilizer::suppressApp(Date now, const std::string& appID)
{
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        const auto& action = it->second.status.action;
        // Only problems whose action names the app are affected. The suppression is by key, so a
        // processor verdict about another app under the same key is held back for that time too.
        const bool aboutApp = action
            && (action->kind == HealthStatus::Action::Kind::quit || action->kind == HealthStatus::Action::Kind::inspect)
            && action->appID == appID;
        if (aboutApp) {
            m_suppressed[it->second.status.key] = now + std::chrono::duration_cast<Date::duration>(SuppressFor);
            it = m_tracked.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace tarnel
