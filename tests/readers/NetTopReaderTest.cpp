#include "readers/NetTopReader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace tarnel;

namespace {
constexpr uint64_t Second = 1'000'000'000ull;

// A listening TCP socket on 127.0.0.1 at a port the kernel picks, its address
// in `address`; -1 when that fails.
int listenOnLoopback(sockaddr_in& address)
{
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(server, 8) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (server >= 0)
            ::close(server);
        return -1;
    }
    return server;
}
}

TEST(NetTopReader, ParsesNameDotPidLinesAndSkipsTheRest)
{
    std::map<int32_t, NetTopReader::Totals> totals;
    for (const char* line : { "com.example.helper.412,100,200,", "com.example.helper.412,1,2", "curl.77,5,0",
             "time,bytes_in,bytes_out", "", "noid,1,2", "trailing.,1,2", "x.12a,1,2", "x.1,abc,2", "x.1,,2",
             "x.99999999999,1,2", "x.2,1" }) {
        NetTopReader::parseLine(line, totals);
    }
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[412].bytesIn, 101u);
    EXPECT_EQ(totals[412].bytesOut, 202u);
    EXPECT_EQ(totals[77].bytesIn, 5u);
}

TEST(NetTopReader, RatesFromTheIncreaseOfEachFlow)
{
    NetTopReader reader("/nonexistent");
    reader.apply({ { 1, 10, { 1000, 500 } }, { 2, 10, { 0, 0 } }, { 5, std::nullopt, { 700, 700 } } }, {}, 10 * Second);
    EXPECT_TRUE(reader.rates().empty()); // a baseline only

    // 3,000 bytes over 1.5 s; a socket that fell (2) carries nothing; one made
    // since the baseline (3) counts all it carried.
    reader.apply({ { 1, 10, { 4000, 500 } }, { 2, 10, { 0, 0 } }, { 3, 11, { 900, 600 } } }, {}, 10 * Second + Second * 3 / 2);
    ASSERT_EQ(reader.rates().size(), 2u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 2000);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).outRate, 0);
    EXPECT_DOUBLE_EQ(reader.rates().at(11).inRate, 600);
    EXPECT_DOUBLE_EQ(reader.rates().at(11).outRate, 400);

    // Sockets of one process add up; a process whose total fell gets no entry.
    reader.apply({ { 1, 10, { 3000, 500 } }, { 3, 11, { 1900, 600 } }, { 4, 11, { 0, 0 } } }, {}, 12 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(11).inRate, 2000);

    // A reading in which nothing parses empties the rates.
    reader.apply({}, {}, 13 * Second);
    EXPECT_TRUE(reader.rates().empty());
}

TEST(NetTopReader, SocketsThatCloseOrLackAnOwnerStillCount)
{
    NetTopReader reader("/nonexistent");
    reader.apply({ { 1, 10, { 1000, 0 } }, { 2, std::nullopt, { 100, 0 } } }, {}, 10 * Second);

    // Socket 2's process is not known yet; socket 6, made and gone between the
    // readings, was accepted by process 30's listener; socket 7's owner is
    // unknown and it counts for no one.
    reader.apply({ { 2, std::nullopt, { 300, 0 } } },
        { { 1, std::nullopt, { 1500, 40 } }, { 6, 30, { 200, 5000 } }, { 7, std::nullopt, { 9, 9 } } }, 11 * Second);
    ASSERT_EQ(reader.rates().size(), 2u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 500) << "the last counters of a closed socket";
    EXPECT_DOUBLE_EQ(reader.rates().at(10).outRate, 40);
    EXPECT_DOUBLE_EQ(reader.rates().at(30).inRate, 200);
    EXPECT_DOUBLE_EQ(reader.rates().at(30).outRate, 5000);

    // Once its owner is known, socket 2 counts what it carried since the baseline;
    // closing right after this dump adds only what came after it.
    reader.apply({ { 2, 20, { 600, 0 } } }, { { 2, std::nullopt, { 650, 0 } } }, 12 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(20).inRate, 550);

    // A closed socket counts once.
    reader.apply({}, {}, 13 * Second);
    EXPECT_TRUE(reader.rates().empty());
}

TEST(NetTopReader, AReadingWhenNothingMovedHoldsTheCountersForNow)
{
    // Readings at 10 s and 11 s; between them, at 14 s, not a segment moved.
    NetTopReader reader("/nonexistent");
    reader.readUnmoved(9 * Second);
    reader.apply({ { 1, 10, { 1000, 0 } } }, {}, 10 * Second);
    reader.apply({ { 1, 10, { 2000, 0 } } }, {}, 11 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    reader.readUnmoved(14 * Second);
    EXPECT_TRUE(reader.rates().empty()) << "nothing moved: every rate is 0";
    // The counters stood still until 14 s, so the next 3,000 bytes came in
    // the half second since: nothing of them is spread over the still time.
    reader.apply({ { 1, 10, { 5000, 0 } } }, {}, 14 * Second + Second / 2);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 6000);
}

TEST(NetTopReader, CountsOurOwnLoopbackConnection)
{
    sockaddr_in address {};
    const int server = listenOnLoopback(address);
    ASSERT_GE(server, 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    NetTopReader reader;
    reader.read();
    std::vector<char> data(256 * 1024, 'x');
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(client, data.data() + sent, data.size() - sent, 0);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
        char sink[65536];
        while (::recv(accepted, sink, sizeof sink, MSG_DONTWAIT) > 0) { }
    }
    char sink[65536];
    for (int i = 0; i < 50 && ::recv(accepted, sink, sizeof sink, MSG_DONTWAIT) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.read();
    // The same walk gave the established sockets, for a count of a server's connections.
    auto inodeOf = [](int fd) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? uint64_t(info.st_ino) : uint64_t(0);
    };
    const auto established = reader.established();
    const uint64_t acceptedInode = inodeOf(accepted), clientInode = inodeOf(client), serverInode = inodeOf(server);
    ::close(client);
    ::close(accepted);
    ::close(server);

    auto own = reader.rates().find(static_cast<int32_t>(::getpid()));
    ASSERT_NE(own, reader.rates().end());
    // Both ends are ours: what one sent the other received.
    EXPECT_GT(own->second.inRate, 0);
    EXPECT_GT(own->second.outRate, 0);

    ASSERT_TRUE(established);
    auto has = [&](uint64_t inode, std::optional<uint16_t> port) {
        return std::any_of(established->begin(), established->end(), [&](const TcpSocketPort& socket) {
            return socket.inode == inode && (!port || socket.port == *port);
        });
    };
    EXPECT_TRUE(has(acceptedInode, ntohs(address.sin_port))) << "the server's end, on its port";
    EXPECT_TRUE(has(clientInode, std::nullopt));
    EXPECT_FALSE(has(serverInode, std::nullopt)) << "a listener is no connection";
}

TEST(NetTopReader, CountsServedConnectionsThatOpenAndCloseBetweenReadings)
{
    if (!tarnel::TcpCloseWatch().subscribed())
        GTEST_SKIP() << "the kernel refuses sock_diag destroy notifications here";
    sockaddr_in address {};
    const int server = listenOnLoopback(address);
    ASSERT_GE(server, 0);

    NetTopReader reader;
    reader.read();
    auto last = std::chrono::steady_clock::now(); // the readings' rates are over the time since this one
    const std::string request(2000, 'q');
    const std::string response(30000, 'r');
    for (int i = 0; i < 5; ++i) {
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
        ASSERT_EQ(::send(client, request.data(), request.size(), 0), ssize_t(request.size()));
        size_t got = 0;
        char buffer[65536];
        while (got < request.size()) {
            ssize_t n = ::recv(accepted, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0);
            got += size_t(n);
        }
        ASSERT_EQ(::send(accepted, response.data(), response.size(), 0), ssize_t(response.size()));
        ::close(accepted);
        got = 0;
        for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
            got += size_t(n);
        EXPECT_EQ(got, response.size());
        ::close(client);
    }

    // The kernel frees a closed socket a moment later; the notifications follow.
    double in = 0;
    double out = 0;
    const double wantIn = 0.8 * 5 * double(request.size());
    const double wantOut = 0.8 * 5 * double(response.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((in < wantIn || out < wantOut) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.read();
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        if (auto own = reader.rates().find(static_cast<int32_t>(::getpid())); own != reader.rates().end()) {
            in += own->second.inRate * seconds;
            out += own->second.outRate * seconds;
        }
    }
    ::close(server);
    // The server side of each connection is ours through the listening port.
    EXPECT_GT(in, wantIn);
    EXPECT_GT(out, wantOut);
    EXPECT_LT(in, 1.2 * 5 * double(request.size())) << "each connection counts once";
}

TEST(NetTopReader, AConnectionThatMovesAfterAQuietSpellCountsInFull)
{
    // Idle connections are placed only once they carry something: the bytes
    // of one that sat idle through readings still all count, once each.
    sockaddr_in address {};
    const int server = listenOnLoopback(address);
    ASSERT_GE(server, 0);
    NetTopReader reader;
    reader.read();
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const int32_t self = static_cast<int32_t>(::getpid());
    // The rates are over the time between the ends of two readings.
    auto last = std::chrono::steady_clock::now();
    double in = 0;
    double out = 0;
    auto sum = [&] {
        reader.read();
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        if (auto own = reader.rates().find(self); own != reader.rates().end()) {
            in += own->second.inRate * seconds;
            out += own->second.outRate * seconds;
        }
    };
    for (int quiet = 0; quiet < 2; ++quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sum();
    }
    EXPECT_LT(in + out, 10) << "an idle connection carries nothing (the kernel counts its SYN)";
    const std::string data(100000, 'd');
    size_t sent = 0;
    char sink[65536];
    size_t received = 0;
    while (sent < data.size() || received < data.size()) {
        if (sent < data.size()) {
            const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_DONTWAIT);
            if (n > 0)
                sent += size_t(n);
        }
        const ssize_t got = ::recv(accepted, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0)
            received += size_t(got);
    }
    // The readings are summed until the connection is placed (the
    // descriptors are looked into again at most every few seconds), and a
    // few more, which must add nothing.
    const double whole = double(data.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int after = 0; after < 3 && std::chrono::steady_clock::now() < deadline;) {
        if (in >= 0.9 * whole && out >= 0.9 * whole)
            ++after;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sum();
    }
    ::close(client);
    ::close(accepted);
    ::close(server);
    // Both ends are ours: what one sent the other received.
    EXPECT_GT(in, 0.9 * whole);
    EXPECT_GT(out, 0.9 * whole);
    EXPECT_LT(in, 1.1 * whole) << "counted once";
    EXPECT_LT(out, 1.1 * whole) << "counted once";
}
