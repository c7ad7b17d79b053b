#include "readers/ListeningPortsReader.h"

#include "platform/ProcFs.h"
#include "support/LoopbackPort.h"
#include "support/SocketHolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <tuple>

namespace tarnel {
namespace {

constexpr const char* Header
    = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// A /proc/net/tcp row: local port, state (0A listening, 01 established), inode.
std::string row(const char* port, const char* state, int inode)
{
    return std::string("   0: 0100007F:") + port + " 00000000:0000 " + state
        + " 00000000:00000000 00:00000000 00000000  1000        0 " + std::to_string(inode) + " 1 0 100 0 0 10 0\n";
}

// A /proc with a socket table and descriptor links, in a temp folder.
class FakeSockets {
public:
    void table(const std::string& rows) { root.write("net/tcp", Header + rows); }
    void descriptor(int32_t pid, int fd, int inode)
    {
        const auto link = root / (std::to_string(pid) + "/fd/" + std::to_string(fd));
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::remove(link);
        std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]", link);
    }

    // A descriptor that is no socket.
    void file(int32_t pid, int fd)
    {
        const auto link = root / (std::to_string(pid) + "/fd/" + std::to_string(fd));
        std::filesystem::remove(link);
        std::filesystem::create_symlink("/dev/null", link);
    }
    void close(int32_t pid, int fd) { std::filesystem::remove(root / (std::to_string(pid) + "/fd/" + std::to_string(fd))); }

    test::TempDir root;
};

using Map = std::map<int32_t, std::vector<int64_t>>;

TEST(ListeningPortsReader, ListsOnlyTheProcessesThatMayHaveChanged)
{
    FakeSockets proc;
    // 8080 listening; 22 listening in a process outside the set.
    const std::string foreign = row("0016", "0A", 999);
    proc.table(row("1F90", "0A", 555) + row("D431", "01", 777) + foreign);
    proc.descriptor(100, 3, 777);
    proc.descriptor(200, 3, 555);
    ListeningPortsReader reader(proc.root.path());

    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 2u);

    // Nothing new: with the same listening sockets as before nobody's
    // descriptors are counted, and the holder, still holding its listener
    // under the same descriptor, keeps its ports unlisted.
    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 0u);
    EXPECT_EQ(reader.lastCounted(), 0u);
    proc.descriptor(100, 4, 778);
    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 0u) << "a process that held no listener cannot have come to hold one";
    EXPECT_EQ(reader.lastCounted(), 0u);
    std::filesystem::remove(proc.root / "100/fd/4");

    // Pid 100 now names another process, one that inherited the listener
    // with the same number of descriptors: it is listed for its new start.
    proc.descriptor(100, 3, 555);
    EXPECT_EQ(reader.read({ { 100, 3 }, { 200, 2 } }), (Map { { 100, { 8080 } }, { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 1u);

    // A new process with a new listener: found among the listed.
    proc.table(row("1F90", "0A", 555) + row("2382", "0A", 556) + row("D431", "01", 777) + foreign);
    proc.descriptor(300, 4, 556);
    proc.descriptor(400, 3, 777);
    EXPECT_EQ(reader.read({ { 100, 3 }, { 200, 2 }, { 300, 4 }, { 400, 5 } }),
        (Map { { 100, { 8080 } }, { 200, { 8080 } }, { 300, { 9090 } } }));
    EXPECT_EQ(reader.lastListed(), 4u);
    EXPECT_EQ(reader.lastCounted(), 4u) << "the listening sockets changed";

    // A listener that none of the listed holds is given one read to turn up
    // in a new process; still unaccounted for at the next read, it may be
    // anyone's: all are listed, and the unchanged process 400 is found holding it.
    proc.table(row("1F90", "0A", 555) + row("2382", "0A", 556) + row("0BB8", "0A", 558) + foreign);
    proc.descriptor(400, 3, 558);
    const std::vector<ListeningPortsReader::ProcessKey> four = { { 100, 3 }, { 200, 2 }, { 300, 4 }, { 400, 5 } };
    EXPECT_EQ(reader.read(four), (Map { { 100, { 8080 } }, { 200, { 8080 } }, { 300, { 9090 } } }));
    EXPECT_EQ(reader.lastListed(), 3u) << "the holders only";
    EXPECT_EQ(reader.read(four),
        (Map { { 100, { 8080 } }, { 200, { 8080 } }, { 300, { 9090 } }, { 400, { 3000 } } }));
    EXPECT_EQ(reader.lastListed(), 4u);

    // A listener closed: its holders are listed again and lose the port.
    proc.table(row("2382", "0A", 556) + row("0BB8", "0A", 558) + row("D431", "01", 777) + foreign);
    EXPECT_EQ(reader.read(four), (Map { { 300, { 9090 } }, { 400, { 3000 } } }));
    EXPECT_EQ(reader.lastListed(), 2u) << "the two that held it";
    EXPECT_EQ(reader.read(four), (Map { { 300, { 9090 } }, { 400, { 3000 } } }));
    EXPECT_EQ(reader.lastListed(), 0u);

    // No listening socket at all: no process is listed.
    proc.table(row("D431", "01", 777));
    EXPECT_EQ(reader.read({ { 100, 3 }, { 200, 2 }, { 300, 4 } }), Map {});
    EXPECT_EQ(reader.lastListed(), 0u);
    EXPECT_EQ(reader.read({}), Map {});
}

TEST(ListeningPortsReader, AClosedListenerHasNobodyElseCountedAgain)
{
    FakeSockets proc;
    proc.table(row("1F90", "0A", 555) + row("2382", "0A", 556) + row("D431", "01", 777));
    proc.descriptor(100, 3, 777);
    proc.descriptor(200, 3, 555);
    proc.descriptor(300, 3, 556);
    ListeningPortsReader reader(proc.root.path());
    const std::vector<ListeningPortsReader::ProcessKey> three = { { 100, 1 }, { 200, 2 }, { 300, 3 } };
    EXPECT_EQ(reader.read(three), (Map { { 200, { 8080 } }, { 300, { 9090 } } }));

    // 9090 closes: only its holder is counted; pid 100 cannot have come to
    // hold anything, and 200 still holds its own.
    proc.table(row("1F90", "0A", 555) + row("D431", "01", 777));
    std::filesystem::remove(proc.root / "300/fd/3");
    EXPECT_EQ(reader.read(three), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastCounted(), 1u);

    // A listener appears as another closes: everyone's descriptors are counted, and
    // (a folder here keeps its size as entries come) the next read finds its holder.
    proc.table(row("2383", "0A", 557) + row("D431", "01", 777));
    proc.descriptor(100, 4, 557);
    std::filesystem::remove(proc.root / "200/fd/3");
    reader.read(three);
    EXPECT_EQ(reader.lastCounted(), 3u);
    EXPECT_EQ(reader.read(three), (Map { { 100, { 9091 } } }));
}

TEST(ListeningPortsReader, ASocketHeldBeforeItListensIsFoundWithItsHolder)
{
    // A reloader binds the server's socket, starts a worker with it, and the
    // worker listens on it: the reloader's descriptors stay as they were.
    FakeSockets proc;
    proc.table(row("1F90", "0A", 555));
    proc.descriptor(200, 3, 555);
    proc.descriptor(100, 3, 600); // bound, not listening yet
    ListeningPortsReader reader(proc.root.path());
    const std::vector<ListeningPortsReader::ProcessKey> two = { { 100, 1 }, { 200, 2 } };
    EXPECT_EQ(reader.read(two), (Map { { 200, { 8080 } } }));

    proc.table(row("1F90", "0A", 555) + row("1F40", "0A", 600));
    proc.descriptor(300, 3, 600);
    const std::vector<ListeningPortsReader::ProcessKey> three = { { 100, 1 }, { 200, 2 }, { 300, 3 } };
    EXPECT_EQ(reader.read(three), (Map { { 100, { 8000 } }, { 200, { 8080 } }, { 300, { 8000 } } }));
    EXPECT_EQ(reader.read(three), (Map { { 100, { 8000 } }, { 200, { 8080 } }, { 300, { 8000 } } }));

    // A socket that was never the reloader's gives it nothing, and leaves it unlisted.
    proc.table(row("1F90", "0A", 555) + row("1F40", "0A", 600) + row("2382", "0A", 556));
    proc.descriptor(400, 3, 556);
    proc.descriptor(500, 3, 601);
    const std::vector<ListeningPortsReader::ProcessKey> five = { { 100, 1 }, { 200, 2 }, { 300, 3 }, { 400, 4 }, { 500, 5 } };
    EXPECT_EQ(reader.read(five), (Map { { 100, { 8000 } }, { 200, { 8080 } }, { 300, { 8000 } }, { 400, { 9090 } } }));
    proc.table(row("1F90", "0A", 555) + row("1F40", "0A", 600) + row("2383", "0A", 557));
    proc.descriptor(400, 3, 557);
    reader.read(five);
    EXPECT_EQ(reader.lastListed(), 4u) << "pid 500 holds no socket that came to listen";
}

TEST(ListeningPortsReader, ANewProcessIsListedUnlessItsParentHadNoListenerToHandDown)
{
    FakeSockets proc;
    proc.table(row("1F90", "0A", 555) + row("D431", "01", 777));
    proc.descriptor(100, 3, 777);
    proc.descriptor(200, 3, 555);
    ListeningPortsReader reader(proc.root.path());
    using Lineage = ListeningPortsReader::Lineage;
    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }, { Lineage { 1, 100 }, Lineage { 1, 200 } }),
        (Map { { 200, { 8080 } } }));

    // 300: forked by 100, which held no listener; 400: by the holder 200;
    // 500: by 100, yet in a session of its own (an orphan adopted by a reaper
    // looks the same); 600: by 400, itself new and listed; 700: by 300, new
    // and unlisted.
    proc.descriptor(300, 3, 777);
    proc.descriptor(400, 3, 555);
    proc.descriptor(500, 3, 555);
    proc.descriptor(600, 3, 555);
    proc.descriptor(700, 3, 777);
    const std::vector<ListeningPortsReader::ProcessKey> six
        = { { 100, 1 }, { 200, 2 }, { 300, 3 }, { 400, 4 }, { 500, 5 }, { 600, 6 }, { 700, 7 } };
    const std::vector<Lineage> lineage
        = { { 1, 100 }, { 1, 200 }, { 100, 100 }, { 200, 200 }, { 100, 500 }, { 400, 200 }, { 300, 100 } };
    EXPECT_EQ(reader.read(six, lineage),
        (Map { { 200, { 8080 } }, { 400, { 8080 } }, { 500, { 8080 } }, { 600, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 3u) << "the new ones but 300 and 700; the holder 200 keeps its ports";
    EXPECT_EQ(reader.read(six), (Map { { 200, { 8080 } }, { 400, { 8080 } }, { 500, { 8080 } }, { 600, { 8080 } } }))
        << "without lineage every new process would be listed; here none is new";

    // A new listener: the process never listed is listed now.
    proc.table(row("1F90", "0A", 555) + row("2382", "0A", 556) + row("D431", "01", 777));
    proc.descriptor(300, 4, 556);
    EXPECT_EQ(reader.read(six, lineage)[300], (std::vector<int64_t> { 9090 }));
}

TEST(ListeningPortsReader, KeepsAServersPortsAndCountsItsClientsWithoutListingItAgain)
{
    // Pid 200 serves 8080 (listener 555 under descriptor 3) to clients 700
    // and 701; 5000 is a port of nobody in the set.
    FakeSockets proc;
    std::map<int, std::string> rows = { { 555, row("1F90", "0A", 555) }, { 700, row("1F90", "01", 700) },
        { 701, row("1F90", "01", 701) }, { 900, row("1388", "0A", 900) } };
    proc.descriptor(200, 3, 555);
    proc.descriptor(200, 4, 700);
    proc.descriptor(200, 5, 701);
    proc.file(200, 6);
    proc.descriptor(100, 3, 800); // a process holding no listener
    const std::vector<ListeningPortsReader::ProcessKey> keys = { { 100, 1 }, { 200, 2 } };
    ListeningPortsReader sampler(proc.root.path());
    ListeningPortsReader projects(proc.root.path());

    struct Step {
        const char* what;
        std::function<void()> change;
        int64_t connections; // of pid 200; -1: it serves nothing
        std::size_t listed; // by the projects' read
        std::size_t sampleListed; // by the sampler's
    };
    const Step steps[] = {
        { "the first read lists both", [] {}, 2, 2, 2 },
        { "nothing changed: neither is listed", [] {}, 2, 0, 0 },
        { "a client leaves and another comes under a new number",
            [&] {
                rows.erase(701);
                proc.close(200, 5);
                rows[702] = row("1F90", "01", 702);
                proc.descriptor(200, 7, 702);
            },
            2, 0, 0 },
        { "a client comes under the number another left",
            [&] {
                rows.erase(700);
                rows[703] = row("1F90", "01", 703);
                proc.descriptor(200, 4, 703);
            },
            2, 0, 0 },
        { "a client comes under the number of one that lives on elsewhere: it is listed whole",
            [&] {
                rows[704] = row("1F90", "01", 704);
                proc.descriptor(200, 4, 704); // 703 passed to a process outside the set
            },
            2, 1, 0 },
        { "that client closes and a file takes its number",
            [&] {
                rows.erase(704);
                proc.file(200, 4);
            },
            1, 0, 0 },
        { "a client of another port comes: it is no client of 8080",
            [&] {
                rows[705] = row("1388", "01", 705);
                proc.descriptor(200, 8, 705);
            },
            1, 0, 0 },
        { "the listener closed: listed again, it serves nothing",
            [&] {
                rows.erase(555);
                proc.close(200, 3);
            },
            -1, 1, 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::string table;
        for (const auto& [inode, text] : rows)
            table += text;
        proc.table(table);
        const auto found = projects.read(keys, SocketTable::read(proc.root.path()));
        const auto ports = sampler.read(keys);
        if (step.connections < 0) {
            EXPECT_EQ(found, (std::map<int32_t, ListeningPorts> {}));
            EXPECT_EQ(ports, Map {});
        } else {
            EXPECT_EQ(found, (std::map<int32_t, ListeningPorts> { { 200, { { 8080 }, step.connections } } }));
            EXPECT_EQ(ports, (Map { { 200, { 8080 } } }));
        }
        EXPECT_EQ(projects.lastListed(), step.listed);
        EXPECT_EQ(sampler.lastListed(), step.sampleListed);
        if (step.listed == 0) {
            EXPECT_LE(projects.lastLinksRead(), 4u) << "the listener, and what was no client of its";
        }
    }
}

// Real servers of the test's own on loopback: a listener shared by two
// processes (as a server that forks its workers after listening), each with
// clients of its own, connections passed between them, a listener opened
// and closed by a process that listened already.
TEST(ListeningPortsReader, FollowsEachServersPortsAndClientsAsTheyChange)
{
    const int port = test::freeLoopbackPort();
    int otherPort = test::freeLoopbackPort();
    for (int attempt = 0; attempt < 20 && otherPort == port; ++attempt)
        otherPort = test::freeLoopbackPort();
    ASSERT_NE(port, otherPort);
    test::SocketHolder first(static_cast<uint16_t>(port));
    test::SocketHolder second(static_cast<uint16_t>(port));
    ASSERT_TRUE(first.started() && second.started());
    std::vector<int> clients; // the test's own ends, on ports of the ephemeral range
    auto serve = [&](test::SocketHolder& server, int to) {
        const int client = test::connectToLoopback(to);
        ASSERT_GE(client, 0);
        clients.push_back(client);
        ASSERT_NE(server.accept(), 0u);
    };
    const int32_t firstPid = first.pid();
    const int32_t secondPid = second.pid();
    // A copy of a listener handed to a process already known goes unseen: the
    // second joins the set once it holds the listener, as a worker forked by
    // the server would.
    std::vector<ListeningPortsReader::ProcessKey> keys = { { firstPid, 1 } };

    using Served = std::optional<ListeningPorts>; // absent: serves nothing
    const auto on = [](std::vector<int64_t> ports, int64_t connections) { return Served(ListeningPorts { ports, connections }); };
    struct Step {
        const char* what;
        std::function<void()> change;
        Served first;
        Served second;
        int asked = -1; // whether the kernel is asked for the connections (-1: either)
    };
    const Step steps[] = {
        { "the first listens", [&] { ASSERT_NE(first.listen(static_cast<uint16_t>(port)), 0u); }, on({ port }, 0),
            std::nullopt },
        { "the listener is the second's too, a worker new to the readers",
            [&] {
                ASSERT_NE(first.passLastTo(second), 0u);
                keys.push_back({ secondPid, 2 });
                std::sort(keys.begin(), keys.end());
            },
            on({ port }, 0), on({ port }, 0) },
        { "nothing changed, no server has a client: the kernel is not asked", [] {}, on({ port }, 0), on({ port }, 0),
            0 },
        { "each accepts its own clients",
            [&] {
                serve(first, port);
                serve(first, port);
                serve(second, port);
            },
            on({ port }, 2), on({ port }, 1) },
        { "nothing changed", [] {}, on({ port }, 2), on({ port }, 1) },
        { "the first closes one", [&] { first.closeLast(); }, on({ port }, 1), on({ port }, 1) },
        { "a client comes under the number it freed", [&] { serve(first, port); }, on({ port }, 2), on({ port }, 1) },
        { "the first closes one and a file takes its number",
            [&] {
                first.closeLast();
                first.openFile();
            },
            on({ port }, 1), on({ port }, 1) },
        { "the second passes its client to the first, keeping it", [&] { ASSERT_NE(second.passLastTo(first), 0u); },
            on({ port }, 2), on({ port }, 1) },
        { "the second closes its copy and a file takes its number",
            [&] {
                second.closeLast();
                second.openFile();
            },
            on({ port }, 2), on({ port }, 0) },
        { "the second listens on another port as well",
            [&] { ASSERT_NE(second.listen(static_cast<uint16_t>(otherPort)), 0u); }, on({ port }, 2),
            on({ std::min(port, otherPort), std::max(port, otherPort) }, 0) },
        { "a client of that port", [&] { serve(second, otherPort); }, on({ port }, 2),
            on({ std::min(port, otherPort), std::max(port, otherPort) }, 1) },
        { "the client closes, then the new listener", [&] {
             second.closeLast();
             second.closeLast();
         },
            on({ port }, 2), on({ port }, 0) },
        { "the first ends", [&] { first.stop(); }, std::nullopt, on({ port }, 0) },
        { "nothing changed, the second idle: the kernel is not asked", [] {}, std::nullopt, on({ port }, 0), 0 },
        { "the second accepts a client", [&] { serve(second, port); }, std::nullopt, on({ port }, 1), 1 },
    };
    ListeningPortsReader sampler;
    ListeningPortsReader projects;
    // Counts against the established sockets of the per-app traffic's dump instead.
    ListeningPortsReader shared;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (testing::Test::HasFatalFailure())
            break;
        std::optional<std::vector<TcpSocketPort>> established;
        ASSERT_TRUE(dumpTcpSockets(&established)) << "netlink socket diagnostics refused";
        ASSERT_TRUE(established);
        const auto fromDump = shared.readWithConnections(keys, {}, &*established);
        EXPECT_FALSE(shared.lastAskedConnections());
        const auto found = projects.readWithConnections(keys);
        EXPECT_EQ(fromDump, found);
        const auto ports = sampler.read(keys);
        if (step.asked >= 0) {
            EXPECT_EQ(projects.lastAskedConnections(), step.asked == 1);
        }
        for (const auto& [name, pid, expected] :
            { std::tuple("the first", firstPid, step.first), std::tuple("the second", secondPid, step.second) }) {
            SCOPED_TRACE(name);
            const auto counted = found.find(pid);
            const auto listed = ports.find(pid);
            if (!expected) {
                EXPECT_EQ(counted, found.end());
                EXPECT_EQ(listed, ports.end());
                continue;
            }
            ASSERT_NE(counted, found.end());
            EXPECT_EQ(counted->second, *expected);
            ASSERT_NE(listed, ports.end());
            EXPECT_EQ(listed->second, expected->ports);
        }
    }
    for (int fd : clients)
        ::close(fd);
}

TEST(ListeningPortsReader, SeesThisProcessOpenAndCloseAListener)
{
    ListeningPortsReader reader;
    const std::vector<ListeningPortsReader::ProcessKey> self = { { ::getpid(), 1 } };
    reader.read(self);

    int listening = 0;
    const int server = test::listenOnLoopback(AF_INET, listening);
    ASSERT_GE(server, 0);
    const int64_t port = listening;

    auto has = [&](const Map& map) {
        auto found = map.find(::getpid());
        return found != map.end() && std::find(found->second.begin(), found->second.end(), port) != found->second.end();
    };
    EXPECT_TRUE(has(reader.read(self)));
    EXPECT_TRUE(has(reader.read(self))) << "still listening";
    ::close(server);
    EXPECT_FALSE(has(reader.read(self)));
}

} // namespace
} // namespace tarnel
