#include "readers/NetTopReader.h"

#include "base/Clock.h"
#include "platform/SysFs.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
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
    std::optional<std::vector<TcpSocketPort>> established;
    auto sockets = dumpTcpSockets(&established);
    m_established = established
        ? std::make_shared<const std::vector<TcpSocketPort>>(std::move(*established))
        : nullptr;
    if (!sockets)
        return; // the queued notifications wait for the next reading
    const std::vector<ClosedTcpSocket> closedSockets = m_closes->drain();

    std::unordered_set<uint64_t> dumped;
    dumped.reserve(sockets->size());
    for (const auto& socket : *sockets)
        dumped.insert(socket.cookie);
    // Whether a socket carried bytes beyond what was counted for it so far
    // (for one whose process is not known, what it carried before it was
    // first seen). The kernel counts a connection's SYN and FIN among the
    // bytes the peer acknowledged: one that received nothing and sent no more
    // than those carried no data yet.
    const bool baseline = m_previousTime == 0;
    auto moved = [&](uint64_t cookie, uint64_t received, uint64_t sent) {
        auto previous = m_previous.find(cookie);
        const Totals before = previous == m_previous.end() ? Totals {} : previous->second.totals;
        if (previous == m_previous.end() && baseline)
            return true;
        if (before.bytesIn == 0 && before.bytesOut == 0)
            return received != 0 || sent > 2;
        return received != before.bytesIn || sent != before.bytesOut;
    };
    // A connection no reading saw open, or none placed, may have been
    // accepted by a server: it shares its local port with the server's
    // listening socket, whose process is known.
    auto unplaced = [&](const ClosedTcpSocket& closed) {
        auto previous = m_previous.find(closed.cookie);
        if (previous == m_previous.end())
            return !dumped.contains(closed.cookie);
        return !previous->second.owner && moved(closed.cookie, closed.received, closed.sent);
    };
    // Only the listeners on those connections' ports: one that no process
    // we may look into holds (another namespace's) would be looked for in
    // every process.
    std::set<uint16_t> unplacedPorts;
    if (!baseline) {
        for (const auto& closed : closedSockets) {
            if (unplaced(closed))
                unplacedPorts.insert(closed.localPort);
        }
    }
    std::optional<std::vector<ListeningTcpSocket>> everyListener;
    std::vector<ListeningTcpSocket> listening;
    if (!unplacedPorts.empty()) {
        everyListener = dumpListeningTcpSockets().value_or(std::vector<ListeningTcpSocket> {});
        for (const auto& socket : *everyListener) {
            if (unplacedPorts.contains(socket.port))
                listening.push_back(socket);
        }
    }

    // One lookup for both kinds, so the owner table remembers them together.
    // Only a socket that moved needs its process now: one that carried
    // nothing new adds nothing to anyone's figures, and on a busy machine
    // most connections sit idle, so new idle ones cause no reading of every
    // process's descriptors. Its process is taken where known, and looked
    // for once it moves; what it carried by then counts in full.
    std::vector<uint64_t> inodes;
    std::vector<uint64_t> quiet;
    inodes.reserve(sockets->size() + listening.size());
    for (const auto& socket : *sockets)
        (moved(socket.cookie, socket.received, socket.sent) ? inodes : quiet).push_back(socket.inode);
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
        const auto listeners = everyListener
            ? *everyListener
            : dumpListeningTcpSockets().value_or(std::vector<ListeningTcpSocket> {});
        std::vector<uint64_t> found;
        for (const auto& socket : listeners) {
            if (ports.contains(socket.port))
                found.push_back(socket.inode);
        }
        return found;
    };
    const auto owners = m_owners.owners(inodes, listenersOf, quiet);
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
        if (auto server = servers.find(socket.localPort); server != servers.end() && unplaced(socket))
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
    std::unordered_map<uint64_t, Counted> counted;
    counted.reserve(open.size() + m_previous.size() / 8);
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
    // A socket the dump no longer shows and whose end was not reported was
    // reset while its process still holds it: its end reports it later, and
    // counts only what it carried beyond what was counted here. Ended ones
    // are left behind.
    if (!baseline) {
        std::unordered_set<uint64_t> ended;
        ended.reserve(closed.size());
        for (const Flow& flow : closed)
            ended.insert(flow.cookie);
        for (auto& [cookie, before] : m_previous) {
            if (ended.contains(cookie) || counted.contains(cookie))
                continue;
            const uint64_t since = before.vanished != 0 ? before.vanished : now;
            if (now >= since && now - since < VanishedNanos)
                counted.emplace(cookie, Counted { before.totals, before.owner, since });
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
