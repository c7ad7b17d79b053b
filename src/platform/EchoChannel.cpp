#include "platform/EchoChannel.h"

#include "base/Clock.h"
#include "platform/IcmpEcho.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr int DrainCalls = 64;

// An ICMP socket to one address: a datagram ("ping") socket, or a raw one for a process
// allowed raw sockets (root, or CAP_NET_RAW) where datagram echo sockets are switched off.
class SocketEchoChannel final : public EchoChannel {
public:
    SocketEchoChannel(int fd, uint32_t address, bool raw)
        : m_fd(fd)
        , m_address(address)
        , m_raw(raw)
    {
    }
    ~SocketEchoChannel() override { ::close(m_fd); }

    Method method() const override { return Method::Socket; }
    int pollFd() const override { return m_fd; }

    SendResult send(uint16_t identifier, uint16_t sequence) override
    {
        if (m_raw && m_filteredFor != identifier) {
            m_filteredFor = identifier; // asked once: a refusal stands
            admitOnly(identifier);
        }
        m_identifier = identifier;
        auto packet = buildEchoRequest(identifier, sequence);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = m_address;
        ssize_t sent = ::sendto(m_fd, packet.data(), packet.size(), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return sent == ssize_t(packet.size()) ? SendResult::sent : SendResult::failed;
    }

    std::vector<Answer> drain() override
    {
        std::vector<Answer> answers;
        // A datagram socket gets its own echo identifier from the kernel (the port of its
        // bound address) and only the replies that carry it. A raw socket sees every echo
        // reply that reaches the machine (the kernel is asked for those alone), with its IP
        // header, and the identifier it was sent with tells its own apart.
        int expected = -1; // any
        if (m_raw) {
            if (!m_identifier)
                return answers;
            expected = *m_identifier;
        } else {
            sockaddr_in local {};
            socklen_t localSize = sizeof local;
            if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0)
                expected = ntohs(local.sin_port);
        }
        uint8_t buffer[2048];
        for (int call = 0; call < DrainCalls; ++call) {
            sockaddr_in from {};
            socklen_t fromSize = sizeof from;
            ssize_t got = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            uint64_t now = monotonicNanos();
            auto reply = parseEchoReply(buffer, size_t(got), from.sin_addr.s_addr);
            if (!reply || reply->source != m_address)
                continue;
            if (expected >= 0 && reply->identifier != expected)
                continue;
            answers.push_back({ reply->sequence, now, std::nullopt });
        }
        return answers;
    }

private:
    // A raw socket is handed a copy of every echo reply that reaches the machine: every other
    // pinger's, and the replies to this program's other channel. The kernel is asked to keep
    // only those from this channel's address with its identifier, so that the others neither
    // wake this thread nor wait in the socket to be read and thrown away. Where it cannot be
    // asked, drain() tells them apart as before.
    void admitOnly(uint16_t identifier)
    {
        // The packet as the filter sees it starts with its IP header.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12), // source address
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(m_address), 0, 6),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // the IP header's length
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // ICMP type
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 3),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // echo identifier
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program { static_cast<unsigned short>(std::size(code)), code };
        ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    }

    int m_fd;
    uint32_t m_address;
    bool m_raw;
    std::optional<uint16_t> m_identifier;
    std::optional<uint16_t> m_filteredFor; // the identifier the kernel was asked to filter on
};

} // namespace

std::unique_ptr<EchoChannel> openRawEchoChannel(uint32_t address)
{
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return nullptr;
    icmp_filter filter { ~(1u << ICMP_ECHOREPLY) };
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketEchoChannel>(fd, address, true);
}

std::unique_ptr<EchoChannel> openSocketEchoChannel(uint32_t address)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return nullptr;
    return std::make_unique<SocketEchoChannel>(fd, address, false);
}

std::unique_ptr<EchoChannel> openEchoChannel(uint32_t address, const std::string& host, const std::string& pingTool)
{
    if (auto socket = openSocketEchoChannel(address))
        return socket;
    if (auto raw = openRawEchoChannel(address))
        return raw;
    if (!pingTool.empty() && ::access(pingTool.c_str(), X_OK) == 0)
        return openPingToolChannel(host, pingTool);
    return nullptr;
}

const char* methodName(EchoChannel::Method method)
{
    return method == EchoChannel::Method::Socket ? "socket" : "ping";
}

} // namespace tarnel
