#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A way to send ICMP echoes to one address and collect the answers. Each
// target has its own channel, so an answer is matched by the channel it came
// in on, its source address and its sequence: Linux rewrites the identifier
// of a datagram socket's echoes, so the identifier cannot tell targets apart.
class EchoChannel {
public:
    enum class Method { Socket, PingTool };
    // skipped: no echo goes out for this send and none is to be counted (the
    // ping tool keeps its own pace and sometimes falls a whole echo behind).
    enum class SendResult { sent, failed, skipped };

    struct Answer {
        uint16_t sequence = 0;
        uint64_t receivedAt = 0; // monotonic ns
        // The round trip in ns where the channel measured it itself (the ping
        // tool times its own echoes, which need not leave when send() is called).
        std::optional<uint64_t> roundTrip;
    };

    virtual ~EchoChannel() = default;

    virtual Method method() const = 0;
    // Becomes readable when answers may be waiting.
    virtual int pollFd() const = 0;
    // Sends one echo; failed when it could not be sent whole.
    virtual SendResult send(uint16_t identifier, uint16_t sequence) = 0;
    // Collects what has arrived, at most 64 receive calls.
    virtual std::vector<Answer> drain() = 0;
};

// Opens the best channel the system allows for an IPv4 address (network
// order): an unprivileged ICMP datagram socket where net.ipv4.ping_group_range
// lets this user have one, else a raw ICMP socket where the process may open
// one (root, CAP_NET_RAW), else the system's `ping` (pingTool, when it
// exists), else nullptr: probes are then unavailable.
std::unique_ptr<EchoChannel> openEchoChannel(uint32_t address, const std::string& host,
    const std::string& pingTool = "/usr/bin/ping");

// The socket alone, without the fallback; nullptr with errno set on failure.
std::unique_ptr<EchoChannel> openSocketEchoChannel(uint32_t address);

// The raw socket alone; nullptr with errno set on failure. Its echoes keep the
// identifier they are sent with, and only replies carrying it are answers.
std::unique_ptr<EchoChannel> openRawEchoChannel(uint32_t address);

// The system's `ping` alone (one run for as long as the channel lives), without the socket.
std::unique_ptr<EchoChannel> openPingToolChannel(const std::string& host, const std::string& pingTool);

// Reads the round trip in ms from `ping -n` output ("… time=0.045 ms"), each
// line with its icmp_seq.
std::vector<std::pair<uint16_t, double>> parsePingOutput(const std::string& text);
// One line of it; absent for a line that reports no answer.
std::optional<std::pair<uint16_t, double>> parsePingLine(std::string_view line);

const char* methodName(EchoChannel::Method method);

} // namespace tarnel
