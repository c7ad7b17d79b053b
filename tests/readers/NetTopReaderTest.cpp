#include "readers/NetTopReader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace tarnel;

namespace {
constexpr uint64_t Second = 1'000'000'000ull;
using Flows = std::map<uint64_t, std::pair<int32_t, NetTopReader::Totals>>;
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
    reader.apply({ { 1, { 10, { 1000, 500 } } }, { 2, { 10, { 0, 0 } } } }, 10 * Second);
    EXPECT_TRUE(reader.rates().empty()); // a baseline only

    // 3,000 bytes over 1.5 s; a new flow (3) and a flow that fell (2) carry nothing.
    reader.apply({ { 1, { 10, { 4000, 500 } } }, { 2, { 10, { 0, 0 } } }, { 3, { 11, { 900, 900 } } } }, 10 * Second + Second * 3 / 2);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 2000);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).outRate, 0);

    // Flows of one process add up; a process whose total fell gets no entry.
    reader.apply({ { 1, { 10, { 3000, 500 } } }, { 3, { 11, { 1900, 900 } } }, { 4, { 11, { 0, 0 } } } }, 12 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(11).inRate, 2000);

    // A reading in which nothing parses empties the rates.
    reader.apply({}, 13 * Second);
    EXPECT_TRUE(reader.rates().empty());
}

TEST(NetTopReader, AReadingWhenNothingMovedHoldsTheCountersForNow)
{
    // Readings at 10 s and 11 s; between them, at 14 s, not a segment moved.
    NetTopReader reader("/nonexistent");
    reader.readUnmoved(9 * Second);
    reader.apply({ { 1, { 10, { 1000, 0 } } } }, 10 * Second);
    reader.apply({ { 1, { 10, { 2000, 0 } } } }, 11 * Second);
    ASSERT_EQ(reader.rates().size(), 1u);
    reader.readUnmoved(14 * Second);
    EXPECT_TRUE(reader.rates().empty()) << "nothing moved: every rate is 0";
    // The counters stood still until 14 s, so the next 3,000 bytes came in
    // the half second since: nothing of them is spread over the still time.
    reader.apply({ { 1, { 10, { 5000, 0 } } } }, 14 * Second + Second / 2);
    ASSERT_EQ(reader.rates().size(), 1u);
    EXPECT_DOUBLE_EQ(reader.rates().at(10).inRate, 6000);
}

TEST(NetTopReader, CountsOurOwnLoopbackConnection)
{
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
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
    ::close(client);
    ::close(accepted);
    ::close(server);

    auto own = reader.rates().find(static_cast<int32_t>(::getpid()));
    ASSERT_NE(own, reader.rates().end());
    // Both ends are ours: what one sent the other received.
    EXPECT_GT(own->second.inRate, 0);
    EXPECT_GT(own->second.outRate, 0);
}
