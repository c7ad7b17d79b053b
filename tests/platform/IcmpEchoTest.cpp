/*
 * Checks the building and parsing of ICMP echo packets on plain byte buffers, so no socket or
 * privilege is needed. Requests are checked byte by byte, and replies are parsed with and without
 * a leading IPv4 header.
 */
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

namespace tarnel {
namespace {

uint32_t ipv4(const char* text)
{
    // The result stays in network byte order, the form in which the parser takes and returns
    // addresses.
    in_addr address {};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST(IcmpEcho, BuildsARequestWhoseChecksumVerifies)
{
    auto packet = buildEchoRequest(0x1234, 0xABCD);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    // Identifier and sequence are stored high byte first; from byte 8 on, the payload bytes
    // checked hold their own index.
    EXPECT_EQ(packet[4], 0x12);
    EXPECT_EQ(packet[5], 0x34);
    EXPECT_EQ(packet[6], 0xAB);
    EXPECT_EQ(packet[7], 0xCD);
    EXPECT_EQ(packet[8], 8);
    EXPECT_EQ(packet[63], 63);
    EXPECT_EQ(internetChecksum(packet.data(), packet.size()), 0) << "a valid checksum sums to zero";
}

TEST(IcmpEcho, ParsesRepliesWithAndWithoutAnIpHeader)
{
    // Eight bytes is the shortest valid reply. With no IP header, the source is the address passed
    // in.
    std::vector<uint8_t> bare { 0, 0, 0, 0, 0x12, 0x34, 0x00, 0x07 };
    auto reply = parseEchoReply(bare.data(), bare.size(), ipv4("127.0.0.1"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, ipv4("127.0.0.1"));
    EXPECT_EQ(reply->identifier, 0x1234);
    EXPECT_EQ(reply->sequence, 7);

    std::vector<uint8_t> withHeader(20, 0);
    // 0x45 means version 4 and a header of 5 words, 5 * 4 = 20 bytes, so the ICMP part starts at
    // byte 20. The source in bytes 12 to 15 then wins over the address passed in.
    withHeader[0] = 0x45;
    withHeader[12] = 127, withHeader[13] = 0, withHeader[14] = 0, withHeader[15] = 2;
    withHeader.insert(withHeader.end(), bare.begin(), bare.end());
    reply = parseEchoReply(withHeader.data(), withHeader.size(), ipv4("10.9.9.9"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, ipv4("127.0.0.2"));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "short icmp", { 0, 0, 0, 0, 1, 2, 3 } },
        { "echo request", { 8, 0, 0, 0, 1, 2, 3, 4 } },
        { "non-zero code", { 0, 1, 0, 0, 1, 2, 3, 4 } },
        { "header shorter than 20", { 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "header without icmp", std::vector<uint8_t>(withHeader.begin(), withHeader.begin() + 27) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0x44 row claims 4 * 4 = 16 header bytes, under the minimum of 20, and the last row
        // has 20 + 7 bytes, one short of an ICMP header.
        EXPECT_FALSE(parseEchoReply(c.bytes.data(), c.bytes.size(), 0));
    }
}

} // namespace
} // namespace tarnel
