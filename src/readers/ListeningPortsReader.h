#pragma once

#include "platform/SockDiag.h"
#include "platform/SocketTable.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarnel {

// The listening TCP ports of a set of processes, read again every few seconds.
// Finding a socket's owner means listing every process's descriptors, so a
// read lists only the processes that may have changed since the last one: new
// processes (a reused pid counts as new), processes whose number of
// descriptors changed, and those that held a listening socket and lost one.
// When the machine's listening sockets are the very ones of the last read, no
// process can have come to hold one but through a new process or a descriptor
// handed over, so then only the new processes are listed, and no count is
// asked: a process that held listening sockets keeps its ports while each
// still listens under the descriptor it had (one link read each), and is
// listed when one closed. A listening socket still unaccounted for (neither
// found nor known to belong to a process outside the set) is mostly a
// process's that started after the caller's pass, which the next read meets
// as new; when it is still unaccounted for at the next read, every process is
// listed. With no listening socket at all nothing is listed. A process that
// was handed a copy of an existing listener goes unseen until the listening
// sockets change and its count with them. A process whose socket, held
// already when it was last listed, came to listen since is listed again. A
// process new since the last read, when its parent and session are given, is
// listed only if its parent held a listening socket at the last read or is
// new and listed itself, or it left its parent's session: with the same
// listening sockets as before, a child forked by a process that held none
// holds none either (one in a session of its own may be an orphan adopted by
// a reaper, whose true parent is unknown). The processes come in pid order,
// parents mostly before their children.
//
// A server's connections (its established sockets, each once, on a port it
// listens on) are counted from what it held at the last look: only its
// descriptors that were no connection still established (nor a listener
// still listening) are read again, the rest taken as they stood. A
// connection that turns up in two servers has its every holder's descriptor
// read again (passed on or inherited, it may have been closed since by the
// one that had it); a new connection found in no server has every server
// that took a connection as it stood listed whole (one may have closed a
// connection that lives on elsewhere and taken its number for the new one).
// A connection handed to a process that is no server, whose number in the
// server that had it went to a file meanwhile, still counts for that server
// until it closes. When no server had a connection at the last count and each
// holds the very descriptors it held then, the kernel is not asked again: a
// connection comes to a server under a new descriptor (accepted, handed over)
// or in a new process. One thread at a time.
class ListeningPortsReader {
public:
    // (pid, an id no other process of this boot shares, e.g. ProcessReader::uniqueID).
    using ProcessKey = std::pair<int32_t, uint64_t>;
    // A process's parent pid and session id, as the same pass read them.
    struct Lineage {
        int32_t parent = 0;
        int32_t session = 0;
    };

    explicit ListeningPortsReader(std::filesystem::path procRoot = "/proc");

    // pid -> its listening ports (distinct, ascending); processes without any are left out.
    // `lineage`: empty, or one per process.
    std::map<int32_t, std::vector<int64_t>> read(
        const std::vector<ProcessKey>& processes, const std::vector<Lineage>& lineage = {});
    // The same with the connections on those ports, against a table the caller read.
    std::map<int32_t, ListeningPorts> read(const std::vector<ProcessKey>& processes, const SocketTable& table,
        const std::vector<Lineage>& lineage = {});
    // The same with the connections, both read here: the kernel is asked only
    // for the connections on the ports the processes listen on. `established`,
    // when given, are the machine's established TCP sockets as a walk of the
    // kernel's table made a moment ago found them (NetTopReader's): they stand
    // in for asking the kernel again, which walks its whole table once more.
    std::map<int32_t, ListeningPorts> readWithConnections(const std::vector<ProcessKey>& processes,
        const std::vector<Lineage>& lineage = {}, const std::vector<TcpSocketPort>* established = nullptr);

    // Processes whose descriptors the last read listed whole; for tests.
    std::size_t lastListed() const { return m_lastListed; }
    // Processes whose descriptors the last read counted; for tests.
    std::size_t lastCounted() const { return m_lastCounted; }
    // Descriptor links the last read read; for tests.
    std::size_t lastLinksRead() const { return m_lastLinksRead; }
    // Whether the last read with connections asked the kernel for them; for tests.
    bool lastAskedConnections() const { return m_lastAskedConnections; }

private:
    struct Known {
        uint64_t unique = 0;
        std::optional<uint64_t> descriptors; // absent: not known, list every time
        std::vector<uint64_t> listening; // inodes of listening sockets it held
        // Inodes of the other sockets it held when it was last listed: a server
        // binds a socket, hands it to a worker and only then listens on it.
        std::vector<uint64_t> sockets;
        // Of one that held a listening socket: its descriptors at the last look.
        std::vector<HeldDescriptor> held;
        bool listedNow = false; // listed whole by this read
    };

    // The ports, with no connection counted.
    std::map<int32_t, ListeningPorts> readPorts(const std::vector<ProcessKey>& processes, const SocketTable& table,
        const std::vector<Lineage>& lineage);
    // The machine's listening sockets, from the kernel where it can tell, else
    // the whole text table; `fromKernel` says which.
    SocketTable listeningTable(bool& fromKernel) const;
    // Counts the connections of the processes in `found`, which the last read gave.
    void countConnections(std::map<int32_t, ListeningPorts>& found, const std::vector<TcpSocketPort>& established);
    // Whether the servers in `found` are the very ones of the last count, which
    // had no connection, each holding the same descriptors as then: none can
    // have come to hold one. Reads their descriptors.
    bool stillIdle(const std::map<int32_t, ListeningPorts>& found);

    std::filesystem::path m_procRoot;
    std::unordered_map<int32_t, Known> m_known;
    std::set<uint64_t> m_foreign; // listening, yet held by none of the set at the last full listing
    std::optional<std::set<uint64_t>> m_lastListening; // the listening sockets of the last read
    std::set<uint64_t> m_unaccounted; // listening, yet unaccounted for at the last read
    std::unordered_set<uint64_t> m_lastEstablished; // the connections on the servers' ports at the last count
    // The servers of the last count when none had a connection, with their
    // ports and descriptors then; empty otherwise.
    struct IdleServer {
        uint64_t unique = 0;
        std::vector<int64_t> ports;
        std::vector<HeldDescriptor> held;
    };
    std::map<int32_t, IdleServer> m_idle;
    bool m_lastAskedConnections = false;
    std::size_t m_lastListed = 0;
    std::size_t m_lastCounted = 0;
    std::size_t m_lastLinksRead = 0;
};

} // namespace tarnel
