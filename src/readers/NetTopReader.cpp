#include "readers/NetTopReader.h"

#include "base/Clock.h"
#include "platform/SysFs.h"

#include <limits>
#include <vector>

namespace tarnel {

NetTopReader::NetTopReader(std::filesystem::path procRoot)
    : m_owners(std::move(procRoot))
{
}

void NetTopReader::read()
{
    auto sockets = dumpTcpSockets();
    if (!sockets)
        return;
    std::vector<uint64_t> inodes;
    inodes.reserve(sockets->size());
    for (const auto& socket : *sockets)
        inodes.push_back(socket.inode);
    auto owners = m_owners.owners(inodes);
    std::map<uint64_t, std::pair<int32_t, Totals>> flows;
    for (const auto& socket : *sockets) {
        if (auto owner = owners.find(socket.inode); owner != owners.end())
            flows[socket.inode] = { owner->second, Totals { socket.received, socket.sent } };
    }
    apply(flows, monotonicNanos());
}

void NetTopReader::readUnmoved(uint64_t now)
{
    if (m_previousTime == 0 || now <= m_previousTime)
        return;
    m_rates.clear();
    m_previousTime = now;
}

void NetTopReader::apply(const std::map<uint64_t, std::pair<int32_t, Totals>>& flows, uint64_t now)
{
    std::map<int32_t, Rate> rates;
    if (m_previousTime != 0 && now > m_previousTime) {
        double seconds = static_cast<double>(now - m_previousTime) / 1e9;
        for (const auto& [key, flow] : flows) {
            auto previous = m_previous.find(key);
            if (previous == m_previous.end())
                continue;
            const auto& [pid, totals] = flow;
            // A total that falls (a reused socket or process) counts as no traffic.
            uint64_t in = totals.bytesIn >= previous->second.bytesIn ? totals.bytesIn - previous->second.bytesIn : 0;
            uint64_t out = totals.bytesOut >= previous->second.bytesOut ? totals.bytesOut - previous->second.bytesOut : 0;
            if (in == 0 && out == 0)
                continue;
            Rate& rate = rates[pid];
            rate.inRate += static_cast<double>(in) / seconds;
            rate.outRate += static_cast<double>(out) / seconds;
        }
    }
    m_previous.clear();
    for (const auto& [key, flow] : flows)
        m_previous[key] = flow.second;
    m_previousTime = now;
    m_rates = std::move(rates);
}

void NetTopReader::parseLine(std::string_view line, std::map<int32_t, Totals>& totals)
{
    std::vector<std::string_view> fields;
    for (;;) {
        size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        line.remove_prefix(comma + 1);
    }
    if (fields.size() < 3)
        return;
    size_t dot = fields[0].rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fields[0].size())
        return;
    std::string_view pidText = fields[0].substr(dot + 1);
    // Only plain digits (an optional sign) count: "1e3" or " 12" are not a pid.
    for (size_t i = 0; i < pidText.size(); ++i) {
        char c = pidText[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && (c == '-' || c == '+') && pidText.size() > 1)))
            return;
    }
    auto pid = sysfs::parseInteger(pidText);
    if (!pid || *pid < std::numeric_limits<int32_t>::min() || *pid > std::numeric_limits<int32_t>::max())
        return;
    auto digitsOnly = [](std::string_view text) {
        if (text.empty())
            return false;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    };
    if (!digitsOnly(fields[1]) || !digitsOnly(fields[2]))
        return;
    auto in = sysfs::parseUnsigned(fields[1]);
    auto out = sysfs::parseUnsigned(fields[2]);
    if (!in || !out)
        return;
    Totals& entry = totals[static_cast<int32_t>(*pid)];
    entry.bytesIn += *in;
    entry.bytesOut += *out;
}

} // namespace tarnel
