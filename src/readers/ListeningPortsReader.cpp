#include "readers/ListeningPortsReader.h"

#include "platform/SockDiag.h"
#include "platform/SocketTable.h"

#include <algorithm>
#include <iterator>

namespace tarnel {

ListeningPortsReader::ListeningPortsReader(std::filesystem::path procRoot)
    : m_procRoot(std::move(procRoot))
{
}

SocketTable ListeningPortsReader::listeningTable(bool& fromKernel) const
{
    // Only listening sockets matter here: the kernel lists those without
    // walking every connection, which the text table cannot skip.
    auto listening = m_procRoot == "/proc" ? dumpListeningTcpSockets() : std::nullopt;
    fromKernel = listening.has_value();
    if (!listening)
        return SocketTable::read(m_procRoot);
    SocketTable table;
    for (const auto& socket : *listening)
        table.add(socket.inode, { socket.port, SocketTable::State::Listening });
    return table;
}

namespace {

std::vector<TcpSocketPort> establishedIn(const SocketTable& table)
{
    std::vector<TcpSocketPort> established;
    table.forEach([&](uint64_t inode, const SocketTable::Socket& socket) {
        if (socket.state == SocketTable::State::Established)
            established.push_back({ inode, socket.localPort });
    });
    return established;
}

// The listening ports among a process's sockets (distinct, ascending).
std::vector<int64_t> portsOf(const SocketTable& table, const std::vector<uint64_t>& listening)
{
    std::set<int64_t> ports;
    for (uint64_t inode : listening) {
        if (const auto* socket = table.find(inode))
            ports.insert(socket->localPort);
    }
    return { ports.begin(), ports.end() };
}

} // namespace

std::map<int32_t, std::vector<int64_t>> ListeningPortsReader::read(
    const std::vector<ProcessKey>& processes, const std::vector<Lineage>& lineage)
{
    SocketTable table;
    bool fromKernel = false;
    if (!processes.empty())
        table = listeningTable(fromKernel);
    std::map<int32_t, std::vector<int64_t>> map;
    for (auto& [pid, found] : readPorts(processes, table, lineage))
        map.emplace(pid, std::move(found.ports));
    return map;
}

std::map<int32_t, ListeningPorts> ListeningPortsReader::read(const std::vector<ProcessKey>& processes,
    const SocketTable& table, const std::vector<Lineage>& lineage)
{
    auto found = readPorts(processes, table, lineage);
    countConnections(found, establishedIn(table));
    return found;
}

std::map<int32_t, ListeningPorts> ListeningPortsReader::readWithConnections(const std::vector<ProcessKey>& processes,
    const std::vector<Lineage>& lineage, const std::vector<TcpSocketPort>* given)
{
    SocketTable table;
    bool fromKernel = false;
    if (!processes.empty())
        table = listeningTable(fromKernel);
    auto found = readPorts(processes, table, lineage);
    m_lastAskedConnections = false;
    std::optional<std::vector<TcpSocketPort>> established;
    // An idle server's scans need no walk of the kernel's connections.
    if (fromKernel && stillIdle(found))
        return found;
    if (fromKernel && given) {
        countConnections(found, *given);
        return found;
    }
    if (fromKernel) {
        std::set<uint16_t> ports;
        for (const auto& [pid, listening] : found)
            ports.insert(listening.ports.begin(), listening.ports.end());
        m_lastAskedConnections = !ports.empty();
        established = dumpEstablishedTcpSockets(std::vector<uint16_t>(ports.begin(), ports.end()));
        if (!established && !found.empty())
            established = establishedIn(SocketTable::read(m_procRoot));
    } else {
        established = establishedIn(table);
    }
    countConnections(found, established.value_or(std::vector<TcpSocketPort> {}));
    return found;
}

std::map<int32_t, ListeningPorts> ListeningPortsReader::readPorts(const std::vector<ProcessKey>& processes,
    const SocketTable& table, const std::vector<Lineage>& lineage)
{
    m_lastListed = 0;
    m_lastCounted = 0;
    m_lastLinksRead = 0;
    std::map<int32_t, ListeningPorts> map;
    if (processes.empty()) {
        m_known.clear();
        m_lastListening.reset();
        m_unaccounted.clear();
        return map;
    }
    std::set<uint64_t> listening;
    table.forEach([&](uint64_t inode, const SocketTable::Socket& socket) {
        if (socket.state == SocketTable::State::Listening && socket.localPort != 0)
            listening.insert(inode);
    });

    std::vector<Known> now(processes.size());
    std::vector<char> listed(processes.size(), 0);
    std::set<uint64_t> held; // listening sockets the listed processes hold
    auto list = [&](std::size_t i) {
        listed[i] = 1;
        ++m_lastListed;
        const int32_t pid = processes[i].first;
        auto descriptors = heldDescriptors(pid, m_procRoot, {}, &m_lastLinksRead);
        // What an unchanged or carried process kept from its last look.
        now[i].sockets.clear();
        now[i].listening.clear();
        now[i].held.clear();
        now[i].listedNow = true;
        map.erase(pid);
        for (const auto& descriptor : descriptors) {
            if (descriptor.inode != 0)
                (listening.contains(descriptor.inode) ? now[i].listening : now[i].sockets).push_back(descriptor.inode);
        }
        if (now[i].listening.empty())
            return;
        held.insert(now[i].listening.begin(), now[i].listening.end());
        now[i].sockets.clear();
        now[i].held = std::move(descriptors);
        auto ports = portsOf(table, now[i].listening);
        if (!ports.empty())
            map.emplace(pid, ListeningPorts { std::move(ports), 0 });
    };
    // Whether a process that held listening sockets still holds each, listening,
    // under the descriptor it had: one link read for each.
    auto stillHolds = [&](int32_t pid, const Known& known) {
        std::size_t checked = 0;
        for (const auto& descriptor : known.held) {
            if (std::find(known.listening.begin(), known.listening.end(), descriptor.inode) == known.listening.end())
                continue;
            ++m_lastLinksRead;
            ++checked;
            if (!listening.contains(descriptor.inode)
                || descriptorSocket(pid, descriptor.fd, m_procRoot) != descriptor.inode)
                return false;
        }
        return checked > 0;
    };
    // Sockets that stopped listening give no one a new one: a process that held
    // none still holds none unless a listening socket appeared since.
    const bool noNewListeners = m_lastListening
        && std::includes(m_lastListening->begin(), m_lastListening->end(), listening.begin(), listening.end());
    m_lastListening = listening;
    // Whether the process at `i`, new since the last read, was forked in its
    // own session by a process that held no listening socket at the last read
    // and is still that process, or by a new one this rule left unlisted (a
    // build's chain of shells, drivers and compilers).
    std::vector<char> unlistedNew(processes.size(), 0);
    std::unordered_map<int32_t, std::size_t> indexOf;
    if (noNewListeners && lineage.size() == processes.size()) {
        indexOf.reserve(processes.size());
        for (std::size_t i = 0; i < processes.size(); ++i)
            indexOf.emplace(processes[i].first, i);
    }
    auto bornOfNonHolder = [&](std::size_t i) {
        if (indexOf.empty() || lineage[i].parent <= 1)
            return false;
        auto parent = indexOf.find(lineage[i].parent);
        if (parent == indexOf.end() || lineage[parent->second].session != lineage[i].session)
            return false;
        if (unlistedNew[parent->second])
            return true;
        auto known = m_known.find(lineage[i].parent);
        return known != m_known.end() && known->second.unique == processes[parent->second].second
            && known->second.listening.empty();
    };
    bool everyone = true;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& [pid, unique] = processes[i];
        now[i].unique = unique;
        if (listening.empty())
            continue;
        auto previous = m_known.find(pid);
        if (noNewListeners && previous != m_known.end() && previous->second.unique == unique
            && !previous->second.listening.empty() && stillHolds(pid, previous->second)) {
            // Its ports stand as they were: no listening socket is new, and it
            // still holds each of its own.
            // (Its listening sockets are copied: a new child's rule below asks its parent's.)
            now[i].descriptors = previous->second.descriptors;
            now[i].listening = previous->second.listening;
            now[i].held = std::move(previous->second.held);
            held.insert(now[i].listening.begin(), now[i].listening.end());
            auto ports = portsOf(table, now[i].listening);
            if (!ports.empty())
                map.emplace(pid, ListeningPorts { std::move(ports), 0 });
            everyone = false;
            continue;
        }
        if (noNewListeners && previous != m_known.end() && previous->second.unique == unique
            && previous->second.listening.empty()) {
            // Its count stays as it was read last, for the next read to compare.
            now[i].descriptors = previous->second.descriptors;
            now[i].sockets = std::move(previous->second.sockets);
            everyone = false;
            continue;
        }
        const bool isNew = previous == m_known.end() || previous->second.unique != unique;
        if (isNew && bornOfNonHolder(i)) {
            // Its descriptors stay uncounted: should the listening sockets
            // change, it is listed then.
            unlistedNew[i] = 1;
            everyone = false;
            continue;
        }
        now[i].descriptors = descriptorCount(pid, m_procRoot);
        ++m_lastCounted;
        // Unlisted, it still holds no listening socket, so no connection to one either.
        const bool unchanged = previous != m_known.end() && previous->second.unique == unique
            && now[i].descriptors && previous->second.descriptors == now[i].descriptors
            && previous->second.listening.empty()
            && std::none_of(previous->second.sockets.begin(), previous->second.sockets.end(),
                [&](uint64_t inode) { return listening.contains(inode); });
        if (unchanged) {
            now[i].sockets = std::move(previous->second.sockets);
            everyone = false;
        } else {
            list(i);
        }
    }
    // A listening socket that no listed process holds, and that was not
    // another's at the last full listing, may be anyone's. Mostly it is a
    // process newer than the set (started since the caller's pass), which the
    // next read meets as new; so such a socket has one read to turn up, and
    // one still unaccounted for at the next read has every process listed.
    std::erase_if(m_foreign, [&](uint64_t inode) { return !listening.contains(inode); });
    std::set<uint64_t> unaccounted;
    for (uint64_t inode : listening) {
        if (!held.contains(inode) && !m_foreign.contains(inode))
            unaccounted.insert(inode);
    }
    const bool overdue = std::any_of(
        unaccounted.begin(), unaccounted.end(), [&](uint64_t inode) { return m_unaccounted.contains(inode); });
    if (overdue) {
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (!listed[i])
                list(i);
        }
        everyone = true;
    }
    if (everyone) {
        m_foreign.clear();
        std::set_difference(listening.begin(), listening.end(), held.begin(), held.end(),
            std::inserter(m_foreign, m_foreign.end()));
        m_unaccounted.clear();
    } else {
        m_unaccounted = std::move(unaccounted);
    }

    m_known.clear();
    m_known.reserve(processes.size());
    for (std::size_t i = 0; i < processes.size(); ++i)
        m_known.insert_or_assign(processes[i].first, std::move(now[i]));
    return map;
}

bool ListeningPortsReader::stillIdle(const std::map<int32_t, ListeningPorts>& found)
{
    if (m_idle.empty() || m_idle.size() != found.size())
        return false;
    std::vector<std::pair<Known*, std::vector<HeldDescriptor>>> now;
    for (const auto& [pid, listening] : found) {
        auto idle = m_idle.find(pid);
        auto known = m_known.find(pid);
        if (idle == m_idle.end() || known == m_known.end() || idle->second.unique != known->second.unique
            || idle->second.ports != listening.ports)
            return false;
        auto held = known->second.listedNow ? known->second.held
                                            : heldDescriptors(pid, m_procRoot, {}, &m_lastLinksRead);
        if (held != idle->second.held)
            return false;
        now.emplace_back(&known->second, std::move(held));
    }
    for (auto& [known, held] : now)
        known->held = std::move(held);
    return true;
}

void ListeningPortsReader::countConnections(
    std::map<int32_t, ListeningPorts>& found, const std::vector<TcpSocketPort>& established)
{
    // The connections on the ports the servers listen on, by inode.
    std::set<int64_t> served;
    for (const auto& [pid, listening] : found)
        served.insert(listening.ports.begin(), listening.ports.end());
    std::unordered_map<uint64_t, uint16_t> open;
    for (const auto& socket : established) {
        if (served.contains(socket.port))
            open.emplace(socket.inode, socket.port);
    }

    struct Server {
        int32_t pid = 0;
        Known* known = nullptr;
        ListeningPorts* ports = nullptr;
        std::vector<HeldDescriptor> kept; // taken unread at this count
    };
    std::vector<Server> servers;
    for (auto& [pid, listening] : found) {
        auto known = m_known.find(pid);
        if (known != m_known.end())
            servers.push_back({ pid, &known->second, &listening, {} });
    }
    // How many servers hold each connection.
    std::unordered_map<uint64_t, std::size_t> holders;
    auto tally = [&] {
        holders.clear();
        for (const auto& server : servers) {
            std::set<uint64_t> own;
            for (const auto& descriptor : server.known->held) {
                if (open.contains(descriptor.inode))
                    own.insert(descriptor.inode);
            }
            for (uint64_t inode : own)
                ++holders[inode];
        }
    };
    auto isListener = [](const Known& known, uint64_t inode) {
        return std::find(known.listening.begin(), known.listening.end(), inode) != known.listening.end();
    };

    // Each server's descriptors: what was listed whole by this read stands;
    // of the others, only what was no open connection (nor listener) is read.
    for (auto& server : servers) {
        Known& known = *server.known;
        if (known.listedNow) {
            server.kept = known.held;
        } else {
            for (const auto& descriptor : known.held) {
                if (descriptor.inode != 0 && (open.contains(descriptor.inode) || isListener(known, descriptor.inode)))
                    server.kept.push_back(descriptor);
            }
        }
        known.held = heldDescriptors(server.pid, m_procRoot, server.kept, &m_lastLinksRead);
    }
    tally();
    // A connection in two servers was passed on or inherited: the one that had
    // it may have closed it since, and put something else under its number.
    bool shared = false;
    for (auto& server : servers) {
        for (auto& descriptor : server.known->held) {
            auto count = holders.find(descriptor.inode);
            if (count == holders.end() || count->second < 2
                || !std::binary_search(server.kept.begin(), server.kept.end(), descriptor,
                    [](const HeldDescriptor& a, const HeldDescriptor& b) { return a.fd < b.fd; }))
                continue;
            ++m_lastLinksRead;
            descriptor.inode = descriptorSocket(server.pid, descriptor.fd, m_procRoot);
            shared = true;
        }
    }
    if (shared)
        tally();
    // A new connection in no server: a server may hold it under a number
    // taken as it stood (one whose connection lives on elsewhere), so those
    // that took any are listed whole.
    const bool unplaced = std::any_of(open.begin(), open.end(), [&](const auto& socket) {
        return !holders.contains(socket.first) && !m_lastEstablished.contains(socket.first);
    });
    for (auto& server : servers) {
        if (!unplaced || server.known->listedNow
            || std::none_of(server.kept.begin(), server.kept.end(),
                [&](const HeldDescriptor& descriptor) { return open.contains(descriptor.inode); }))
            continue;
        ++m_lastListed;
        server.known->held = heldDescriptors(server.pid, m_procRoot, {}, &m_lastLinksRead);
    }

    for (auto& server : servers) {
        std::set<uint64_t> connections;
        for (const auto& descriptor : server.known->held) {
            auto socket = open.find(descriptor.inode);
            if (socket != open.end()
                && std::binary_search(server.ports->ports.begin(), server.ports->ports.end(), int64_t(socket->second)))
                connections.insert(descriptor.inode);
        }
        server.ports->connections = static_cast<int64_t>(connections.size());
    }
    m_lastEstablished.clear();
    for (const auto& [inode, port] : open)
        m_lastEstablished.insert(inode);
    m_idle.clear();
    if (std::all_of(servers.begin(), servers.end(), [](const Server& server) { return server.ports->connections == 0; })) {
        for (const auto& server : servers)
            m_idle.emplace(server.pid, IdleServer { server.known->unique, server.ports->ports, server.known->held });
    }
}

} // namespace tarnel
