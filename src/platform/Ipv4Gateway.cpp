#include "platform/Ipv4Gateway.h"

#include "platform/NetLinks.h"
#include "platform/SysFs.h"

namespace tarnel {

// The route table is parsed in one place; this is its IPv4-only view for the
// connection monitor, which pings IPv4 routers alone.
std::optional<Ipv4Gateway> parseIpv4Gateway(std::string_view text)
{
    auto route = parseDefaultRoute(text, {});
    if (!route)
        return std::nullopt;
    Ipv4Gateway gateway { route->interface, std::nullopt };
    if (!route->gateway.empty())
        gateway.router = route->gateway;
    return gateway;
}

std::optional<Ipv4Gateway> readIpv4Gateway(const std::filesystem::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "net" / "route");
    return text ? parseIpv4Gateway(*text) : std::nullopt;
}

} // namespace tarnel
