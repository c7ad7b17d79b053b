#include "platform/IcmpEcho.h"
#include "platform/DefaultRoute.h"
#include "platform/WirelessLink.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

namespace tarnel {
namespace {

uint32_t ipv4(const char* text)
{
    in_addr address {};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST(IcmpEcho, BuildsARequestWhoseChecksumVerifies)
{
    auto packet = buildEchoRequest(0x1234, 0xABCD);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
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
    std::vector<uint8_t> bare { 0, 0, 0, 0, 0x12, 0x34, 0x00, 0x07 };
    auto reply = parseEchoReply(bare.data(), bare.size(), ipv4("127.0.0.1"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, ipv4("127.0.0.1"));
    EXPECT_EQ(reply->identifier, 0x1234);
    EXPECT_EQ(reply->sequence, 7);

    std::vector<uint8_t> withHeader(20, 0);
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
        EXPECT_FALSE(parseEchoReply(c.bytes.data(), c.bytes.size(), 0));
    }
}

TEST(DefaultRoute, TakesTheUpDefaultRouteWithTheLowestMetric)
{
    const char* table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n";
    auto route = parseDefaultRoute(table);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interface, "eth0");
    EXPECT_EQ(route->router, "10.0.0.1");

    auto noGateway = parseDefaultRoute("Iface\tDestination\tGateway\n"
                                       "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(noGateway);
    EXPECT_EQ(noGateway->interface, "wg0");
    EXPECT_FALSE(noGateway->router);
    EXPECT_FALSE(parseDefaultRoute("Iface\tDestination\n"));
    EXPECT_FALSE(parseDefaultRoute("Iface\nbad line\n"));
}

TEST(WirelessLink, ReadsLinksAndTheRadioSwitch)
{
    auto links = parseProcNetWireless(
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        " wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n"
        "  wlp2s0: 0000   40.  -70.  -95.        0      0      0      0      0        0\n");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].interface, "wlan0");
    EXPECT_EQ(links[0].level, -56);
    EXPECT_FALSE(links[0].noise);
    EXPECT_EQ(links[1].noise, -95);

    test::TempDir sys;
    sys.write("class/rfkill/rfkill0/type", "bluetooth\n");
    sys.write("class/rfkill/rfkill0/soft", "1\n");
    sys.write("class/rfkill/rfkill1/type", "wlan\n");
    sys.write("class/rfkill/rfkill1/soft", "0\n");
    sys.write("class/rfkill/rfkill1/hard", "0\n");
    sys.write("class/net/wlan0/wireless/x", "");
    sys.write("class/net/wlan0/device/x", "");
    sys.write("class/net/eth0/device/x", "");
    WirelessLinkSource source("/nonexistent", sys.path());
    EXPECT_FALSE(source.radioBlocked());
    EXPECT_TRUE(source.links().empty());
    EXPECT_TRUE(source.isWireless("wlan0"));
    EXPECT_FALSE(source.isWireless("eth0"));
    EXPECT_TRUE(source.isPhysical("eth0"));
    EXPECT_FALSE(source.isPhysical("tun0"));
    sys.write("class/rfkill/rfkill1/hard", "1\n");
    EXPECT_TRUE(source.radioBlocked());
}

} // namespace
} // namespace tarnel
