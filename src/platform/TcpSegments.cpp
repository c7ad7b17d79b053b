#include "platform/TcpSegments.h"

#include "platform/SysFs.h"

#include <vector>

namespace tarnel {

std::optional<uint64_t> parseTcpSegmentCount(std::string_view snmp)
{
    // Two "Tcp:" lines: the field names, then their values in the same order.
    std::vector<std::string_view> names;
    std::optional<uint64_t> total;
    bool done = false;
    sysfs::forEachLine(snmp, [&](std::string_view line) {
        if (done || !line.starts_with("Tcp:"))
            return;
        auto fields = sysfs::splitWords(line);
        if (names.empty()) {
            names = std::move(fields);
            return;
        }
        done = true;
        std::optional<uint64_t> inSegments;
        std::optional<uint64_t> outSegments;
        for (size_t i = 0; i < names.size() && i < fields.size(); ++i) {
            if (names[i] == "InSegs")
                inSegments = sysfs::parseUnsigned(fields[i]);
            else if (names[i] == "OutSegs")
                outSegments = sysfs::parseUnsigned(fields[i]);
        }
        if (inSegments && outSegments)
            total = *inSegments + *outSegments;
    });
    return total;
}

std::optional<uint64_t> tcpSegmentCount(const std::filesystem::path& procRoot)
{
    const auto text = sysfs::readText(procRoot / "net" / "snmp", 64 << 10);
    return text ? parseTcpSegmentCount(*text) : std::nullopt;
}

} // namespace tarnel
