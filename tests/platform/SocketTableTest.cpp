/*
 * Checks how sockets are tied to the processes that hold them, first with fixed text tables and
 * then against the running kernel. The text tests feed two tables in the layout of proc into one
 * SocketTable and ask listeningPorts what a set of inodes listens on and how many connections sit
 * on those ports. The live tests open loopback sockets in this process, read them back through
 * proc or a netlink dump, and match them by inode, since other programs' sockets appear in the
 * same answers. Sockets must stay open until the reading is done, because a closed one drops out
 * of it.
 */
#include "platform/SocketTable.h"

#include "platform/SockDiag.h"
#include "support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Ports are hexadecimal in these rows: 0BB8 is 3000, 1538 is 5432 and C350 is 50000. State 0A is a
// listener and 01 an established connection, and the inode (101 to 106) is the field after the
// timeout. Row 4 is an outgoing connection, from local port 54323 to remote port 80. The last row
// cannot be parsed and must not cost the rows before it.
constexpr const char* Tcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1 0 100 0 0 10 0\n"
    "   1: 0100007F:1538 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 102 1 0 100 0 0 10 0\n"
    "   2: 0100007F:0BB8 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 103 1 0 20 4 30 10 -1\n"
    "   3: 0100007F:1538 0100007F:D432 01 00000000:00000000 00:00000000 00000000  1000        0 104 1 0 20 4 30 10 -1\n"
    "   4: 0100007F:D433 0100007F:0050 01 00000000:00000000 00:00000000 00000000  1000        0 105 1 0 20 4 30 10 -1\n"
    "   5: 0100007F:C350 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 106 1 0 100 0 0 10 0\n"
    "   6: garbage\n";
// The same port 3000 again, with a listener (201) and an accepted connection (202), so that a
// server bound in both families can be tested.
constexpr const char* Tcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 201 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000001000000:0BB8 00000000000000000000000001000000:D434 01 00000000:00000000 00:00000000 00000000  1000        0 202 1 0 20 4 30 10 -1\n";

TEST(SocketTable, JoinsInodesToPortsAndConnections)
{
    // A second parse adds to the table instead of replacing it: six good rows of the first text
    // and two of the second make 8, and the garbage row adds nothing.
    SocketTable table;
    table.parse(Tcp4);
    table.parse(Tcp6);
    EXPECT_EQ(table.size(), 8u);
    struct Case {
        const char* name;
        std::vector<uint64_t> inodes;
        ListeningPorts expected;
    };
    // Expected values are the ports, then the count of connections. In the second case listeners
    // 201 and 101 share port 3000, which is reported once, and 103 and 202 are the two connections
    // on it. In the third, 103 sits on 3000 and 104 on 5432, so both count although the inodes
    // come unsorted. Inode 105 is established, but its local port has no listener, so it is not
    // counted.
    const std::vector<Case> cases = {
        { "no sockets", {}, {} },
        { "v4 and v6 on one port, two clients", { 201, 101, 103, 202 }, { { 3000 }, 2 } },
        { "sorted whatever the order, clients on every listening port", { 102, 101, 104, 103 }, { { 3000, 5432 }, 2 } },
        { "only outgoing", { 105 }, { {}, 0 } },
        { "unknown inodes", { 999, 1000 }, { {}, 0 } },
        { "high port", { 106 }, { { 50000 }, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listeningPorts(table, c.inodes), c.expected);
    }
}

TEST(SocketTable, FindsOwnLoopbackListener)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    // The port stays zero, so bind lets the kernel pick a free one and parallel runs do not
    // collide. The getsockname call below writes the chosen port back into the address, which
    // connect then uses.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A loopback connect completes once the connection is in the listener's backlog, so one thread
    // can connect first and accept afterwards without blocking itself.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    // Both readings are taken while the three sockets are open. The inodes of this process select
    // its rows from a table that also lists sockets of other processes.
    const auto result = listeningPorts(SocketTable::read(), socketInodes(::getpid()));
    EXPECT_NE(std::find(result.ports.begin(), result.ports.end(), port), result.ports.end());
    // The accepted socket is ours and sits on the listening port; the client's
    // local port is an ephemeral one.
    EXPECT_GE(result.connections, 1);
    ::close(accepted);
    ::close(client);
    ::close(server);
    // Pid 0 names no process folder, and the answer is an empty list, not an error.
    EXPECT_TRUE(socketInodes(0).empty());
}

TEST(SocketTable, CountsAProcesssDescriptorsWithoutListingThem)
{
    // An empty result means the count cannot be had this way, which is a property of the kernel
    // and no failure, so the test is skipped.
    const auto before = descriptorCount(::getpid());
    if (!before)
        GTEST_SKIP() << "this kernel does not count descriptors in the folder size";
    // A pipe takes exactly two descriptors, hence the plus two below. The comparison holds only
    // while nothing else in the process opens or closes a descriptor between the counts.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(descriptorCount(::getpid()), *before + 2);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(descriptorCount(::getpid()), *before);
    EXPECT_FALSE(descriptorCount(-5)) << "no such process";
}

TEST(SocketTable, TheKernelsListOfListenersHoldsOurOwn)
{
    const int server = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin6_port);

    // The dump and the list of own inodes are both taken before the close, or the listener would
    // be missing from one of them. The assertions wait until after it, so a refused dump does not
    // leave the socket open.
    const auto listening = dumpListeningTcpSockets();
    const auto ours = socketInodes(::getpid());
    ::close(server);
    ASSERT_TRUE(listening) << "netlink socket diagnostics refused";
    bool found = false;
    for (const auto& socket : *listening) {
        // The port alone is not enough: another process may listen on the same number at another
        // address or in the other family. The inode shows that the entry is ours.
        if (socket.port == port && std::find(ours.begin(), ours.end(), socket.inode) != ours.end())
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(SocketTable, TheKernelsListOfConnectionsHoldsBothFamilies)
{
    // One loopback connection in each family: the accepted end sits on the
    // listening port; the listener itself is no connection.
    for (const int family : { AF_INET, AF_INET6 }) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        const int server = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(server, 0);
        // Large enough and suitably aligned for either family. The length beside it says how much
        // is in use and is passed on to bind and connect.
        sockaddr_storage address {};
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
        }
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(server, 4), 0);
        ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const uint16_t port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                                : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
        const int accepted = ::accept(server, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        // The inode that fstat gives for a socket is the number the kernel's socket lists carry,
        // which is what links a descriptor to an entry. A failed fstat gives 0.
        auto inodeOf = [](int fd) {
            struct stat info {};
            return ::fstat(fd, &info) == 0 ? uint64_t(info.st_ino) : uint64_t(0);
        };

        const auto established = dumpEstablishedTcpSockets();
        ASSERT_TRUE(established) << "netlink socket diagnostics refused";
        // Gives the local port of the entry with this inode, or nothing when the dump does not
        // hold it, so one helper checks both port and presence.
        auto portOf = [&](uint64_t inode) -> std::optional<uint16_t> {
            for (const auto& socket : *established)
                if (socket.inode == inode)
                    return socket.port;
            return std::nullopt;
        };
        EXPECT_EQ(portOf(inodeOf(accepted)), port);
        // Only presence is checked here, as the kernel chose the client's port.
        EXPECT_TRUE(portOf(inodeOf(client)));
        EXPECT_FALSE(portOf(inodeOf(server))) << "a listener is no connection";
        ::close(accepted);
        ::close(client);
        ::close(server);
    }
}

TEST(SocketTable, TheKernelSendsOnlyTheConnectionsOnTheAskedPorts)
{
    // A loopback connection in each family; the client ends sit on ports of the ephemeral range.
    struct Pair {
        // Descriptors start at -1, which is never a valid one.
        int server = -1, client = -1, accepted = -1;
        uint16_t port = 0, clientPort = 0;
        uint64_t acceptedInode = 0, clientInode = 0;
    };
    auto inodeOf = [](int fd) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? uint64_t(info.st_ino) : uint64_t(0);
    };
    // Gives the local port in host byte order, reading the family from the address the kernel
    // filled in.
    auto portOf = [](int fd) {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                            : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    };
    Pair pairs[2];
    for (const int family : { AF_INET, AF_INET6 }) {
        // IPv4 goes to index 0 and IPv6 to index 1; the names v4 and v6 bound after the loop rely
        // on this order.
        Pair& pair = pairs[family == AF_INET ? 0 : 1];
        int port = 0;
        pair.server = test::listenOnLoopback(family, port);
        ASSERT_GE(pair.server, 0);
        pair.port = static_cast<uint16_t>(port);
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(pair.server, reinterpret_cast<sockaddr*>(&address), &length), 0);
        pair.client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(pair.client, reinterpret_cast<sockaddr*>(&address), length), 0);
        // Waits up to ten seconds for the connection to be ready, so that a missing one fails the
        // test here instead of hanging it in accept.
        pollfd waiting { pair.server, POLLIN, 0 };
        ASSERT_EQ(::poll(&waiting, 1, 10'000), 1);
        pair.accepted = ::accept(pair.server, nullptr, nullptr);
        ASSERT_GE(pair.accepted, 0);
        pair.clientPort = portOf(pair.client);
        pair.acceptedInode = inodeOf(pair.accepted);
        pair.clientInode = inodeOf(pair.client);
    }
    const auto& [v4, v6] = pairs;
    // Ends up with 81 ports: 1 to 80 and the IPv6 server's. They lie far apart, so a filter that
    // asks for the whole span also meets ports that nobody asked for.
    std::vector<uint16_t> many; // more ports than are tested one by one
    for (uint16_t port = 1; port <= 80; ++port)
        many.push_back(port);
    many.push_back(v6.port);

    struct Case {
        const char* what;
        std::vector<uint16_t> ports;
        std::vector<uint64_t> ours; // of our four sockets, those sent
    };
    // The filter is on the local port. The client's port is also the remote port of the accepted
    // end, yet only the client's own socket may come back for it. An empty list of ports asks for
    // nothing and gets an empty answer, not every connection.
    const Case cases[] = {
        { "no port", {}, {} },
        { "one server's port", { v4.port }, { v4.acceptedInode } },
        { "both servers' ports", { v6.port, v4.port }, { v4.acceptedInode, v6.acceptedInode } },
        { "a client's port", { v4.clientPort }, { v4.clientInode } },
        { "many ports, asked as a range", many, { v6.acceptedInode } },
    };
    const std::vector<uint64_t> mine
        = { v4.acceptedInode, v4.clientInode, v6.acceptedInode, v6.clientInode };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto sent = dumpEstablishedTcpSockets(test.ports);
        ASSERT_TRUE(sent) << "netlink socket diagnostics refused";
        std::vector<uint64_t> ours;
        for (const auto& socket : *sent) {
            // Holds for each socket sent, also those of other programs. In the range case it shows
            // that ports inside the span but not on the list were dropped.
            EXPECT_NE(std::find(test.ports.begin(), test.ports.end(), socket.port), test.ports.end())
                << "port " << socket.port << " was not asked for";
            // Other programs may have connections on the asked ports, so only our four inodes are
            // compared.
            if (std::find(mine.begin(), mine.end(), socket.inode) != mine.end())
                ours.push_back(socket.inode);
        }
        // The order of a dump is not part of what is tested, so both sides are sorted before they
        // are compared.
        std::sort(ours.begin(), ours.end());
        auto expected = test.ours;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ours, expected);
    }
    for (const auto& pair : pairs) {
        for (int fd : { pair.accepted, pair.client, pair.server })
            ::close(fd);
    }
}

} // namespace
} // namespace tarnel
