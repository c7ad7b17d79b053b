#include "readers/NetTopReader.h"

#include "base/Clock.h"
#include "platform/SysFs.h"
#include "platform/TcpSegments.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tarnel {

NetTopReader::NetTopReader(std::filesystem::path procRoot)
    : m_procRoot(procRoot)
    , m_owners(std::move(procRoot))
{
}

NetTopReader::~NetTopReader() = default;

void NetTopReader::read()
{
    // Counted before the sockets are read: a connection the kernel counted
    // later may be missing from them.
    read(tcpOpenCount(m_procRoot));
}

void NetTopReader::read(std::optional<uint64_t> opens)
{
    // Subscribed before the first dump, so every socket that closes after the
    // baseline leaves its counters.
    if (!m_closes)
        m_closes = std::make_unique<TcpCloseWatch>();
    const uint64_t started = monotonicNanos();
    std::optional<std::vector<TcpSocketPort>> established;
    // Filled where the reading before last left its list: with thousands of
    // connections, memory taken afresh each second is faulted in each second.
    std::vector<TcpSocketBytes>* const sockets = &m_spareSockets;
    bool found = false;
    if (opens && opens == m_opensAtDump && m_lastSockets.size() <= LookUpMost
        && started - m_lastDumpTime < DumpEveryNanos)
        found = lookUpTcpSockets(m_lastSockets, *sockets, &established);
    if (!found) {
        found = dumpTcpSockets(*sockets, &established);
        if (found) {
            m_opensAtDump = opens && opens == m_opensBefore ? opens : std::nullopt;
            m_lastDumpTime = started;
        }
    }
    m_opensBefore = opens;
    m_established = established
        ? std::make_shared<const std::vector<TcpSocketPort>>(std::move(*established))
        : nullptr;
    if (!found)
        return; // the queued notifications wait for the next reading
    const std::vector<ClosedTcpSocket> closedSockets = m_closes->drain();

    // What the last reading kept for each socket, looked up once: most of a
    // busy machine's connections are the same from one reading to the next.
    std::vector<const Counted*>& known = m_known;
    known.clear();
    known.reserve(sockets->size());
    for (const auto& socket : *sockets) {
        auto previous = m_previous.find(socket.cookie);
        known.push_back(previous == m_previous.end() ? nullptr : &previous->second);
    }
    // Whether a socket carried bytes beyond what was counted for it so far
    // (for one whose process is not known, what it carried before it was
    // first seen). The kernel counts a connection's SYN and FIN among the
    // bytes the peer acknowledged: one that received nothing and sent no more
    // than those carried no data yet.
    const bool baseline = m_previousTime == 0;
    auto moved = [&](const Counted* previous, uint64_t received, uint64_t sent) {
        if (!previous && baseline)
            return true;
        const Totals before = previous ? previous->totals : Totals {};
        if (before.bytesIn == 0 && before.bytesOut == 0)
            return received != 0 || sent > 2;
        return received != before.bytesIn || sent != before.bytesOut;
    };
    // The cookies of this dump, sorted when a closed socket first asks.
    std::vector<uint64_t>& dumped = m_dumped;
    dumped.clear();
    auto wasDumped = [&](uint64_t cookie) {
        if (dumped.empty() && !sockets->empty()) {
            dumped.reserve(sockets->size());
            for (const auto& socket : *sockets)
                dumped.push_back(socket.cookie);
            std::sort(dumped.begin(), dumped.end());
        }
        return std::binary_search(dumped.begin(), dumped.end(), cookie);
    };
    // A connection no reading saw open, or none placed, may have been
    // accepted by a server: it shares its local port with the server's
    // listening socket, whose process is known.
    auto unplaced = [&](const ClosedTcpSocket& closed) {
        auto previous = m_previous.find(closed.cookie);
        if (previous == m_previous.end())
            return !wasDumped(closed.cookie);
        return !previous->second.owner && moved(&previous->second, closed.received, closed.sent);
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
    std::vector<uint64_t>& inodes = m_inodes;
    std::vector<uint64_t>& quiet = m_quiet;
    inodes.clear();
    quiet.clear();
    quiet.reserve(sockets->size());
    for (size_t i = 0; i < sockets->size(); ++i) {
        const auto& socket = (*sockets)[i];
        (moved(known[i], socket.received, socket.sent) ? inodes : quiet).push_back(socket.inode);
    }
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
        std::vector<ListeningTcpSocket> dumpedNow;
        if (!everyListener)
            dumpedNow = dumpListeningTcpSockets().value_or(std::vector<ListeningTcpSocket> {});
        const auto& listeners = everyListener ? *everyListener : dumpedNow;
        std::vector<uint64_t> found;
        for (const auto& socket : listeners) {
            if (ports.contains(socket.port))
                found.push_back(socket.inode);
        }
        return found;
    };
    m_owners.refresh(inodes, listenersOf, quiet);
    // The owners taken since the last walk still stand: only the sockets new
    // since then are looked up.
    const uint64_t ownersAt = m_owners.walks() + 1;
    std::vector<Flow>& open = m_open;
    open.clear();
    open.reserve(sockets->size());
    for (size_t i = 0; i < sockets->size(); ++i) {
        const auto& socket = (*sockets)[i];
        const Counted* previous = known[i];
        open.push_back({ socket.cookie,
            previous && previous->ownersAt == ownersAt ? previous->owner : m_owners.ownerOf(socket.inode),
            Totals { socket.received, socket.sent } });
    }
    std::map<uint16_t, int32_t> servers;
    for (const auto& socket : listening) {
        if (auto owner = m_owners.ownerOf(socket.inode))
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
    apply(open, closed, monotonicNanos(), ownersAt);
    std::swap(m_lastSockets, *sockets);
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
    apply(open, closed, now, 0);
}

void NetTopReader::apply(
    const std::vector<Flow>& open, const std::vector<Flow>& closed, uint64_t now, uint64_t ownersAt)
{
    // The kept entries are brought up to date where they stand: on a busy
    // machine nearly all of them are the same sockets as last time.
    const bool baseline = m_previousTime == 0;
    const uint64_t reading = ++m_readings;
    std::map<int32_t, Rate> rates;
    std::map<int32_t, Totals> increase;
    auto add = [&](int32_t owner, const Totals& totals, const Totals& before) {
        // A total that falls (a reused socket) counts as no traffic.
        Totals& sum = increase[owner];
        sum.bytesIn += totals.bytesIn >= before.bytesIn ? totals.bytesIn - before.bytesIn : 0;
        sum.bytesOut += totals.bytesOut >= before.bytesOut ? totals.bytesOut - before.bytesOut : 0;
    };
    m_previous.reserve(open.size());
    for (const Flow& flow : open) {
        auto [entry, added] = m_previous.try_emplace(flow.cookie);
        Counted& counted = entry->second;
        if (baseline) {
            counted = { flow.totals, flow.owner, 0, reading, ownersAt };
            continue;
        }
        // Not seen before: it was made since the previous reading, so all it
        // carried is new.
        const Totals before = added ? Totals {} : counted.totals;
        const std::optional<int32_t> owner = flow.owner ? flow.owner : counted.owner;
        if (!owner) {
            counted = { before, std::nullopt, 0, reading, ownersAt };
            continue;
        }
        add(*owner, flow.totals, before);
        counted = { flow.totals, owner, 0, reading, ownersAt };
    }
    if (!baseline) {
        for (const Flow& flow : closed) {
            // Closed after this reading's dump saw it, or after an earlier one did.
            auto entry = m_previous.find(flow.cookie);
            const Counted* before = entry == m_previous.end() ? nullptr : &entry->second;
            const std::optional<int32_t> owner = before && before->owner ? before->owner : flow.owner;
            if (owner)
                add(*owner, flow.totals, before ? before->totals : Totals {});
            if (before)
                m_previous.erase(entry);
        }
    }
    // A socket the dump no longer shows and whose end was not reported was
    // reset while its process still holds it: its end reports it later, and
    // counts only what it carried beyond what was counted here. Ended ones
    // are left behind.
    for (auto entry = m_previous.begin(); entry != m_previous.end();) {
        Counted& counted = entry->second;
        if (counted.reading == reading) {
            ++entry;
            continue;
        }
        const uint64_t since = counted.vanished != 0 ? counted.vanished : now;
        if (!baseline && now >= since && now - since < VanishedNanos) {
            counted.vanished = since;
            ++entry;
            continue;
        }
        entry = m_previous.erase(entry);
    }
    if (!baseline && now > m_previousTime) {
        const double seconds = static_cast<double>(now - m_previousTime) / 1e9;
        for (const auto& [pid, totals] : increase) {
            if (totals.bytesIn == 0 && totals.bytesOut == 0)
                continue;
            rates[pid] = { static_cast<double>(totals.bytesIn) / seconds, static_cast<double>(totals.bytesOut) / seconds };
        }
    }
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
