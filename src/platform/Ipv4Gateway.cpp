#include "platform/Ipv4Gateway.h"

#include "base/AtomicFile.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include <arpa/inet.h>

namespace tarnel {
namespace {

bool hexNumber(const std::string& text, uint32_t& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::optional<Ipv4Gateway> parseIpv4Gateway(std::string_view text)
{
    constexpr uint32_t RouteUp = 0x1;
    constexpr uint32_t RouteGateway = 0x2;
    std::istringstream lines { std::string(text) };
    std::string line;
    std::getline(lines, line); // column titles
    std::optional<Ipv4Gateway> best;
    uint32_t bestMetric = std::numeric_limits<uint32_t>::max();
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::vector<std::string> f;
        for (std::string c; columns >> c;)
            f.push_back(c);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        if (f.size() < 8)
            continue;
        uint32_t destination = 0, gateway = 0, flags = 0, mask = 0;
        uint32_t metric = 0;
        auto [end, ec] = std::from_chars(f[6].data(), f[6].data() + f[6].size(), metric);
        if (!hexNumber(f[1], destination) || !hexNumber(f[2], gateway) || !hexNumber(f[3], flags)
            || !hexNumber(f[7], mask) || ec != std::errc() || end != f[6].data() + f[6].size())
            continue;
        if (destination != 0 || mask != 0 || !(flags & RouteUp))
            continue;
        if (best && metric >= bestMetric)
            continue;
        Ipv4Gateway route { f[0], std::nullopt };
        if (flags & RouteGateway) {
            // The kernel prints the address as it lies in memory (network
            // order) read as a host-order number, so on any machine the value
            // read back is again the address in network order.
            in_addr address {};
            address.s_addr = gateway;
            char textAddress[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address, textAddress, sizeof textAddress))
                route.router = textAddress;
        }
        best = route;
        bestMetric = metric;
    }
    return best;
}

std::optional<Ipv4Gateway> readIpv4Gateway(const std::filesystem::path& procRoot)
{
    std::error_code error;
    std::string text = readFile(procRoot / "net" / "route", error);
    if (error)
        return std::nullopt;
    return parseIpv4Gateway(text);
}

} // namespace tarnel
