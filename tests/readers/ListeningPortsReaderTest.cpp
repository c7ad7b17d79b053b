#include "readers/ListeningPortsReader.h"

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

    // Nothing new: only the holder of a listening socket is listed again, and
    // with the same listening sockets as before nobody's descriptors are counted.
    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 1u);
    EXPECT_EQ(reader.lastCounted(), 1u) << "only the holder";
    proc.descriptor(100, 4, 778);
    EXPECT_EQ(reader.read({ { 100, 1 }, { 200, 2 } }), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 1u) << "a process that held no listener cannot have come to hold one";
    EXPECT_EQ(reader.lastCounted(), 1u);
    std::filesystem::remove(proc.root / "100/fd/4");

    // Pid 100 now names another process, one that inherited the listener
    // with the same number of descriptors: it is listed for its new start.
    proc.descriptor(100, 3, 555);
    EXPECT_EQ(reader.read({ { 100, 3 }, { 200, 2 } }), (Map { { 100, { 8080 } }, { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastListed(), 2u);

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
    EXPECT_EQ(reader.lastListed(), 4u) << "every one held a listener";
    EXPECT_EQ(reader.read(four), (Map { { 300, { 9090 } }, { 400, { 3000 } } }));
    EXPECT_EQ(reader.lastListed(), 2u);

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

    // 9090 closes: only the holders are counted; pid 100 cannot have come to hold anything.
    proc.table(row("1F90", "0A", 555) + row("D431", "01", 777));
    std::filesystem::remove(proc.root / "300/fd/3");
    EXPECT_EQ(reader.read(three), (Map { { 200, { 8080 } } }));
    EXPECT_EQ(reader.lastCounted(), 2u);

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
    EXPECT_EQ(reader.lastListed(), 4u) << "all but 300 and 700";
    EXPECT_EQ(reader.read(six), (Map { { 200, { 8080 } }, { 400, { 8080 } }, { 500, { 8080 } }, { 600, { 8080 } } }))
        << "without lineage every new process would be listed; here none is new";

    // A new listener: the process never listed is listed now.
    proc.table(row("1F90", "0A", 555) + row("2382", "0A", 556) + row("D431", "01", 777));
    proc.descriptor(300, 4, 556);
    EXPECT_EQ(reader.read(six, lineage)[300], (std::vector<int64_t> { 9090 }));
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
