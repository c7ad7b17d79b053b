#include "platform/TcpSegments.h"

#include "platform/SysFs.h"

#include <sstream>
#include <string>
#include <vector>

namespace tarnel {

std::optional<uint64_t> parseTcpSegmentCount(std::string_view snmp)
{
    // Two "Tcp:" lines: the field names, then their values in the same order.
    std::istringstream in { std::string(snmp) };
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Tcp:"))
            continue;
        std::istringstream fields(line);
        if (names.empty()) {
            for (std::string name; fields >> name;)
                names.push_back(name);
            continue;
        }
        std::optional<uint64_t> inSegments;
        std::optional<uint64_t> outSegments;
        std::string value;
        for (size_t i = 0; i < names.size() && fields >> value; ++i) {
            if (names[i] == "InSegs")
                inSegments = sysfs::parseUnsigned(value);
            else if (names[i] == "OutSegs")
                outSegments = sysfs::parseUnsigned(value);
        }
        if (!inSegments || !outSegments)
            return std::nullopt;
        return *inSegments + *outSegments;
    }
    return std::nullopt;
}

std::optional<uint64_t> tcpSegmentCount(const std::filesystem::path& procRoot)
{
    const auto text = sysfs::readText(procRoot / "net" / "snmp", 64 << 10);
    return text ? parseTcpSegmentCount(*text) : std::nullopt;
}

} // namespace tarnel
