#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The IPv4 default route: the interface it leaves through and its router.
struct DefaultRoute {
    std::string interface;
    std::optional<std::string> router; // dotted IPv4; absent for a route without a gateway

    bool operator==(const DefaultRoute&) const = default;
};

// Reads /proc/net/route: of the up default routes (destination and mask 0),
// the one with the lowest metric. The gateway column is the address in the
// kernel's byte order, written as hex.
std::optional<DefaultRoute> parseDefaultRoute(std::string_view text);

std::optional<DefaultRoute> readDefaultRoute(const std::filesystem::path& procRoot = "/proc");

} // namespace tarnel
