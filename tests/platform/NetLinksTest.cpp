/*
 * Checks the readers behind the network figures: byte counters per interface, the kind of each
 * link and the default route. Fixture folders take the place of /proc and /sys, and the IPv6 route
 * is parsed from literal text.
 */
#include "platform/NetLinks.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
}

TEST(NetLinks, ReadsTheByteCountersOfEveryInterface)
{
    auto links = readNetDev(Fixtures / "proc-basic");
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[1].name, "eth0");
    EXPECT_EQ(links[1].bytesIn, 1000000u);
    EXPECT_EQ(links[1].bytesOut, 200000u);
    EXPECT_EQ(links[4].name, "docker0");
    EXPECT_TRUE(readNetDev(Fixtures / "proc-garbage").empty());
}

TEST(NetLinks, ClassifiesLinksFromSysfs)
{
    struct Case {
        const char* name;
        LinkKind kind;
    };
    // A name without an interface behind it is classed as Other, the same as loopback, and is not
    // an error.
    const Case cases[] = {
        { "eth0", LinkKind::Physical }, { "wlan0", LinkKind::WiFi }, { "tun0", LinkKind::Tunnel },
        { "wg0", LinkKind::Tunnel }, { "lo", LinkKind::Other }, { "docker0", LinkKind::Other },
        { "missing", LinkKind::Other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyLink(Fixtures / "sys-laptop", c.name), c.kind);
    }
}

TEST(NetLinks, DefaultRouteOfTheLowestMetric)
{
    auto route = readDefaultRoute(Fixtures / "proc-basic");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interface, "wlan0");
    EXPECT_EQ(route->gateway, "192.168.2.1");
    EXPECT_FALSE(readDefaultRoute(Fixtures / "proc-garbage"));
    EXPECT_FALSE(readDefaultRoute(Fixtures / "no-such-folder"));

    // The empty first argument is the IPv4 table, so the answer has to come from the IPv6 row. Its
    // destination of zeros with prefix length 00 marks the default route, and the next hop, 32 hex
    // digits without colons, is shortened to "fe80::1".
    auto v6 = parseDefaultRoute("",
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        "00000400 00000002 00000000 00000003     eth1\n");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->interface, "eth1");
    EXPECT_EQ(v6->gateway, "fe80::1");
}
