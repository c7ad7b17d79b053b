// Finding the processes of new connections on a machine of many processes
// holding many descriptors: 500 of this program's own children, each holding
// 30 (files and one connection to a loopback server of its own). Every
// iteration one child closes its connection and opens another in its place,
// as a busy desktop's programs do all the time. The children are killed and
// reaped at the end.
#include "platform/ProcFs.h"
#include "platform/SockDiag.h"
#include "platform/SocketTable.h"
#include "support/SocketHolder.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <map>
#include <memory>
#include <thread>
#include <vector>

using tarnel::SocketOwners;
using tarnel::test::SocketHolder;

namespace {

constexpr int Children = 500;
constexpr int DescriptorsEach = 30;

class Scene {
public:
    Scene()
    {
        m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_server < 0 || ::bind(m_server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_server, SOMAXCONN) != 0
            || ::getsockname(m_server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // Accepted and closed at once, so the backlog never fills.
        m_acceptor = std::thread([fd = m_server] {
            for (int accepted; (accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                ::close(accepted);
        });
        const uint16_t port = ntohs(address.sin_port);
        m_port = port;
        for (int i = 0; i < Children; ++i) {
            auto holder = std::make_unique<SocketHolder>(port);
            if (!holder->started())
                break;
            for (int j = 0; j < DescriptorsEach - 5; ++j) // 0 to 3 are stdio and the channel
                holder->openFile();
            m_inodes.push_back(holder->connect());
            m_holders.push_back(std::move(holder));
        }
    }
    ~Scene()
    {
        for (int fd : m_inFlight)
            if (fd >= 0)
                ::close(fd);
        m_holders.clear();
        if (m_server >= 0)
            ::shutdown(m_server, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        if (m_server >= 0)
            ::close(m_server);
    }
    std::size_t children() const { return m_holders.size(); }
    const std::vector<uint64_t>& inodes() const { return m_inodes; }
    // One child's connection closes and another takes its descriptor.
    void churn()
    {
        const std::size_t i = m_next++ % m_holders.size();
        m_inodes[i] = m_holders[i]->reconnect();
    }

    // A connection no process holds: its only descriptor is in flight on a local
    // socket pair of the bench's, as the sockets of processes one may not look into
    // (other users' daemons) are to a desktop program. 0 when it could not be made.
    uint64_t unowned()
    {
        if (m_unowned != 0)
            return m_unowned;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        struct stat info {};
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::fstat(fd, &info) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_inFlight) != 0) {
            if (fd >= 0)
                ::close(fd);
            return 0;
        }
        char byte = 0;
        iovec data { &byte, 1 };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        const bool sent = ::sendmsg(m_inFlight[0], &message, 0) == 1;
        ::close(fd);
        m_unowned = sent ? info.st_ino : 0;
        return m_unowned;
    }

private:
    int m_port = 0;
    int m_inFlight[2] { -1, -1 };
    uint64_t m_unowned = 0;
    int m_server = -1;
    std::thread m_acceptor;
    std::vector<std::unique_ptr<SocketHolder>> m_holders;
    std::vector<uint64_t> m_inodes;
    std::size_t m_next = 0;
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

// What every walk cost when each one read every descriptor of every process.
void BM_EveryDescriptor(benchmark::State& state)
{
    Scene& machine = scene();
    state.counters["children"] = double(machine.children());
    const tarnel::ProcFs proc;
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        state.ResumeTiming();
        std::map<uint64_t, int32_t> owners;
        for (int32_t pid : proc.listPids()) {
            for (uint64_t inode : tarnel::socketInodes(pid))
                owners.emplace(inode, pid);
        }
        benchmark::DoNotOptimize(owners);
    }
}
BENCHMARK(BM_EveryDescriptor)->Unit(benchmark::kMillisecond);

// The kept map: only the processes whose descriptor tables changed are read.
void BM_ChangedOnly(benchmark::State& state)
{
    Scene& machine = scene();
    state.counters["children"] = double(machine.children());
    SocketOwners kept("/proc", 0);
    kept.owners(machine.inodes());
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kept.owners(machine.inodes()));
    }
}
BENCHMARK(BM_ChangedOnly)->Unit(benchmark::kMillisecond);

// The same beside a connection no process holds, asked about at every lookup.
void BM_ChangedOnlyBesideAnUnownedSocket(benchmark::State& state)
{
    Scene& machine = scene();
    state.counters["children"] = double(machine.children());
    const uint64_t unowned = machine.unowned();
    if (unowned == 0) {
        state.SkipWithError("no connection in flight could be made");
        return;
    }
    SocketOwners kept("/proc", 0);
    auto asked = [&] {
        auto inodes = machine.inodes();
        inodes.push_back(unowned);
        return inodes;
    };
    kept.owners(asked());
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        const auto inodes = asked();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kept.owners(inodes));
    }
}
BENCHMARK(BM_ChangedOnlyBesideAnUnownedSocket)->Unit(benchmark::kMillisecond);

} // namespace
