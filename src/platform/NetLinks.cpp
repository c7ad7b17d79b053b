/*
 * Turns the kernel's tables of interfaces and routes, and an interface's sysfs folder, into byte
 * counters, a link kind and the default route. The read functions load text under a proc root and
 * pass it to the matching parse function, which opens no file itself. A table that cannot be read
 * counts as an empty one, and a malformed line is skipped without spoiling the others. Nothing is
 * kept between calls, so they can come in any order.
 */
#include "platform/NetLinks.h"

#include "platform/SysFs.h"

#include <arpa/inet.h>

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> parseHex32(std::string_view text)
{
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops quietly at the first character that is no hex digit, so the end is checked
    // too: "12g" and "0x10" give nullopt, as does a value above 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<LinkCounters> parseNetDev(std::string_view text)
{
    std::vector<LinkCounters> out;
    sysfs::forEachLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        // The two heading lines of /proc/net/dev hold no colon, which is what drops them.
        // Splitting here also copes with a counter written right against the colon.
        if (colon == std::string_view::npos)
            return;
        std::string_view name = sysfs::trim(line.substr(0, colon));
        auto words = sysfs::splitWords(line.substr(colon + 1));
        // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes …
        if (name.empty() || words.size() < 16)
            return;
        auto in = sysfs::parseUnsigned(words[0]);
        auto out8 = sysfs::parseUnsigned(words[8]);
        if (!in || !out8)
            return;
        out.push_back({ std::string(name), *in, *out8 });
    });
    return out;
}

std::vector<LinkCounters> readNetDev(const fs::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "net/dev");
    return text ? parseNetDev(*text) : std::vector<LinkCounters> {};
}

LinkKind classifyLink(const fs::path& sysRoot, const std::string& name)
{
    // The name decides first, so "wg0" is a Tunnel without any look at sysfs.
    for (std::string_view prefix : { "tun", "tap", "wg", "ppp" }) {
        if (name.starts_with(prefix))
            return LinkKind::Tunnel;
    }
    std::error_code error;
    fs::path link = sysRoot / "class/net" / name;
    // With an error_code, exists does not throw; a failed lookup reads as absent, so an interface
    // that has just vanished becomes Other.
    if (!fs::exists(link / "device", error))
        return LinkKind::Other;
    if (fs::exists(link / "wireless", error) || fs::exists(link / "phy80211", error))
        return LinkKind::WiFi;
    return LinkKind::Physical;
}

std::optional<DefaultRoute> parseDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes)
{
    constexpr uint32_t RouteUp = 0x1;
    std::optional<DefaultRoute> best;
    // Starts at the maximum so that any real metric beats it. The comparison below is strict, so
    // of two routes with equal metrics the earlier line stays.
    int64_t bestMetric = std::numeric_limits<int64_t>::max();
    bool header = true;
    sysfs::forEachLine(ipv4Routes, [&](std::string_view line) {
        if (std::exchange(header, false))
            return;
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        auto words = sysfs::splitWords(line);
        if (words.size() < 8)
            return;
        auto destination = parseHex32(words[1]);
        auto gateway = parseHex32(words[2]);
        auto flags = parseHex32(words[3]);
        auto metric = sysfs::parseInteger(words[6]);
        auto mask = parseHex32(words[7]);
        if (!destination || !gateway || !flags || !metric || !mask)
            return;
        if (*destination != 0 || *mask != 0 || !(*flags & RouteUp) || *metric >= bestMetric)
            return;
        DefaultRoute route { std::string(words[0]), {} };
        if (*gateway != 0) {
            // The kernel prints the address in its own (little-endian) byte order.
            in_addr address {};
            // Stored unswapped: on a little-endian machine 0101A8C0 lies in memory as C0 A8 01 01,
            // which inet_ntop writes as 192.168.1.1.
            address.s_addr = *gateway;
            char buffer[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address, buffer, sizeof buffer))
                route.gateway = buffer;
        }
        best = route;
        bestMetric = *metric;
    });
    // Any IPv4 default wins, whatever the IPv6 metrics are. Past this point bestMetric is still at
    // its maximum.
    if (best)
        return best;

    sysfs::forEachLine(ipv6Routes, [&](std::string_view line) {
        // destination prefix-length source source-length next-hop metric refcount use flags interface
        auto words = sysfs::splitWords(line);
        // This table has no heading line, and its numbers are hex without a prefix. Thirty-two
        // zeros with length 00 are ::/0.
        if (words.size() < 10 || words[0] != std::string(32, '0') || words[1] != "00")
            return;
        auto metric = parseHex32(words[5]);
        auto flags = parseHex32(words[8]);
        if (!metric || !flags || !(*flags & RouteUp) || words[9] == "lo" || *metric >= bestMetric)
            return;
        DefaultRoute route { std::string(words[9]), {} };
        // An all-zero next hop means the route has no router, so the gateway stays empty. The size
        // check keeps the sixteen two-digit slices below inside the word; they are in network
        // order already.
        if (words[4].size() == 32 && words[4] != std::string(32, '0')) {
            in6_addr address {};
            bool valid = true;
            for (int i = 0; i < 16 && valid; ++i) {
                auto byte = parseHex32(words[4].substr(i * 2, 2));
                valid = byte.has_value();
                address.s6_addr[i] = static_cast<uint8_t>(byte.value_or(0));
            }
            char buffer[INET6_ADDRSTRLEN] = {};
            if (valid && ::inet_ntop(AF_INET6, &address, buffer, sizeof buffer))
                route.gateway = buffer;
        }
        best = route;
        bestMetric = *metric;
    });
    return best;
}

std::optional<DefaultRoute> readDefaultRoute(const fs::path& procRoot)
{
    auto v4 = sysfs::readText(procRoot / "net/route");
    auto v6 = sysfs::readText(procRoot / "net/ipv6_route");
    return parseDefaultRoute(v4.value_or(""), v6.value_or(""));
}

} // namespace tarnel
