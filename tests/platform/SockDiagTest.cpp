#include "platform/SockDiag.h"

#include "platform/ProcFs.h"
#include "support/LoopbackPort.h"
#include "support/SocketHolder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tarnel;
using tarnel::test::SocketHolder;

namespace {

using Owners = std::map<uint64_t, int32_t>;

// The kept map agrees with who holds each socket, and with a walk of every
// process from scratch (what each walk did before only changes were read).
void expectOwners(SocketOwners& kept, const Owners& expected)
{
    std::vector<uint64_t> inodes;
    for (const auto& [inode, pid] : expected)
        inodes.push_back(inode);
    EXPECT_EQ(kept.owners(inodes), expected);
    EXPECT_EQ(SocketOwners("/proc").owners(inodes), expected);
}

// A loopback server of the test's; its connections wait in the backlog.
class Server {
public:
    Server() : m_fd(tarnel::test::listenOnLoopback(AF_INET, m_port)) { }
    ~Server()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_fd >= 0; }
    uint16_t port() const { return static_cast<uint16_t>(m_port); }

private:
    int m_port = 0;
    int m_fd = -1;
};

// Two children of the test's, each able to open connections to the test's own server.
struct TwoHolders {
    Server server;
    SocketHolder a { server.port() };
    SocketHolder b { server.port() };
    bool ready() const { return server.listening() && a.started() && b.started(); }
};

} // namespace

TEST(SocketOwners, PlacesSocketsOpenedAfterTheFirstWalk)
{
    TwoHolders holders;
    ASSERT_TRUE(holders.ready());
    SocketHolder& a = holders.a;
    SocketHolder& b = holders.b;
    SocketOwners kept("/proc", 0);

    const uint64_t a1 = a.connect();
    const uint64_t b1 = b.connect();
    ASSERT_NE(a1, 0u);
    ASSERT_NE(b1, 0u);
    {
        SCOPED_TRACE("the first walk");
        expectOwners(kept, { { a1, a.pid() }, { b1, b.pid() } });
    }
    {
        SCOPED_TRACE("one more descriptor");
        const uint64_t a2 = a.connect();
        expectOwners(kept, { { a1, a.pid() }, { a2, a.pid() }, { b1, b.pid() } });
    }
    {
        SCOPED_TRACE("a known socket closed, another opened in its place");
        const uint64_t a3 = a.reconnect();
        expectOwners(kept, { { a1, a.pid() }, { a3, a.pid() }, { b1, b.pid() } });
    }
    {
        // Nothing about the process shows the change: the same count, the
        // same start, every socket it was known to hold still open.
        SCOPED_TRACE("a file closed, a socket opened in its place");
        b.openFile();
        SocketHolder c(holders.server.port());
        ASSERT_TRUE(c.started());
        const uint64_t c1 = c.connect();
        expectOwners(kept, { { a1, a.pid() }, { b1, b.pid() }, { c1, c.pid() } });
        const uint64_t b2 = b.reconnect();
        expectOwners(kept, { { a1, a.pid() }, { b1, b.pid() }, { b2, b.pid() }, { c1, c.pid() } });
    }
}

TEST(SocketOwners, FollowsPassedSocketsAndReusedPids)
{
    Server server;
    ASSERT_TRUE(server.listening());
    auto first = std::make_unique<SocketHolder>(server.port());
    SocketHolder receiver(server.port());
    ASSERT_TRUE(first->started() && receiver.started());
    SocketOwners kept("/proc", 0);

    const pid_t reused = first->pid();
    const uint64_t shared = first->connect();
    ASSERT_NE(shared, 0u);
    expectOwners(kept, { { shared, reused } });
    {
        SCOPED_TRACE("passed over a unix socket: the lower pid of its two holders");
        ASSERT_EQ(first->passLastTo(receiver), shared);
        SocketHolder other(server.port());
        const uint64_t o1 = other.connect();
        expectOwners(kept, { { shared, std::min(reused, receiver.pid()) }, { o1, other.pid() } });
    }
    {
        SCOPED_TRACE("the sender closed its copy");
        first->closeLast();
        SocketHolder other(server.port());
        const uint64_t o1 = other.connect();
        expectOwners(kept, { { shared, receiver.pid() }, { o1, other.pid() } });
    }

    // The pid goes to a new process holding as many descriptors as the
    // first did at the last walk, started at a later clock tick.
    const uint64_t again = first->connect();
    ASSERT_NE(again, 0u);
    ASSERT_EQ(first->passLastTo(receiver), again);
    {
        SocketHolder other(server.port());
        const uint64_t o1 = other.connect();
        expectOwners(kept, { { again, std::min(reused, receiver.pid()) }, { o1, other.pid() } });
    }
    const auto start = ProcFs().stat(reused);
    ASSERT_TRUE(start.has_value());
    first->stop();
    const uint64_t ticksPerSecond = ProcFs::clockTicksPerSecond();
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        const uint64_t ticks
            = uint64_t(now.tv_sec) * ticksPerSecond + uint64_t(now.tv_nsec) * ticksPerSecond / 1'000'000'000u;
        if (ticks > start->startTicks + 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SocketHolder second(server.port(), reused);
    if (!second.started())
        GTEST_SKIP() << "this process may not choose the pid of a new one: " << std::strerror(second.error());
    ASSERT_EQ(second.pid(), reused);
    const uint64_t s1 = second.connect();
    ASSERT_NE(s1, 0u);
    SCOPED_TRACE("a reused pid");
    // Asked first without the new process's socket, which would have it read anyway.
    SocketHolder other(server.port());
    const uint64_t o2 = other.connect();
    expectOwners(kept, { { again, receiver.pid() }, { o2, other.pid() } });
    expectOwners(kept, { { again, receiver.pid() }, { s1, reused }, { o2, other.pid() } });
}

TEST(SocketOwners, QuietSocketsAreNeverTheCauseOfAWalk)
{
    // A quiet socket (one that carried nothing new) is placed where its
    // process is known, or met by a walk made for a socket that moved; on its
    // own it makes no walk. Once it moves it is asked as any other.
    TwoHolders holders;
    ASSERT_TRUE(holders.ready());
    SocketHolder& a = holders.a;
    SocketHolder& b = holders.b;
    SocketOwners kept("/proc", 0);
    const uint64_t a1 = a.connect();
    ASSERT_NE(a1, 0u);
    EXPECT_EQ(kept.owners({}, {}, { a1 }), Owners {}) << "no walk for a quiet socket alone";
    EXPECT_EQ(kept.walks(), 0u);
    const uint64_t b1 = b.connect();
    ASSERT_NE(b1, 0u);
    EXPECT_EQ(kept.owners({ b1 }, {}, { a1 }), (Owners { { a1, a.pid() }, { b1, b.pid() } }))
        << "met by the walk made for a socket that moved";
    EXPECT_EQ(kept.walks(), 1u);
    const uint64_t a2 = a.connect();
    ASSERT_NE(a2, 0u);
    // The answers of the two steps are those of owners(), and stand until the next walk.
    kept.refresh({ b1 }, {}, { a1, a2 });
    EXPECT_EQ(kept.walks(), 1u) << "every socket that moved is known: no walk";
    EXPECT_EQ(kept.ownerOf(a1), a.pid());
    EXPECT_EQ(kept.ownerOf(a2), std::nullopt);
    EXPECT_EQ(kept.owners({ b1 }, {}, { a1, a2 }), (Owners { { a1, a.pid() }, { b1, b.pid() } }))
        << "every socket that moved is known: no walk";
    EXPECT_EQ(kept.walks(), 1u);
    expectOwners(kept, { { a1, a.pid() }, { a2, a.pid() }, { b1, b.pid() } });
}

namespace {

// A connection to a loopback server of the test's on `port`: both its ends,
// -1 where one failed.
struct Connection {
    int client = -1;
    int accepted = -1;
};
Connection connectOnLoopback(int server, int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    Connection connection;
    connection.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(connection.client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        connection.accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    return connection;
}

uint64_t inodeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? uint64_t(info.st_ino) : uint64_t(0);
}

} // namespace

TEST(SockDiag, LooksUpTheSocketsOfADumpWithoutAWalk)
{
    // Our own connection, found by a dump, then asked again by its address:
    // the counters it carried since, and nothing once it closed.
    int port = 0;
    const int server = tarnel::test::listenOnLoopback(AF_INET, port);
    ASSERT_GE(server, 0);
    const auto [client, accepted] = connectOnLoopback(server, port);
    ASSERT_GE(client, 0);
    ASSERT_GE(accepted, 0);
    const auto dumped = dumpTcpSockets();
    ASSERT_TRUE(dumped);
    std::vector<TcpSocketBytes> ours;
    for (const auto& socket : *dumped) {
        if (socket.inode == inodeOf(client) || socket.inode == inodeOf(accepted))
            ours.push_back(socket);
    }
    ASSERT_EQ(ours.size(), 2u);
    TcpSocketBytes stale = ours.front();
    stale.cookie ^= 1; // no socket has this cookie at this address

    // Bytes both ways; what each end received is in its count once read.
    auto carry = [](int from, int to, size_t bytes) {
        const std::string data(bytes, 'd');
        ASSERT_EQ(::send(from, data.data(), data.size(), 0), ssize_t(data.size()));
        char sink[8192];
        for (size_t got = 0; got < bytes;) {
            const ssize_t n = ::recv(to, sink, sizeof sink, 0);
            ASSERT_GT(n, 0);
            got += size_t(n);
        }
    };
    carry(client, accepted, 5000);
    carry(accepted, client, 3000);
    std::vector<TcpSocketBytes> asked = ours;
    asked.push_back(stale);
    std::optional<std::vector<TcpSocketPort>> established;
    const auto found = lookUpTcpSockets(asked, &established);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u) << "the one with another cookie is left out";
    for (const auto& socket : *found) {
        const bool isClient = socket.inode == inodeOf(client);
        SCOPED_TRACE(isClient ? "the client's end" : "the server's end");
        ASSERT_TRUE(isClient || socket.inode == inodeOf(accepted));
        const auto before
            = std::find_if(ours.begin(), ours.end(), [&](const auto& o) { return o.inode == socket.inode; });
        EXPECT_EQ(socket.cookie, before->cookie);
        EXPECT_EQ(socket.received - before->received, isClient ? 3000u : 5000u) << "what it received since the dump";
        if (!isClient) {
            EXPECT_EQ(socket.localPort, port);
        }
    }
    ASSERT_TRUE(established);
    EXPECT_EQ(established->size(), 2u);

    ::close(client);
    ::close(accepted);
    ::close(server);
    const auto after = lookUpTcpSockets(ours);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty()) << "closed: no process holds them";
}

TEST(SockDiag, AListFilledAgainHoldsOnlyWhatTheNewReadingFound)
{
    // A list kept from one reading to the next, first holding two
    // connections of ours; after one closed and the other carried bytes, a
    // dump and a lookup into it each give the open one once, with its new
    // counters, and nothing of the closed one.
    int port = 0;
    const int server = tarnel::test::listenOnLoopback(AF_INET, port);
    ASSERT_GE(server, 0);
    std::vector<Connection> pairs;
    for (int i = 0; i < 2; ++i) {
        pairs.push_back(connectOnLoopback(server, port));
        ASSERT_GE(pairs.back().client, 0);
        ASSERT_GE(pairs.back().accepted, 0);
    }
    const uint64_t kept = inodeOf(pairs[0].client);
    const uint64_t closed = inodeOf(pairs[1].client);
    auto count = [](const std::vector<TcpSocketBytes>& list, uint64_t inode) {
        return std::count_if(list.begin(), list.end(), [&](const auto& socket) { return socket.inode == inode; });
    };
    std::vector<TcpSocketBytes> list;
    ASSERT_TRUE(dumpTcpSockets(list, nullptr));
    ASSERT_EQ(count(list, kept), 1);
    ASSERT_EQ(count(list, closed), 1);
    std::vector<TcpSocketBytes> ours;
    for (const auto& socket : list) {
        if (socket.inode == kept || socket.inode == closed)
            ours.push_back(socket);
    }

    ::close(pairs[1].client);
    ::close(pairs[1].accepted);
    const std::string data(4000, 'd');
    ASSERT_EQ(::send(pairs[0].accepted, data.data(), data.size(), 0), ssize_t(data.size()));
    char sink[8192];
    for (size_t got = 0; got < data.size();) {
        const ssize_t n = ::recv(pairs[0].client, sink, sizeof sink, 0);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    const uint64_t receivedBefore = std::find_if(ours.begin(), ours.end(), [&](const auto& socket) {
        return socket.inode == kept;
    })->received;

    for (const bool lookUp : { false, true }) {
        SCOPED_TRACE(lookUp ? "looked up" : "dumped");
        std::optional<std::vector<TcpSocketPort>> established;
        ASSERT_TRUE(lookUp ? lookUpTcpSockets(ours, list, &established) : dumpTcpSockets(list, &established));
        EXPECT_EQ(count(list, closed), 0);
        ASSERT_EQ(count(list, kept), 1);
        const auto socket = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.inode == kept; });
        EXPECT_EQ(socket->received - receivedBefore, data.size());
        const auto fresh = lookUp ? lookUpTcpSockets(ours) : dumpTcpSockets();
        ASSERT_TRUE(fresh);
        EXPECT_EQ(count(*fresh, kept), 1);
        if (lookUp) {
            EXPECT_EQ(list.size(), fresh->size()) << "a lookup asks only for ours";
        }
        ASSERT_TRUE(established);
        EXPECT_TRUE(std::any_of(established->begin(), established->end(), [&](const auto& s) { return s.inode == kept; }));
    }
    ::close(pairs[0].client);
    ::close(pairs[0].accepted);
    ::close(server);
}
