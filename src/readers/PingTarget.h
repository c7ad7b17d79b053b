#pragma once

#include "model/NetworkQualityReport.h"

#include <cstdint>
#include <deque>
#include <string>

namespace tarnel {

// One pinged address with the echoes sent to it, oldest first, and the
// statistics derived from them. Pure bookkeeping: the monitor feeds it sends,
// replies and the clock.
class PingTarget {
public:
    struct Probe {
        uint16_t sequence = 0;
        uint64_t sentAt = 0; // monotonic ns, read just before sending
        bool done = false;
        std::optional<double> rtt; // ms; absent while pending and for a lost echo

        bool operator==(const Probe&) const = default;
    };

    // An echo unanswered this long (or answered later) is lost.
    static constexpr uint64_t LossAfterNanos = 2'000'000'000;

    PingTarget(std::string host, uint32_t address, uint16_t identifier);

    const std::string& host() const { return m_host; }
    uint32_t address() const { return m_address; } // IPv4, network order
    uint16_t identifier() const { return m_identifier; }
    const std::deque<Probe>& probes() const { return m_probes; }

    // Takes the next sequence number (16-bit, wrapping).
    uint16_t takeSequence() { return m_sequence++; }
    // Records an echo just sent; a failed send is a lost echo at once.
    void addProbe(uint16_t sequence, uint64_t sentAt, bool sendFailed);
    // Matches a reply to the newest pending probe with its sequence; false when none.
    bool recordReply(uint16_t sequence, uint64_t receivedAt);
    // The same with a round trip the channel measured itself (ns).
    bool recordRoundTrip(uint16_t sequence, uint64_t roundTrip);
    // Declares pending echoes sent 2 s or more before `now` lost; true when any was.
    bool expire(uint64_t now);
    // Drops pending echoes without counting them (the monitor stopped).
    void removePending();

    PingStats stats() const;

private:
    void trim();

    std::string m_host;
    uint32_t m_address = 0;
    uint16_t m_identifier = 0;
    uint16_t m_sequence = 0;
    std::deque<Probe> m_probes;
};

} // namespace tarnel
