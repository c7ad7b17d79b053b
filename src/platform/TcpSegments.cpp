#include "platform/TcpSegments.h"

#include "platform/SysFs.h"

#include <string>
#include <vector>

namespace tarnel {
namespace {

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > pos)
            out.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

} // namespace

std::optional<uint64_t> parseTcpSegmentCount(std::string_view snmp)
{
    std::vector<std::string_view> names;
    size_t pos = 0;
    while (pos < snmp.size()) {
        size_t end = snmp.find('\n', pos);
        if (end == std::string_view::npos)
            end = snmp.size();
        const std::string_view line = snmp.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("Tcp:"))
            continue;
        if (names.empty()) {
            names = words(line);
            continue;
        }
        const auto values = words(line);
        std::optional<uint64_t> in;
        std::optional<uint64_t> out;
        for (size_t i = 1; i < names.size() && i < values.size(); ++i) {
            if (names[i] == "InSegs")
                in = sysfs::parseUnsigned(values[i]);
            else if (names[i] == "OutSegs")
                out = sysfs::parseUnsigned(values[i]);
        }
        if (!in || !out)
            return std::nullopt;
        return *in + *out;
    }
    return std::nullopt;
}

std::optional<uint64_t> tcpSegmentCount(const std::filesystem::path& procRoot)
{
    const auto text = sysfs::readText(procRoot / "net" / "snmp", 64 << 10);
    return text ? parseTcpSegmentCount(*text) : std::nullopt;
}

} // namespace tarnel
