/*
 * Checks how the default IPv4 route is picked from text in the layout of /proc/net/route, covering
 * ties of interest between metric, flags and a missing gateway.
 */
#include "platform/Ipv4Gateway.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(Ipv4Gateway, TakesTheUpDefaultRouteWithTheLowestMetric)
{
    // tun0 has the lowest metric, 1, but its flags lack the up bit, so eth0 at 100 beats wlan0 at
    // 600. The gateway's bytes are reversed: 0100000A is 0A 00 00 01, or 10.0.0.1.
    const char* table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n";
    auto route = parseIpv4Gateway(table);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interface, "eth0");
    EXPECT_EQ(route->router, "10.0.0.1");

    // An all-zero gateway still gives a route, just without a router.
    auto noGateway = parseIpv4Gateway("Iface\tDestination\tGateway\n"
                                       "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(noGateway);
    EXPECT_EQ(noGateway->interface, "wg0");
    EXPECT_FALSE(noGateway->router);
    EXPECT_FALSE(parseIpv4Gateway("Iface\tDestination\n"));
    EXPECT_FALSE(parseIpv4Gateway("Iface\nbad line\n"));
}

} // namespace
} // namespace tarnel
