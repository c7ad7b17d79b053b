#include "projects/ServerObservations.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/XdgDirs.h"
#include "projects/ServerActivity.h"
#include "projects/SmallTextFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tarnel {

namespace {

constexpr int64_t MaxFileBytes = 4 << 20;
constexpr double KeepUnseenSeconds = 86'400;

double secondsOf(Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// A whole number stored under key, none when the entry is no object, the key
// is missing or holds anything else (a string, null, an array, a fraction).
std::optional<int64_t> observationInteger(const nlohmann::json& item, const char* key)
{
    if (!item.is_object())
        return std::nullopt;
    const auto found = item.find(key);
    if (found == item.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<uint64_t>();
        return value <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(value)) : std::nullopt;
    }
    if (found->is_number_integer())
        return found->get<int64_t>();
    return std::nullopt;
}

// A finite number stored under key, none otherwise.
std::optional<double> observationNumber(const nlohmann::json& item, const char* key)
{
    if (!item.is_object())
        return std::nullopt;
    const auto found = item.find(key);
    if (found == item.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::filesystem::path ServerObservations::standardFile()
{
    return xdg::stateHome() / "tarnel" / "server-activity.json";
}

ServerObservations::ServerObservations(std::filesystem::path file, uint64_t ticksPerSecond)
    : m_file(std::move(file))
    , m_ticksPerSecond(std::max<uint64_t>(ticksPerSecond, 1))
{
    auto text = readSmallTextFile(m_file.string(), MaxFileBytes);
    if (!text)
        return;
    const auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object() || !document.contains("processes") || !document["processes"].is_array()) {
        setAside();
        return;
    }
    for (const auto& item : document["processes"]) {
        // An entry with a field of the wrong type is dropped; the others stand.
        const auto pid = observationInteger(item, "pid");
        const auto start = observationInteger(item, "startTicks");
        const auto seen = observationNumber(item, "seen");
        const auto cpuTicks = item.is_object() && item.contains("cpuTicks") ? observationInteger(item, "cpuTicks")
                                                                            : std::optional<int64_t>(0);
        if (!pid || !start || !seen || !cpuTicks || *pid < 2 || *pid > INT32_MAX || *start <= 0 || *cpuTicks < 0)
            continue;
        Entry entry;
        entry.cpuTicks = uint64_t(*cpuTicks);
        entry.seen = *seen;
        entry.firstSeen = observationNumber(item, "firstSeen").value_or(*seen);
        if (entry.firstSeen > *seen)
            entry.firstSeen = *seen;
        if (const auto active = observationNumber(item, "active"))
            entry.active = std::min(*active, *seen);
        m_earlier[{ int32_t(*pid), uint64_t(*start) }] = entry;
    }
}

void ServerObservations::setAside() const
{
    // Not ours to understand: kept beside, never deleted, and the run goes on
    // knowing less.
    auto aside = m_file;
    aside += ".corrupt-" + std::to_string(int64_t(wallClockSeconds()));
    std::error_code error;
    std::filesystem::rename(m_file, aside, error);
    std::fprintf(stderr, "Tarnel: the server activity file %s is damaged%s.\n", m_file.c_str(),
        error ? "" : ("; it was kept as " + aside.string()).c_str());
}

bool ServerObservations::observe(int32_t pid, uint64_t startTicks, uint64_t cpuTicks, Date now, bool busyInWindow,
    double windowCPU, double windowSeconds, bool traffic)
{
    const double at = secondsOf(now);
    const Key key { pid, startTicks };
    Entry entry;
    bool busy = false;
    // This run's own last look when it had one, else an earlier run's.
    const Entry* before = nullptr;
    if (auto own = m_now.find(key); own != m_now.end())
        before = &own->second;
    else if (auto earlier = m_earlier.find(key); earlier != m_earlier.end())
        before = &earlier->second;
    if (before && at > before->seen && cpuTicks >= before->cpuTicks) {
        busy = ServerActivity::isBusyOver(double(cpuTicks - before->cpuTicks), at - before->seen, m_ticksPerSecond);
        entry.firstSeen = before->firstSeen;
        entry.active = before->active;
    } else {
        // A tick is 1/100 s: in a 0.6 s window one of them reads 1.67 %. Only more
        // than one is a sign of work.
        const double windowTicks = std::round(windowCPU * std::max(windowSeconds, 0.0) * double(m_ticksPerSecond));
        busy = busyInWindow && ServerActivity::isBusyOver(windowTicks, windowSeconds, m_ticksPerSecond);
        entry.firstSeen = before && before->firstSeen <= at ? before->firstSeen : at;
        if (before && before->active && *before->active <= at)
            entry.active = before->active;
    }
    busy = busy || traffic;
    entry.cpuTicks = cpuTicks;
    entry.seen = at;
    if (busy)
        entry.active = at;
    const auto own = m_now.find(key);
    if (own == m_now.end() || own->second.cpuTicks != entry.cpuTicks || own->second.firstSeen != entry.firstSeen
        || own->second.active != entry.active)
        m_changed = true;
    m_now.insert_or_assign(key, entry);
    return busy;
}

void ServerObservations::keepOnly(const std::vector<int32_t>& live)
{
    const auto gone = [&](const auto& item) { return !std::binary_search(live.begin(), live.end(), item.first.first); };
    if (std::erase_if(m_now, gone) > 0)
        m_changed = true;
}

void ServerObservations::saveEvery(std::chrono::seconds interval, Date now)
{
    if (!m_lastSave) {
        m_lastSave = now;
        return;
    }
    if (now >= *m_lastSave && (now - *m_lastSave < interval || (!m_changed && now - *m_lastSave < SeenRewriteSeconds)))
        return;
    m_lastSave = now;
    m_changed = false;
    save();
}

std::optional<Date> ServerObservations::lastActive(int32_t pid, uint64_t startTicks) const
{
    const auto& entries = m_now.contains({ pid, startTicks }) ? m_now : m_earlier;
    auto it = entries.find({ pid, startTicks });
    if (it == entries.end())
        return std::nullopt;
    return dateFromSecondsSince1970(it->second.active.value_or(it->second.firstSeen));
}

void ServerObservations::save() const
{
    nlohmann::json processes = nlohmann::json::array();
    // What this run could not see is kept, not judged: another run (in another
    // pid namespace, say) may still be watching it. A day unseen drops it.
    auto entries = m_now;
    double latest = m_now.empty() ? secondsOf(currentDate()) : 0;
    for (const auto& [key, entry] : m_now)
        latest = std::max(latest, entry.seen);
    for (const auto& [key, entry] : m_earlier) {
        if (!entries.contains(key) && latest - entry.seen <= KeepUnseenSeconds)
            entries.emplace(key, entry);
    }
    for (const auto& [key, entry] : entries) {
        nlohmann::json item { { "pid", key.first }, { "startTicks", key.second }, { "cpuTicks", entry.cpuTicks },
            { "seen", entry.seen }, { "firstSeen", entry.firstSeen } };
        if (entry.active)
            item["active"] = *entry.active;
        processes.push_back(std::move(item));
    }
    const nlohmann::json document { { "processes", std::move(processes) } };
    // Best effort: without the file the next run only knows less.
    writeFileAtomically(m_file, document.dump(), std::filesystem::perms(0600));
}

} // namespace tarnel
