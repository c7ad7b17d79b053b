#pragma once

#include "model/Date.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tarnel {

// The alert rules the insight engine runs with. Default-constructed: the
// built-in rules, with this machine's processor count.
struct AlertSettings {
    bool enabled = true;
    bool notify = true;
    bool cpuEnabled = true;
    double cpuThreshold = 0.8; // a fraction of one core
    int64_t cpuMinutes = 10;
    bool memoryEnabled = true;
    double memoryGrowthGB = 1.0;
    bool diskEnabled = true;
    double diskGB = 2.0;
    bool networkEnabled = true;
    double networkGB = 2.0;
    bool diskFullEnabled = true;
    std::set<std::string> muted; // app identifiers
    bool serverLeakEnabled = true;
    std::map<std::string, Date> snoozedServers; // server key → end of its snooze
    bool cpuPerCore = false;
    int64_t coreCount;

    AlertSettings();
    friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

} // namespace tarnel
