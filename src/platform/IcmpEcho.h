#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnel {

// ICMP echo datagrams as the connection monitor sends and reads them.
constexpr size_t EchoRequestSize = 64;

// Type 8, code 0, identifier and sequence big-endian, payload bytes equal to
// their offsets (8 … 63), RFC 1071 checksum over all 64 bytes.
std::array<uint8_t, EchoRequestSize> buildEchoRequest(uint16_t identifier, uint16_t sequence);

uint16_t internetChecksum(const uint8_t* data, size_t size);

struct EchoReply {
    uint32_t source = 0; // IPv4, network order
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

// Reads an echo reply. A datagram that starts with an IPv4 header (raw
// sockets) takes its source from the header; one without (datagram sockets)
// takes the sender the receive call reported. Anything malformed or not a
// reply is nullopt.
std::optional<EchoReply> parseEchoReply(const uint8_t* data, size_t size, uint32_t sender);

} // namespace tarnel
