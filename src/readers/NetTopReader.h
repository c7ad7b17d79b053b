#pragma once

#include "platform/SockDiag.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

namespace tarnel {

// Bytes per second that each process receives and sends. The kernel keeps no
// per-process byte counters, so the reader sums the counters of every TCP
// socket (sock_diag with tcp_info) and finds each socket's process through
// the socket links in /proc/<pid>/fd. UDP has no such counters and is not
// counted; neither are the sockets of processes we may not look into.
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

    explicit NetTopReader(std::filesystem::path procRoot = "/proc");

    // Takes one reading; a failed socket dump changes nothing.
    void read();
    // A reading at a moment when no TCP segment moved since the last one
    // (see tcpSegmentCount): every counter still stands as the last reading
    // found it, so the rates are 0 and that reading holds for now as well.
    void readUnmoved(uint64_t now);
    // The rates of the last successful reading, by process id.
    const std::map<int32_t, Rate>& rates() const { return m_rates; }

    // Adds one line of per-process totals in the comma-separated form
    // "name.pid,bytes-in,bytes-out" into `totals`; other lines are ignored.
    static void parseLine(std::string_view line, std::map<int32_t, Totals>& totals);

    // The arithmetic of a reading, given each counted flow's totals with its
    // owner at monotonic time `now`: a flow's increase over the previous
    // reading divided by the time, flows summed per owner. A flow seen for the
    // first time, or whose totals fell, carries no traffic in this reading.
    void apply(const std::map<uint64_t, std::pair<int32_t, Totals>>& flows, uint64_t now);

private:
    SocketOwners m_owners;
    std::map<uint64_t, Totals> m_previous;
    uint64_t m_previousTime = 0;
    std::map<int32_t, Rate> m_rates;
};

} // namespace tarnel
