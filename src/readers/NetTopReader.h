#pragma once

#include "platform/SockDiag.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// Bytes per second that each process receives and sends. The kernel keeps no
// per-process byte counters, so the reader sums the counters of every TCP
// socket (sock_diag with tcp_info) and finds each socket's process through
// the socket links in /proc/<pid>/fd. Connections that open and close between
// two readings are counted from the kernel's destroy notifications: through
// their cookie when a reading saw them open, else through the listening
// socket on their local port (the connections a server accepted). UDP has no
// such counters and is not counted; neither are the sockets of processes we
// may not look into, nor the short outgoing connections no reading saw.
class NetTopReader {
public:
    struct Totals {
        uint64_t bytesIn = 0;
        uint64_t bytesOut = 0;
    };
    struct Rate {
        double inRate = 0;
        double outRate = 0;
    };

    // One socket's counters in a reading, keyed by the kernel's cookie. For an
    // open socket `owner` is its process, when known; for a closed one it is
    // the process to count it for when no earlier reading saw it open.
    struct Flow {
        uint64_t cookie = 0;
        std::optional<int32_t> owner;
        Totals totals;
    };

    // How long a socket that left the dumps without ending is kept for the
    // notice of its end, which then counts only what it carried since.
    static constexpr uint64_t VanishedNanos = 600'000'000'000ull;

    explicit NetTopReader(std::filesystem::path procRoot = "/proc");
    ~NetTopReader();

    // Takes one reading; a failed socket dump changes nothing.
    void read();
    // The same with the connections opened so far (see tcpOpenCount) counted
    // by the caller a moment before, from a reading it made anyway.
    void read(std::optional<uint64_t> opens);
    // A reading at a moment when no TCP segment moved since the last one
    // (see tcpSegmentCount): every counter still stands as the last reading
    // found it, so the rates are 0 and that reading holds for now as well.
    void readUnmoved(uint64_t now);
    // The rates of the last successful reading, by process id.
    const std::map<int32_t, Rate>& rates() const { return m_rates; }
    // The established TCP sockets the last read() found, from the same walk of
    // the kernel's connection table: what a count of a server's connections
    // needs at that moment, without a walk of its own. Null before the first
    // read(), after a failed one and where the walk was not whole; readUnmoved()
    // leaves it as it was.
    const std::shared_ptr<const std::vector<TcpSocketPort>>& established() const { return m_established; }

    // Adds one line of per-process totals in the comma-separated form
    // "name.pid,bytes-in,bytes-out" into `totals`; other lines are ignored.
    static void parseLine(std::string_view line, std::map<int32_t, Totals>& totals);

    // The arithmetic of a reading at monotonic time `now`, given the open
    // sockets and those closed since the previous reading: each flow's
    // increase over what was already counted, divided by the time, summed per
    // owner. A socket first seen after the baseline reading was created since
    // the previous one and counts its whole totals; a total that falls counts
    // as no traffic; an open socket without owner is counted once one is known.
    void apply(const std::vector<Flow>& open, const std::vector<Flow>& closed, uint64_t now);

private:
    struct Counted {
        Totals totals; // what the rates have already taken in
        std::optional<int32_t> owner;
        // When a dump first missed it while no notice of its end had come
        // (a connection reset while its process still holds it); 0 while open.
        uint64_t vanished = 0;
        uint64_t reading = 0; // the last reading whose open sockets held it
        // SocketOwners::walks() + 1 when its owner was last taken from there,
        // 0 when it was given: until a walk, that owner still holds.
        uint64_t ownersAt = 0;
    };

    // apply() for a reading whose open flows took their owners from
    // m_owners at `ownersAt` (see Counted::ownersAt).
    void apply(const std::vector<Flow>& open, const std::vector<Flow>& closed, uint64_t now, uint64_t ownersAt);

    // With no connection opened since a dump, the sockets it found are asked
    // again one by one (no walk of the kernel's table) while they are few and
    // the dump is this recent.
    static constexpr size_t LookUpMost = 256;
    static constexpr uint64_t DumpEveryNanos = 30'000'000'000ull;

    std::filesystem::path m_procRoot;
    SocketOwners m_owners;
    std::unique_ptr<TcpCloseWatch> m_closes;
    std::vector<TcpSocketBytes> m_lastSockets; // what the last reading found open
    // The lists each reading fills, kept from one to the next so that a busy
    // machine's thousands of sockets fill memory already in use.
    std::vector<TcpSocketBytes> m_spareSockets;
    std::vector<const Counted*> m_known;
    std::vector<uint64_t> m_dumped;
    std::vector<uint64_t> m_inodes;
    std::vector<uint64_t> m_quiet;
    std::vector<Flow> m_open;
    std::optional<uint64_t> m_opensBefore; // tcpOpenCount() at the last reading
    // tcpOpenCount() before the last dump, when it stood still since the
    // reading before (so no connection was on its way into the table during the walk).
    std::optional<uint64_t> m_opensAtDump;
    uint64_t m_lastDumpTime = 0;
    std::unordered_map<uint64_t, Counted> m_previous; // by cookie
    uint64_t m_previousTime = 0;
    uint64_t m_readings = 0;
    std::map<int32_t, Rate> m_rates;
    std::shared_ptr<const std::vector<TcpSocketPort>> m_established;
};

} // namespace tarnel
