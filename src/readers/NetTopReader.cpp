#include "readers/NetTopReader.h"

#include "base/Clock.h"
#include "platform/SysFs.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace tarnel {

NetTopReader::NetTopReader(std::filesystem::path procRoot)
    : m_owners(std::move(procRoot))
{
}

NetTopReader::~NetTopReader() = default;

void NetTopReader::read()
{
    // Subscribed before the first dump, so every socket that closes after the
    // baseline leaves its counters.
    if (!m_closes)
        m_closes = std::make_unique<TcpCloseWatch>();
    auto sockets = dumpTcpSockets();
    if (!sockets)
        return; // the queued notifications wait for the next reading
    const std::vector<ClosedTcpSocket> closedSockets = m_closes->drain();

    std::set<uint64_t> dumped;
    for (const auto& socket : *sockets)
        dumped.insert(socket.cookie);
    auto unseen = [&](uint64_t cookie) { return !m_previous.contains(cookie) && !dumped.contains(cookie); };
    // A connection no reading saw open may have been accepted by a server:
    // it shares its local port with the server's listening socket, whose
    // process is known.
    std::vector<ListeningTcpSocket> listening;
    if (m_previousTime != 0
        && std::any_of(closedSockets.begin(), closedSockets.end(), [&](const auto& c) { return unseen(c.cookie); }))
        listening = dumpListeningTcpSockets().value_or(std::vector<ListeningTcpSocket> {});

    // One lookup for both kinds, so the owner table remembers them together.
    std::vector<uint64_t> inodes;
    inodes.reserve(sockets->size() + listening.size());
    for (const auto& socket : *sockets)
        inodes.push_back(socket.inode);
    for (const auto& socket : listening)
        inodes.push_back(socket.inode);
    // A connection a server accepted shares its local port with the server's
    // listener, so the listener's process is the first to look into for it.
    auto listenersOf = [&](const std::vector<uint64_t>& missing) {
        std::set<uint16_t> ports;
        for (const auto& socket : *sockets) {
            if (std::binary_search(missing.begin(), missing.end(), socket.inode))
                ports.insert(socket.localPort);
        }
        const auto listeners = listening.empty()
            ? dumpListeningTcpSockets().value_or(std::vector<ListeningTcpSocket> {})
            : listening;
        std::vector<uint64_t> found;
        for (const auto& socket : listeners) {
            if (ports.contains(socket.port))
                found.push_back(socket.inode);
        }
        return found;
    };
    const auto owners = m_owners.owners(inodes, listenersOf);
    auto ownerOf = [&owners](uint64_t inode) -> std::optional<int32_t> {
        auto owner = owners.find(inode);
        return owner == owners.end() ? std::nullopt : std::optional(owner->second);
    };

    std::vector<Flow> open;
    open.reserve(sockets->size());
    for (const auto& socket : *sockets)
        open.push_back({ socket.cookie, ownerOf(socket.inode), Totals { socket.received, socket.sent } });
    std::map<uint16_t, int32_t> servers;
    for (const auto& socket : listening) {
        if (auto owner = ownerOf(socket.inode))
            servers.emplace(socket.port, *owner);
    }
    std::vector<Flow> closed;
    closed.reserve(closedSockets.size());
    for (const auto& socket : closedSockets) {
        Flow flow { socket.cookie, std::nullopt, Totals { socket.received, socket.sent } };
        if (auto server = servers.find(socket.localPort); server != servers.end() && unseen(socket.cookie))
            flow.owner = server->second;
        closed.push_back(flow);
    }
    apply(open, closed, monotonicNanos());
}

void NetTopReader::readUnmoved(uint64_t now)
{
    if (m_previousTime == 0 || now <= m_previousTime)
        return;
    m_rates.clear();
    m_previousTime = now;
}

void NetTopReader::apply(const std::vector<Flow>& open, const std::vector<Flow>& closed, uint64_t now)
{
    const bool baseline = m_previousTime == 0;
    std::map<int32_t, Rate> rates;
    std::map<uint64_t, Counted> counted;
    std::map<int32_t, Totals> increase;
    auto add = [&](int32_t owner, const Totals& totals, const Totals& before) {
        // A total that falls (a reused socket) counts as no traffic.
        Totals& sum = increase[owner];
        sum.bytesIn += totals.bytesIn >= before.bytesIn ? totals.bytesIn - before.bytesIn : 0;
        sum.bytesOut += totals.bytesOut >= before.bytesOut ? totals.bytesOut - before.bytesOut : 0;
    };
    for (const Flow& flow : open) {
        auto previous = m_previous.find(flow.cookie);
        if (baseline) {
            counted[flow.cookie] = { flow.totals, flow.owner };
            continue;
        }
        // Not seen before: it was made since the previous reading, so all it
        // carried is new.
        const Totals before = previous != m_previous.end() ? previous->second.totals : Totals {};
        const std::optional<int32_t> owner = flow.owner ? flow.owner
            : previous != m_previous.end()           ? previous->second.owner
                                                     : std::nullopt;
        if (!owner) {
            counted[flow.cookie] = { before, std::nullopt };
            continue;
        }
        add(*owner, flow.totals, before);
        counted[flow.cookie] = { flow.totals, owner };
    }
    if (!baseline) {
        for (const Flow& flow : closed) {
            // Closed after this reading's dump saw it, or after an earlier one did.
            auto seen = counted.find(flow.cookie);
            const Counted* before = nullptr;
            if (seen != counted.end())
                before = &seen->second;
            else if (auto previous = m_previous.find(flow.cookie); previous != m_previous.end())
                before = &previous->second;
            const std::optional<int32_t> owner = before && before->owner ? before->owner : flow.owner;
            if (owner)
                add(*owner, flow.totals, before ? before->totals : Totals {});
            if (seen != counted.end())
                counted.erase(seen);
        }
    }
    if (!baseline && now > m_previousTime) {
        const double seconds = static_cast<double>(now - m_previousTime) / 1e9;
        for (const auto& [pid, totals] : increase) {
            if (totals.bytesIn == 0 && totals.bytesOut == 0)
                continue;
            rates[pid] = { static_cast<double>(totals.bytesIn) / seconds, static_cast<double>(totals.bytesOut) / seconds };
        }
    }
    m_previous = std::move(counted);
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
