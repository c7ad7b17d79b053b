#pragma once

#include "model/AppUsage.h"
#include "model/Snapshot.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class Preferences;

namespace settings {

// The five alert rules of the Alerts page, in their order.
enum class SettingsAlertRule { cpu, memory, disk, network, diskFull };
inline constexpr std::array AllAlertRules { SettingsAlertRule::cpu, SettingsAlertRule::memory,
    SettingsAlertRule::disk, SettingsAlertRule::network, SettingsAlertRule::diskFull };

// The names and figures the example notification is written with: real apps of this
// computer where there are suitable ones, fixed names otherwise.
struct SettingsExampleApps {
    std::string cpu;
    std::string memory;
    double memoryUsed = 0; // bytes
    std::string disk;
    std::string network;
    std::string volume;
    double volumeFree = 0; // bytes

    // `home` is the user's home folder; `ownBundlePath` this program's own desktop entry.
    static SettingsExampleApps make(const std::vector<AppUsage>& steadyApps, const Snapshot& snapshot,
        const std::string& home, const std::optional<std::string>& ownBundlePath);
};

// The example notification of one rule: the line above it, its title and its detail.
struct AlertExample {
    std::string caption;
    std::string title;
    std::string detail;
};
AlertExample alertExample(SettingsAlertRule rule, const SettingsExampleApps& apps, const Preferences& preferences,
    int64_t activeProcessors);

} // namespace settings
} // namespace tarnel
