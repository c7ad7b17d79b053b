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
#include <unistd.h>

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

private:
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

} // namespace
