/*
 * Builds and reads ICMP echo messages in plain byte buffers, leaving the sockets to the caller.
 * Identifier and sequence are written high byte first and put together again the same way, so a
 * reply can be matched with its request.
 */
#include "platform/IcmpEcho.h"

#include <cstring>

namespace tarnel {

uint16_t internetChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size % 2 == 1)
        sum += uint32_t(data[size - 1]) << 8;
    // One fold may carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::array<uint8_t, EchoRequestSize> buildEchoRequest(uint16_t identifier, uint16_t sequence)
{
    std::array<uint8_t, EchoRequestSize> packet {};
    packet[0] = 8;
    packet[1] = 0;
    packet[4] = uint8_t(identifier >> 8);
    packet[5] = uint8_t(identifier);
    packet[6] = uint8_t(sequence >> 8);
    packet[7] = uint8_t(sequence);
    for (size_t k = 8; k < EchoRequestSize; ++k)
        packet[k] = uint8_t(k);
    // Comes after the other bytes are set and while bytes 2 and 3 are still zero, as the sum
    // covers them too.
    uint16_t checksum = internetChecksum(packet.data(), packet.size());
    packet[2] = uint8_t(checksum >> 8);
    packet[3] = uint8_t(checksum);
    return packet;
}

std::optional<EchoReply> parseEchoReply(const uint8_t* data, size_t size, uint32_t sender)
{
    if (size < 1)
        return std::nullopt;
    EchoReply reply;
    const uint8_t* icmp = data;
    size_t icmpSize = size;
    // A bare echo reply starts with type 0, so a high nibble of 4 means an IPv4 header. 0x45 gives
    // 5 * 4 = 20 header bytes.
    if ((data[0] >> 4) == 4) {
        size_t headerLength = size_t(data[0] & 0x0F) * 4;
        if (headerLength < 20 || size < headerLength + 8)
            return std::nullopt;
        // Kept in network order, like the addresses it is compared with.
        std::memcpy(&reply.source, data + 12, sizeof reply.source);
        icmp = data + headerLength;
        icmpSize = size - headerLength;
    } else {
        reply.source = sender;
    }
    if (icmpSize < 8 || icmp[0] != 0 || icmp[1] != 0)
        return std::nullopt;
    reply.identifier = uint16_t(icmp[4] << 8 | icmp[5]);
    reply.sequence = uint16_t(icmp[6] << 8 | icmp[7]);
    return reply;
}

} // namespace tarnel
