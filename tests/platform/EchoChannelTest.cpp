#include "platform/EchoChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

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

// Both raw channels see every echo reply to the machine: each keeps only the
// ones that carry its own identifier.
TEST(EchoChannel, RawChannelsKeepTheirOwnAnswers)
{
    const uint32_t loopback = inet_addr("127.0.0.1");
    auto first = openRawEchoChannel(loopback);
    if (!first)
        GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    auto second = openRawEchoChannel(loopback);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->method(), EchoChannel::Method::Socket);

    // Identifiers of our own, unlikely to be another pinger's.
    const uint16_t firstId = uint16_t(0x7A00 | (::getpid() & 0xFF));
    const uint16_t secondId = uint16_t(firstId ^ 0x0100);
    ASSERT_EQ(first->send(firstId, 11), EchoChannel::SendResult::sent);
    ASSERT_EQ(second->send(secondId, 22), EchoChannel::SendResult::sent);

    std::vector<uint16_t> firstSeen, secondSeen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((firstSeen.empty() || secondSeen.empty()) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = { { first->pollFd(), POLLIN, 0 }, { second->pollFd(), POLLIN, 0 } };
        ::poll(fds, 2, 200);
        for (const auto& a : first->drain())
            firstSeen.push_back(a.sequence);
        for (const auto& a : second->drain())
            secondSeen.push_back(a.sequence);
    }
    EXPECT_EQ(firstSeen, std::vector<uint16_t> { 11 });
    EXPECT_EQ(secondSeen, std::vector<uint16_t> { 22 });
}

} // namespace
} // namespace tarnel
