// The listening ports and a server's clients on a busy developer's machine:
// a dev server of this program's own (a child) holding 1000 client
// connections, and 500 more children holding 30 descriptors each (files and
// one connection to another loopback listener), as a project's processes.
// Every iteration one client leaves and another comes in its place, as a
// server's clients do all the time. Processor time per read:
// - PortsRead: the sampler's ports map over every process of the machine;
// - ProjectsRead: the projects' read with the clients counted, against a dump
//   of every established connection, as the projects scan made it;
// - ProjectsReadWithConnections: the same, the kernel asked only for the
//   connections on the listening ports;
// - ProjectsReadIdleServer: the same for a project whose server has no client.
// The children are killed and reaped at the end.
#include "platform/ProcFs.h"
#include "platform/SockDiag.h"
#include "platform/SocketTable.h"
#include "readers/ListeningPortsReader.h"
#include "readers/ProcessReader.h"
#include "support/LoopbackPort.h"
#include "support/SocketHolder.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

using tarnel::ListeningPortsReader;
using tarnel::test::SocketHolder;

namespace {

constexpr int Clients = 1000;
constexpr int Others = 500;
constexpr int DescriptorsEach = 30;

class Scene {
public:
    Scene()
    {
        // The others' connections go to a listener of the bench's, which keeps them open.
        int otherPort = 0;
        m_other = tarnel::test::listenOnLoopback(AF_INET, otherPort);
        if (m_other < 0)
            return;
        m_acceptor = std::thread([this] {
            for (;;) {
                const int accepted = ::accept4(m_other, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    return;
                }
                m_kept.push_back(accepted);
            }
        });
        m_port = static_cast<uint16_t>(tarnel::test::freeLoopbackPort());
        m_server = std::make_unique<SocketHolder>(m_port);
        if (!m_server->started() || m_server->listen(m_port) == 0)
            return;
        for (int i = 0; i < Clients; ++i) {
            const int client = tarnel::test::connectToLoopback(m_port);
            if (client < 0 || m_server->accept() == 0)
                break;
            m_clients.push_back(client);
        }
        m_idle = std::make_unique<SocketHolder>(m_port);
        if (!m_idle->started() || m_idle->listen(static_cast<uint16_t>(tarnel::test::freeLoopbackPort())) == 0)
            m_idle.reset();
        for (int i = 0; i < Others; ++i) {
            auto holder = std::make_unique<SocketHolder>(static_cast<uint16_t>(otherPort));
            if (!holder->started())
                break;
            for (int j = 0; j < DescriptorsEach - 5; ++j) // 0 to 3 are stdio and the channel
                holder->openFile();
            holder->connect();
            m_others.push_back(std::move(holder));
        }
    }
    ~Scene()
    {
        m_others.clear();
        m_idle.reset();
        m_server.reset();
        for (int fd : m_clients)
            ::close(fd);
        if (m_other >= 0)
            ::shutdown(m_other, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (int fd : m_kept)
            ::close(fd);
        if (m_other >= 0)
            ::close(m_other);
    }
    std::size_t clients() const { return m_clients.size(); }
    std::size_t others() const { return m_others.size(); }

    // The processes of the project: the server (or one without clients) and the others.
    std::vector<ListeningPortsReader::ProcessKey> project(bool idle = false) const
    {
        std::vector<ListeningPortsReader::ProcessKey> keys;
        keys.push_back(key(idle && m_idle ? m_idle->pid() : m_server->pid()));
        for (const auto& holder : m_others)
            keys.push_back(key(holder->pid()));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Every process of the machine.
    static std::vector<ListeningPortsReader::ProcessKey> machine()
    {
        std::vector<ListeningPortsReader::ProcessKey> keys;
        for (int32_t pid : tarnel::ProcFs().listPids())
            keys.push_back(key(pid));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // The server closes a client's end, and a new client takes its number.
    void churn()
    {
        m_server->closeLast();
        ::close(m_clients.back());
        m_clients.pop_back();
        const int client = tarnel::test::connectToLoopback(m_port);
        if (client >= 0 && m_server->accept() != 0)
            m_clients.push_back(client);
    }

private:
    static ListeningPortsReader::ProcessKey key(int32_t pid)
    {
        const auto stat = tarnel::ProcFs().stat(pid);
        return { pid, tarnel::ProcessReader::uniqueID(pid, stat ? stat->startTicks : 0) };
    }

    uint16_t m_port = 0;
    int m_other = -1;
    std::thread m_acceptor;
    std::vector<int> m_kept;
    std::unique_ptr<SocketHolder> m_server;
    std::unique_ptr<SocketHolder> m_idle; // a server of another port, without clients
    std::vector<int> m_clients;
    std::vector<std::unique_ptr<SocketHolder>> m_others;
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

void report(benchmark::State& state, const Scene& machine)
{
    state.counters["clients"] = double(machine.clients());
    state.counters["others"] = double(machine.others());
}

void BM_PortsRead(benchmark::State& state)
{
    Scene& machine = scene();
    report(state, machine);
    const auto keys = Scene::machine();
    ListeningPortsReader reader;
    reader.read(keys);
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.read(keys));
    }
}
BENCHMARK(BM_PortsRead)->Unit(benchmark::kMillisecond);

void BM_ProjectsRead(benchmark::State& state)
{
    Scene& machine = scene();
    report(state, machine);
    const auto keys = machine.project();
    ListeningPortsReader reader;
    auto read = [&] {
        tarnel::SocketTable table;
        for (const auto& socket : tarnel::dumpListeningTcpSockets().value_or(std::vector<tarnel::ListeningTcpSocket> {}))
            table.add(socket.inode, { socket.port, tarnel::SocketTable::State::Listening });
        for (const auto& socket : tarnel::dumpEstablishedTcpSockets().value_or(std::vector<tarnel::TcpSocketPort> {}))
            table.add(socket.inode, { socket.port, tarnel::SocketTable::State::Established });
        return reader.read(keys, table);
    };
    read();
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read());
    }
}
BENCHMARK(BM_ProjectsRead)->Unit(benchmark::kMillisecond);

// `idle`: for a project whose server has no client, while the other server's clients come and go.
void projectsReadWithConnections(benchmark::State& state, bool idle)
{
    Scene& machine = scene();
    report(state, machine);
    const auto keys = machine.project(idle);
    ListeningPortsReader reader;
    reader.readWithConnections(keys);
    for (auto _ : state) {
        state.PauseTiming();
        machine.churn();
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.readWithConnections(keys));
    }
}
void BM_ProjectsReadWithConnections(benchmark::State& state) { projectsReadWithConnections(state, false); }
BENCHMARK(BM_ProjectsReadWithConnections)->Unit(benchmark::kMillisecond);
void BM_ProjectsReadIdleServer(benchmark::State& state) { projectsReadWithConnections(state, true); }
BENCHMARK(BM_ProjectsReadIdleServer)->Unit(benchmark::kMillisecond);

} // namespace
