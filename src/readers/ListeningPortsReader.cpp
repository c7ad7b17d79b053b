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

std::map<int32_t, std::vector<int64_t>> ListeningPortsReader::read(
    const std::vector<ProcessKey>& processes, const std::vector<Lineage>& lineage)
{
    std::map<int32_t, std::vector<int64_t>> map;
    SocketTable table;
    if (!processes.empty()) {
        // Only listening sockets matter here: the kernel lists those without
        // walking every connection, which the text table cannot skip.
        auto listening = m_procRoot == "/proc" ? dumpListeningTcpSockets() : std::nullopt;
        if (listening) {
            for (const auto& socket : *listening)
                table.add(socket.inode, { socket.port, SocketTable::State::Listening });
        } else {
            table = SocketTable::read(m_procRoot);
        }
    }
    for (auto& [pid, found] : read(processes, table, lineage))
        map.emplace(pid, std::move(found.ports));
    return map;
}

std::map<int32_t, ListeningPorts> ListeningPortsReader::read(const std::vector<ProcessKey>& processes,
    const SocketTable& table, const std::vector<Lineage>& lineage)
{
    m_lastListed = 0;
    m_lastCounted = 0;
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
        const auto inodes = socketInodes(processes[i].first, m_procRoot);
        now[i].sockets.clear(); // what an unchanged process kept from its last listing
        for (uint64_t inode : inodes)
            (listening.contains(inode) ? now[i].listening : now[i].sockets).push_back(inode);
        if (now[i].listening.empty())
            return;
        held.insert(now[i].listening.begin(), now[i].listening.end());
        auto found = listeningPorts(table, inodes);
        if (!found.ports.empty())
            map.emplace(processes[i].first, std::move(found));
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

} // namespace tarnel
