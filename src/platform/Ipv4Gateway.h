#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The IPv4 default route: the interface it leaves through and its router.
// Only IPv4, because the connection monitor pings IPv4 routers alone.
struct Ipv4Gateway {
    std::string interface;
    std::optional<std::string> router; // dotted IPv4; absent for a route without a gateway

    bool operator==(const Ipv4Gateway&) const = default;
};

// Reads /proc/net/route: of the up default routes (destination and mask 0),
// the one with the lowest metric. The gateway column is the address in the
// kernel's byte order, written as hex.
std::optional<Ipv4Gateway> parseIpv4Gateway(std::string_view text);

std::optional<Ipv4Gateway> readIpv4Gateway(const std::filesystem::path& procRoot = "/proc");

} // namespace tarnel
