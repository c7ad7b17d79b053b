#include "platform/EchoChannel.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(EchoChannel, ReadsPingOutput)
{
    auto parsed = parsePingOutput("PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
                                  "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.209 ms\n"
                                  "64 bytes from 127.0.0.1: icmp_seq=x ttl=64 time=1 ms\n"
                                  "rtt min/avg/max/mdev = 0.209/0.209/0.209/0.000 ms\n");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].first, 1);
    EXPECT_DOUBLE_EQ(parsed[0].second, 0.209);
}

} // namespace
} // namespace tarnel
