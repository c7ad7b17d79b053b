#pragma once

#include "model/Date.h"
#include "sampling/HealthStatus.h"

#include <map>
#include <string>
#include <vector>

namespace tarnel {

// Sits between the raw verdicts of each sample and the screen: a problem shows
// only once it has lasted long enough, the serious ones linger a while after
// they cleared, and a problem the user just acted on stays hidden for 15 s.
// Main thread only; the time always comes from the caller.
class HealthStabilizer {
public:
    struct Tracked {
        HealthStatus status;
        Date firstSeen {};
        Date lastSeen {};
    };

    // The verdicts to show now, never empty.
    std::vector<HealthStatus> stabilize(const std::vector<HealthStatus>& verdicts, Date now);
    // After the user stopped the idle servers.
    void suppressIdleServers(Date now);
    // After the user quit an app.
    void suppressApp(Date now, const std::string& appID);

    const std::map<std::string, Tracked>& tracked() const { return m_tracked; }

private:
    std::map<std::string, Tracked> m_tracked;
    std::map<std::string, Date> m_suppressed;
};

} // namespace tarnel
