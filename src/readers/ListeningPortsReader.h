#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

// The listening TCP ports of a set of processes, read again every few seconds.
// Finding a socket's owner means listing every process's descriptors, so a
// read lists only the processes that may have changed since the last one:
// every process when a listening socket appeared that was not there before;
// otherwise new processes (a reused pid counts as new), processes whose
// number of descriptors changed, and those that held a listening socket. With
// no listening socket at all nothing is listed. One thread at a time.
class ListeningPortsReader {
public:
    // (pid, an id no other process of this boot shares, e.g. ProcessReader::uniqueID).
    using ProcessKey = std::pair<int32_t, uint64_t>;

    explicit ListeningPortsReader(std::filesystem::path procRoot = "/proc");

    // pid -> its listening ports (distinct, ascending); processes without any are left out.
    std::map<int32_t, std::vector<int64_t>> read(const std::vector<ProcessKey>& processes);

    // Processes whose descriptors the last read listed; for tests.
    std::size_t lastListed() const { return m_lastListed; }

private:
    struct Known {
        uint64_t unique = 0;
        uint64_t descriptors = 0; // 0: not known, list every time
        std::vector<uint64_t> listening; // inodes of listening sockets it held
    };

    std::filesystem::path m_procRoot;
    std::unordered_map<int32_t, Known> m_known;
    std::set<uint64_t> m_listening; // the listening inodes at the last read
    std::size_t m_lastListed = 0;
};

} // namespace tarnel
