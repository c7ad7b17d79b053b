#include "platform/EchoChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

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

// Two raw channels to loopback, or none where raw ICMP sockets are not allowed.
std::pair<std::unique_ptr<EchoChannel>, std::unique_ptr<EchoChannel>> rawLoopbackPair()
{
    const uint32_t loopback = inet_addr("127.0.0.1");
    auto first = openRawEchoChannel(loopback);
    auto second = first ? openRawEchoChannel(loopback) : nullptr;
    return { std::move(first), std::move(second) };
}

// The sequences the channels answer, each read until it has `counts[i]` or 20 s have passed.
std::vector<std::vector<uint16_t>> answered(std::vector<EchoChannel*> channels, std::vector<std::size_t> counts)
{
    std::vector<std::vector<uint16_t>> seen(channels.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto waiting = [&] {
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (seen[i].size() < counts[i])
                return true;
        return false;
    };
    while (waiting() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (auto* channel : channels)
            fds.push_back({ channel->pollFd(), POLLIN, 0 });
        ::poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < channels.size(); ++i)
            for (const auto& a : channels[i]->drain())
                seen[i].push_back(a.sequence);
    }
    return seen;
}

// Both raw channels see every echo reply to the machine: each keeps only the
// ones that carry its own identifier.
TEST(EchoChannel, RawChannelsKeepTheirOwnAnswers)
{
    auto [first, second] = rawLoopbackPair();
    if (!first)
        GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    ASSERT_TRUE(second);
    EXPECT_EQ(first->method(), EchoChannel::Method::Socket);

    // Identifiers of our own, unlikely to be another pinger's.
    const uint16_t firstId = uint16_t(0x7A00 | (::getpid() & 0xFF));
    const uint16_t secondId = uint16_t(firstId ^ 0x0100);
    ASSERT_EQ(first->send(firstId, 11), EchoChannel::SendResult::sent);
    ASSERT_EQ(second->send(secondId, 22), EchoChannel::SendResult::sent);

    const auto seen = answered({ first.get(), second.get() }, { 1, 1 });
    EXPECT_EQ(seen[0], std::vector<uint16_t> { 11 });
    EXPECT_EQ(seen[1], std::vector<uint16_t> { 22 });
}

// Another channel's answers are not even queued on a raw channel's socket once it has sent:
// its thread is not woken for them.
TEST(EchoChannel, RawChannelIsNotWokenByAnothersAnswers)
{
    auto [quiet, other] = rawLoopbackPair();
    if (!quiet)
        GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    ASSERT_TRUE(other);
    const uint16_t quietId = uint16_t(0x5B00 | (::getpid() & 0xFF));
    const uint16_t otherId = uint16_t(quietId ^ 0x0100);
    ASSERT_EQ(quiet->send(quietId, 1), EchoChannel::SendResult::sent);
    ASSERT_EQ(answered({ quiet.get() }, { 1 })[0], std::vector<uint16_t> { 1 });

    for (uint16_t sequence = 1; sequence <= 3; ++sequence)
        ASSERT_EQ(other->send(otherId, sequence), EchoChannel::SendResult::sent);
    ASSERT_EQ(answered({ other.get() }, { 3 })[0], (std::vector<uint16_t> { 1, 2, 3 }));
    // Loopback hands a reply to every raw socket at once: had the quiet one been given the
    // other's, they would wait in it now.
    pollfd fd { quiet->pollFd(), POLLIN, 0 };
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
}

} // namespace
} // namespace tarnel
