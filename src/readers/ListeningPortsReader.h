#pragma once

#include "platform/SocketTable.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

// The listening TCP ports of a set of processes, read again every few seconds.
// Finding a socket's owner means listing every process's descriptors, so a
// read lists only the processes that may have changed since the last one: new
// processes (a reused pid counts as new), processes whose number of
// descriptors changed, and those that held a listening socket. When a
// listening socket is then still unaccounted for (neither found nor known to
// belong to a process outside the set), every process is listed. With no
// listening socket at all nothing is listed. A process that swapped a
// descriptor for a copy of an existing listener while keeping its count goes
// unseen until its count changes. One thread at a time.
class ListeningPortsReader {
public:
    // (pid, an id no other process of this boot shares, e.g. ProcessReader::uniqueID).
    using ProcessKey = std::pair<int32_t, uint64_t>;

    explicit ListeningPortsReader(std::filesystem::path procRoot = "/proc");

    // pid -> its listening ports (distinct, ascending); processes without any are left out.
    std::map<int32_t, std::vector<int64_t>> read(const std::vector<ProcessKey>& processes);
    // The same with the connections on those ports, against a table the caller read.
    std::map<int32_t, ListeningPorts> read(const std::vector<ProcessKey>& processes, const SocketTable& table);

    // Processes whose descriptors the last read listed; for tests.
    std::size_t lastListed() const { return m_lastListed; }

private:
    struct Known {
        uint64_t unique = 0;
        std::optional<uint64_t> descriptors; // absent: not known, list every time
        std::vector<uint64_t> listening; // inodes of listening sockets it held
    };

    std::filesystem::path m_procRoot;
    std::unordered_map<int32_t, Known> m_known;
    std::set<uint64_t> m_foreign; // listening, yet held by none of the set at the last full listing
    std::size_t m_lastListed = 0;
};

} // namespace tarnel
