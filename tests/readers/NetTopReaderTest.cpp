#include "readers/NetTopReader.h"

#include "support/LoopbackPort.h"
#include "support/SocketHolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

using namespace tarnel;
using tarnel::test::sendThrough;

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

// What the readings of `reader` gave this process, summed as rate × the time
// between the ends of two readings.
struct OwnTraffic {
    explicit OwnTraffic(NetTopReader& reader) : reader(reader) { }
    void read()
    {
        reader.read();
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        for (const auto& [pid, rate] : reader.rates())
            inOf[pid] += rate.inRate * seconds;
        if (auto own = reader.rates().find(static_cast<int32_t>(::getpid())); own != reader.rates().end()) {
            in += own->second.inRate * seconds;
            out += own->second.outRate * seconds;
        }
    }
    NetTopReader& reader;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double in = 0;
    double out = 0;
    std::map<int32_t, double> inOf; // what every process received
};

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

TEST(NetTopReader, ASocketResetWhileHeldCountsOnceWhenItEnds)
{
    // Socket 1 leaves the dumps (reset while its process holds it) and ends
    // later; socket 2 leaves them and never ends. Socket 1's end counts only
    // what it carried beyond the last dump that saw it, for its owner, even
    // where a listener on its port would place it.
    NetTopReader reader("/nonexistent");
    reader.apply({ { 1, 10, { 1000, 100 } }, { 2, 20, { 50, 0 } } }, {}, 10 * Second);
    reader.apply({ { 1, 10, { 3000, 100 } }, { 2, 20, { 50, 0 } } }, {}, 11 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 2000);
    reader.apply({}, {}, 12 * Second);
    EXPECT_TRUE(reader.rates().empty());
    reader.apply({}, { { 1, 30, { 3500, 100 } } }, 13 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 500) << "only what came after the last dump";

    // One that shows again after a dump that missed it (a family's dump that
    // failed) goes on from its counters.
    reader.apply({ { 2, 20, { 80, 0 } } }, {}, 14 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(20).inRate, 30);

    // Kept only so long for the notice of its end.
    reader.apply({}, {}, 15 * Second);
    reader.apply({}, {}, 15 * Second + NetTopReader::VanishedNanos);
    reader.apply({}, { { 2, 40, { 90, 0 } } }, 16 * Second + NetTopReader::VanishedNanos);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(40).inRate, 90) << "too late: counted in full for the listener's process";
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
    OwnTraffic traffic(reader);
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
    const double wantIn = 0.8 * 5 * double(request.size());
    const double wantOut = 0.8 * 5 * double(response.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((traffic.in < wantIn || traffic.out < wantOut) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        traffic.read();
    }
    ::close(server);
    // The server side of each connection is ours through the listening port.
    EXPECT_GT(traffic.in, wantIn);
    EXPECT_GT(traffic.out, wantOut);
    EXPECT_LT(traffic.in, 1.2 * 5 * double(request.size())) << "each connection counts once";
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
    OwnTraffic traffic(reader);
    for (int quiet = 0; quiet < 2; ++quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        traffic.read();
    }
    EXPECT_LT(traffic.in + traffic.out, 10) << "an idle connection carries nothing (the kernel counts its SYN)";
    const size_t bytes = 100000;
    sendThrough(client, accepted, bytes);
    // The readings are summed until the connection is placed (the
    // descriptors are looked into again at most every few seconds), and a
    // few more, which must add nothing.
    const double whole = double(bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int after = 0; after < 3 && std::chrono::steady_clock::now() < deadline;) {
        if (traffic.in >= 0.9 * whole && traffic.out >= 0.9 * whole)
            ++after;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        traffic.read();
    }
    ::close(client);
    ::close(accepted);
    ::close(server);
    // Both ends are ours: what one sent the other received.
    EXPECT_GT(traffic.in, 0.9 * whole);
    EXPECT_GT(traffic.out, 0.9 * whole);
    EXPECT_LT(traffic.in, 1.1 * whole) << "counted once";
    EXPECT_LT(traffic.out, 1.1 * whole) << "counted once";
}

TEST(NetTopReader, AServedConnectionResetWhileHeldCountsOnce)
{
    // The peer resets a connection the server still holds: the dumps no
    // longer show it, and its end, when the server lets it go, shares its
    // local port with the listener. What it carried counts once.
    if (!tarnel::TcpCloseWatch().subscribed())
        GTEST_SKIP() << "the kernel refuses sock_diag destroy notifications here";
    sockaddr_in address {};
    const int server = listenOnLoopback(address);
    ASSERT_GE(server, 0);
    NetTopReader reader;
    reader.read();
    OwnTraffic traffic(reader);
    auto connectTo = [&](int& client, int& accepted) {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
    };
    const double whole = 100000;
    int client = -1;
    int accepted = -1;
    connectTo(client, accepted);
    sendThrough(client, accepted, size_t(whole));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (traffic.in < 0.9 * whole && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        traffic.read();
    }
    ASSERT_GT(traffic.in, 0.9 * whole);

    linger reset { 1, 0 };
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(client);
    char sink[16];
    while (::recv(accepted, sink, sizeof sink, 0) > 0) { }
    traffic.read(); // the server's end is in no dump now
    ::close(accepted);

    // A second connection, served and ended after it: once its bytes count,
    // the notice of the first one's end was taken in before.
    const double marker = 20000;
    connectTo(client, accepted);
    sendThrough(client, accepted, size_t(marker));
    ::close(accepted);
    ::close(client);
    while (traffic.in < 0.9 * whole + 0.9 * marker && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        traffic.read();
    }
    ::close(server);
    EXPECT_GT(traffic.in, 0.9 * whole + 0.9 * marker);
    EXPECT_LT(traffic.in, 1.1 * (whole + marker)) << "the reset connection counts once";
}

TEST(NetTopReader, AConnectionPassedToAnotherProcessCountsForItsNewHolder)
{
    // The owners found for a reading stand for the next ones until the
    // descriptors are read again: then a connection another process took
    // over counts for that one, and nothing counts twice.
    sockaddr_in address {};
    const int server = listenOnLoopback(address);
    ASSERT_GE(server, 0);
    tarnel::test::SocketHolder first(ntohs(address.sin_port));
    tarnel::test::SocketHolder second(ntohs(address.sin_port));
    ASSERT_TRUE(first.started() && second.started());
    NetTopReader reader;
    reader.read();
    OwnTraffic traffic(reader);
    ASSERT_NE(first.connect(), 0u);
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // The holders never read: what is sent to them waits in their receive buffers.
    const double part = 30000;
    auto sendPart = [&] {
        const std::string data(size_t(part), 'p');
        ASSERT_EQ(::send(accepted, data.data(), data.size(), 0), ssize_t(data.size()));
    };
    auto readUntil = [&](int32_t pid, double bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (traffic.inOf[pid] < bytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            traffic.read();
        }
    };
    sendPart();
    readUntil(first.pid(), 0.9 * part);
    ASSERT_GT(traffic.inOf[first.pid()], 0.9 * part);

    ASSERT_NE(first.passLastTo(second), 0u);
    first.closeLast();
    // A new connection that carries something has the descriptors read
    // again: once it counts for this process, they were.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int other = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(other, 0);
    sendThrough(client, other, 1000);
    const auto ownPid = static_cast<int32_t>(::getpid());
    readUntil(ownPid, 900);
    ASSERT_GT(traffic.inOf[ownPid], 900);
    sendPart();
    readUntil(second.pid(), 0.9 * part);
    traffic.read();
    ::close(client);
    ::close(other);
    ::close(accepted);
    ::close(server);
    EXPECT_GT(traffic.inOf[second.pid()], 0.9 * part) << "the new holder's";
    EXPECT_LT(traffic.inOf[second.pid()], 1.1 * part);
    EXPECT_LT(traffic.inOf[first.pid()], 1.1 * part) << "the first holder's part only";
}
