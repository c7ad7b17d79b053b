#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One line of /proc/net/wireless: the link of a Wi-Fi interface.
struct WirelessLink {
    std::string interface;
    int level = 0;             // signal, dBm; 0 when there is no link
    std::optional<int> noise;  // dBm; absent when the driver reports none (-256)
};

std::vector<WirelessLink> parseProcNetWireless(std::string_view text);

// Reads the Wi-Fi side of the system: /proc/net/wireless, rfkill and the
// interface folders of /sys/class/net. Roots are parameters so tests can feed
// fixture trees.
class WirelessLinkSource {
public:
    explicit WirelessLinkSource(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys");

    std::vector<WirelessLink> links() const;
    // Interfaces with a "wireless" folder in /sys/class/net, sorted.
    std::vector<std::string> wirelessInterfaces() const;
    // A Wi-Fi radio switched off in software or by a hardware switch.
    bool radioBlocked() const;
    bool isWireless(const std::string& interface) const;
    // Backed by a device (not lo, a bridge, veth, tun, wg …).
    bool isPhysical(const std::string& interface) const;

private:
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
};

} // namespace tarnel
