#include "readers/ListeningPortsReader.h"

#include "platform/SocketTable.h"

#include <algorithm>
#include <unordered_set>

namespace tarnel {

ListeningPortsReader::ListeningPortsReader(std::filesystem::path procRoot)
    : m_procRoot(std::move(procRoot))
{
}

std::map<int32_t, std::vector<int64_t>> ListeningPortsReader::read(const std::vector<ProcessKey>& processes)
{
    m_lastListed = 0;
    std::map<int32_t, std::vector<int64_t>> map;
    if (processes.empty()) {
        m_known.clear();
        return map;
    }
    const SocketTable table = SocketTable::read(m_procRoot);
    std::set<uint64_t> listening;
    table.forEach([&](uint64_t inode, const SocketTable::Socket& socket) {
        if (socket.state == SocketTable::State::Listening && socket.localPort != 0)
            listening.insert(inode);
    });
    // A socket that was not listening before may be held by any process.
    const bool listAll = !std::includes(m_listening.begin(), m_listening.end(), listening.begin(), listening.end());
    m_listening = listening;

    std::unordered_map<int32_t, Known> known;
    known.reserve(processes.size());
    for (const auto& [pid, unique] : processes) {
        Known now;
        now.unique = unique;
        if (listening.empty()) {
            known.insert_or_assign(pid, std::move(now));
            continue;
        }
        now.descriptors = descriptorCount(pid, m_procRoot).value_or(0);
        auto previous = m_known.find(pid);
        const bool unchanged = !listAll && previous != m_known.end() && previous->second.unique == unique
            && now.descriptors != 0 && previous->second.descriptors == now.descriptors
            && previous->second.listening.empty();
        if (!unchanged) {
            ++m_lastListed;
            for (uint64_t inode : socketInodes(pid, m_procRoot)) {
                if (listening.contains(inode))
                    now.listening.push_back(inode);
            }
        }
        if (!now.listening.empty()) {
            auto found = listeningPorts(table, now.listening);
            if (!found.ports.empty())
                map.emplace(pid, std::move(found.ports));
        }
        known.insert_or_assign(pid, std::move(now));
    }
    m_known = std::move(known);
    return map;
}

} // namespace tarnel
