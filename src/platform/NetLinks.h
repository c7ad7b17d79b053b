#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct LinkCounters {
    std::string name;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};

// What kind of link an interface is, from <sysRoot>/class/net/<name>.
enum class LinkKind {
    Physical, // has a device behind it (wired)
    WiFi,     // physical and wireless
    Tunnel,   // tun, tap, wg, ppp: a VPN
    Other,    // loopback, bridges, veth, docker0, …
};

// The interface that carries the default route, with the router's address.
struct DefaultRoute {
    std::string interface;
    std::string gateway; // dotted IPv4 or IPv6 text; empty when the route has none
};

// Parses /proc/net/dev; an interface line with garbage counters is left out.
std::vector<LinkCounters> parseNetDev(std::string_view text);
std::vector<LinkCounters> readNetDev(const std::filesystem::path& procRoot);

LinkKind classifyLink(const std::filesystem::path& sysRoot, const std::string& name);

// The default IPv4 route of the lowest metric from /proc/net/route; failing
// that, the default IPv6 route from /proc/net/ipv6_route.
std::optional<DefaultRoute> parseDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes);
std::optional<DefaultRoute> readDefaultRoute(const std::filesystem::path& procRoot);

} // namespace tarnel
