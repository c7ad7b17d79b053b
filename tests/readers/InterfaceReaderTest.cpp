/*
 * Checks traffic rates, session totals and the naming of the primary interface against a temp
 * /proc, a fixture /sys and a clock moved by hand. A test writes counters, moves the clock and
 * reads; rates and totals come from the difference to the reading before, so the order of these
 * calls matters. The primary interface comes from the route table, independently of the byte
 * counters.
 */
#include "readers/InterfaceReader.h"

#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";

struct Links {
    test::TempDir proc;
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(5'000'000'000'000ull);
    // Declared after proc and now because its initialiser uses both. The clock callback shares
    // ownership of the time, so advance() is seen by the reader.
    InterfaceReader reader { proc.path(), Fixtures / "sys-laptop", [now = now] { return *now; } };

    void counters(uint64_t ethIn, uint64_t wlanIn, uint64_t tunIn, uint64_t out = 0)
    {
        // In /proc/net/dev the first column after the name is bytes received and the ninth is
        // bytes sent.
        auto line = [](const char* name, uint64_t in, uint64_t out) {
            return fmt::format("{}: {} 1 0 0 0 0 0 0 {} 1 0 0 0 0 0 0\n", name, in, out);
        };
        // Two header lines come first, as in the real file. The loopback and docker0 counters stay
        // fixed.
        proc.write("net/dev", "Inter-|\n face |\n" + line("lo", 999999, 999999) + line("eth0", ethIn, out)
                + line("wlan0", wlanIn, 0) + line("tun0", tunIn, 0) + line("docker0", 999, 999));
    }
    void advance(double seconds) { *now += static_cast<uint64_t>(seconds * 1e9); }
};

} // namespace

TEST(InterfaceReader, CountsPhysicalLinksOnlyAndKeepsSessionTotals)
{
    Links s;
    // The net folder must exist before the route file is copied, as counters() has not written
    // anything yet.
    std::filesystem::create_directories(s.proc / "net");
    std::filesystem::copy(Fixtures / "proc-basic/net/route", s.proc / "net/route");
    s.counters(1000, 2000, 500, 100);
    NetworkStats first = s.reader.read();
    EXPECT_EQ(first.inRate, 0);
    EXPECT_EQ(first.sessionIn, 0u);
    EXPECT_EQ(first.interfaceBSD, "wlan0");
    EXPECT_EQ(first.interfaceName, "Wi-Fi");

    s.counters(1000 + 3000, 2000 + 1000, 500 + 70000, 100 + 400);
    s.advance(2);
    NetworkStats second = s.reader.read();
    // 3000 bytes on eth0 and 1000 on wlan0 over 2 s give 2000 per second.
    EXPECT_DOUBLE_EQ(second.inRate, 2000); // tunnel and loopback bytes are not counted
    EXPECT_DOUBLE_EQ(second.outRate, 200);
    EXPECT_EQ(second.sessionIn, 4000u);

    // Two readings 119 s apart still count; 120 s apart do not.
    s.counters(4000 + 119, 3000, 0, 500);
    s.advance(119);
    NetworkStats slow = s.reader.read();
    EXPECT_DOUBLE_EQ(slow.inRate, 1.0);
    EXPECT_EQ(slow.sessionIn, 4119u);
    s.counters(9000, 3000, 0, 500);
    s.advance(120);
    // The 4881 bytes that arrived in the gap are left out of the session total too, which stays at
    // 4119.
    NetworkStats gap = s.reader.read();
    EXPECT_EQ(gap.inRate, 0);
    EXPECT_EQ(gap.sessionIn, 4119u);

    // Totals that fall (an interface went away) count as no traffic.
    s.counters(10, 10, 0, 0);
    // The received total falls from 12000 to 20; subtracted as unsigned numbers, that would wrap
    // to a huge rate.
    s.advance(1);
    EXPECT_EQ(s.reader.read().inRate, 0);
}

TEST(InterfaceReader, PrimaryInterfaceNamesAndOffline)
{
    struct Case {
        const char* name;
        const char* routeInterface;
        const char* expected;
    };
    // An interface of no known kind, such as br0, is shown under its own name.
    const Case cases[] = {
        { "wired", "eth0", "Ethernet" }, { "wireless", "wlan0", "Wi-Fi" }, { "tunnel", "tun0", "VPN" },
        { "wireguard", "wg0", "VPN" }, { "other", "br0", "br0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Links s;
        s.counters(0, 0, 0);
        // Destination and mask of zero make this the default route; flags 0003 mean up and through
        // a gateway.
        s.proc.write("net/route", fmt::format("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                              "{}\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n",
                                      c.routeInterface));
        NetworkStats stats = s.reader.read();
        EXPECT_EQ(stats.interfaceName, c.expected);
        EXPECT_EQ(stats.interfaceBSD, c.routeInterface);
    }

    // No route file is written here, so there is no primary interface although the links have
    // counters.
    Links offline;
    offline.counters(0, 0, 0);
    NetworkStats stats = offline.reader.read();
    EXPECT_EQ(stats.interfaceName, "Offline");
    EXPECT_EQ(stats.interfaceBSD, "");
}

TEST(InterfaceReader, PrimaryInterfaceIsLookedUpAgainAfterNameEvery)
{
    Links s;
    s.counters(0, 0, 0);
    s.reader.setNameEvery(30);
    auto route = [&](const char* name) {
        s.proc.write("net/route", fmt::format("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                              "{}\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n",
                                      name));
    };
    route("eth0");
    EXPECT_EQ(s.reader.read().interfaceName, "Ethernet");
    route("wlan0");
    // At 29 s the name from the first read is kept despite the changed route; 2 s more make 31,
    // past the 30 set above.
    s.advance(29);
    EXPECT_EQ(s.reader.read().interfaceName, "Ethernet");
    s.advance(2);
    EXPECT_EQ(s.reader.read().interfaceName, "Wi-Fi");
}
