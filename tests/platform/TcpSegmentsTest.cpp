/*
 * Feeds hand-written counter text to two parsers that add up TCP segments and TCP opens, then
 * calls the readers on the machine itself and on a missing path.
 */
#include "platform/TcpSegments.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(TcpSegments, InAndOutSegmentsOfTheTcpLines)
{
    // Names and values stand on two lines with the same prefix, so a number belongs to the name at
    // its position: 28508 is tenth after "Tcp:", under InSegs.
    const char* snmp = "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
                       "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets "
                       "CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
                       "Tcp: 1 200 120000 -1 9617 1356 8243 26 0 28508 28007 0 0 8276 0\n"
                       "Udp: InDatagrams\nUdp: 5\n";
    EXPECT_EQ(parseTcpSegmentCount(snmp), 28508u + 28007u);
    EXPECT_EQ(parseTcpOpenCount(snmp), 9617u + 1356u);
    struct Case {
        const char* name;
        const char* text;
    };
    // One bad field voids the whole sum: with InSegs 5 and OutSegs x the result is empty, not a
    // partial 5.
    for (const Case& c : { Case { "no tcp lines", "Ip: Forwarding\nIp: 1\n" },
             Case { "names only", "Tcp: InSegs OutSegs\n" },
             Case { "a field missing", "Tcp: InSegs RetransSegs\nTcp: 5 6\n" },
             Case { "not a number", "Tcp: InSegs OutSegs\nTcp: 5 x\n" }, Case { "empty", "" } }) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseTcpSegmentCount(c.text));
        EXPECT_FALSE(parseTcpOpenCount(c.text));
    }
    EXPECT_TRUE(tcpSegmentCount()) << "this machine's own counters";
    EXPECT_TRUE(tcpOpenCount());
    EXPECT_FALSE(tcpSegmentCount("/nonexistent"));
    EXPECT_FALSE(tcpOpenCount("/nonexistent"));
}

} // namespace
} // namespace tarnel
