#include "readers/SleepBlockerReader.h"

#include <algorithm>
#include <limits>
#include <map>

namespace tarnel {
namespace {

// An idle lock keeps the session from going idle: the screen stays on and unlocked (a video
// player, a presentation), and the idle suspend that would follow never comes.
bool locks(const std::string& what, std::string_view kind)
{
    size_t start = 0;
    while (start <= what.size()) {
        size_t end = what.find(':', start);
        if (end == std::string::npos)
            end = what.size();
        if (std::string_view(what).substr(start, end - start) == kind)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::vector<SleepBlocker> sleepBlockersFromInhibitors(const std::vector<systembus::Inhibitor>& inhibitors,
    const std::vector<systembus::DesktopInhibitor>& desktop)
{
    std::vector<SleepBlocker> blockers;
    std::map<int32_t, uint64_t> counts;
    for (const auto& inhibitor : inhibitors) {
        // A delay lock only postpones sleep for a moment; it keeps nothing awake.
        if (inhibitor.mode != "block" || inhibitor.pid > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            continue;
        SleepBlocker blocker;
        if (locks(inhibitor.what, "sleep"))
            blocker.type = "PreventSystemSleep";
        else if (locks(inhibitor.what, "idle"))
            blocker.type = "PreventUserIdleDisplaySleep";
        else
            continue;
        blocker.pid = static_cast<int32_t>(inhibitor.pid);
        blocker.assertionID = ++counts[blocker.pid];
        blocker.reason = !inhibitor.why.empty() ? inhibitor.why : !inhibitor.who.empty() ? inhibitor.who : blocker.type;
        blockers.push_back(std::move(blocker));
    }
    constexpr uint32_t Suspend = 4, Idle = 8;
    for (const auto& inhibitor : desktop) {
        if (inhibitor.pid > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            continue;
        SleepBlocker blocker;
        if (inhibitor.flags & Suspend)
            blocker.type = "PreventSystemSleep";
        else if (inhibitor.flags & Idle)
            blocker.type = "PreventUserIdleDisplaySleep";
        else
            continue; // logout, user switching and automount locks keep nothing awake
        blocker.pid = static_cast<int32_t>(inhibitor.pid);
        blocker.assertionID = ++counts[blocker.pid];
        blocker.reason = !inhibitor.reason.empty() ? inhibitor.reason : !inhibitor.appId.empty() ? inhibitor.appId : blocker.type;
        blockers.push_back(std::move(blocker));
    }
    return blockers;
}

void dateSleepBlockers(std::vector<SleepBlocker>& current, const std::vector<SleepBlocker>& previous, Date now)
{
    // A lock is the same lock while the same process holds it for the same reason; its
    // position among the process's locks moves when another of them is released.
    std::vector<bool> taken(previous.size(), false);
    for (SleepBlocker& blocker : current) {
        blocker.since = now;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            const SleepBlocker& old = previous[i];
            if (!taken[i] && old.pid == blocker.pid && old.type == blocker.type && old.reason == blocker.reason) {
                taken[i] = true;
                blocker.since = old.since.value_or(now);
                break;
            }
        }
    }
    std::stable_sort(current.begin(), current.end(),
        [](const SleepBlocker& a, const SleepBlocker& b) { return a.since.value_or(Date::max()) < b.since.value_or(Date::max()); });
}

std::vector<SleepBlocker> readSleepBlockers(const std::string& systemBus, const std::string& sessionBus)
{
    auto inhibitors = systembus::listInhibitors(systemBus);
    auto desktop = systembus::listDesktopInhibitors(sessionBus);
    return sleepBlockersFromInhibitors(inhibitors.value_or(std::vector<systembus::Inhibitor> {}),
        desktop.value_or(std::vector<systembus::DesktopInhibitor> {}));
}

} // namespace tarnel
