#include "platform/SockDiag.h"

#include "platform/ProcFs.h"
#include "platform/SocketTable.h"
#include "platform/SysFs.h"

#include "base/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

constexpr unsigned TcpEstablished = 1; // the kernel's TCP_ESTABLISHED state
constexpr unsigned TcpListen = 10; // the kernel's TCP_LISTEN state
// The states whose sockets may carry bytes and belong to a process, all of
// them in the kernel's table of connections. A listening socket carries none;
// a connection waiting for its handshake or in TIME_WAIT is the kernel's alone
// (no descriptor, no counters), and on a machine that opens connections all
// the time TIME_WAIT ones outnumber the rest. A socket that is bound but not
// connected (newer kernels list it as a state of its own, from a walk of the
// table of bound ports as large again as the connections' one) carries
// nothing either; one that was connected and was reset while its process
// still holds it carried what the last dump saw, and its end counts the rest.
constexpr uint32_t DataStates = (1u << TcpEstablished) | (1u << 2) /* TCP_SYN_SENT */
    | (1u << 4) /* TCP_FIN_WAIT1 */ | (1u << 5) /* TCP_FIN_WAIT2 */ | (1u << 7) /* TCP_CLOSE */
    | (1u << 8) /* TCP_CLOSE_WAIT */ | (1u << 9) /* TCP_LAST_ACK */ | (1u << 11) /* TCP_CLOSING */;
constexpr size_t BytesReceivedEnd = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);

// Room for one answer of a dump: the kernel fills at most 32 KiB at a time.
// One for each thread that reads answers, kept from the first: on the stack,
// a frame this large keeps a profiler's copy of the stack from reaching the
// callers. No read of answers runs inside another on the same thread.
constexpr size_t AnswerBytes = 32768;
char* answerBuffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique_for_overwrite<char[]>(AnswerBytes);
    return buffer.get();
}

uint64_t cookieOf(const inet_diag_msg& diag)
{
    return uint64_t(diag.id.idiag_cookie[0]) | uint64_t(diag.id.idiag_cookie[1]) << 32;
}

// The byte counters of a message's tcp_info, when the kernel sent them: read
// in place, the rest of the structure is not needed.
struct TcpCounters {
    uint64_t received = 0; // tcpi_bytes_received
    uint64_t acked = 0; // tcpi_bytes_acked
};
std::optional<TcpCounters> tcpCountersOf(rtattr* attribute, int attributesLength)
{
    for (; RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
        if (attribute->rta_type != INET_DIAG_INFO || RTA_PAYLOAD(attribute) < BytesReceivedEnd)
            continue;
        const auto* info = static_cast<const char*>(RTA_DATA(attribute));
        TcpCounters counters;
        std::memcpy(&counters.received, info + offsetof(tcp_info, tcpi_bytes_received), sizeof counters.received);
        std::memcpy(&counters.acked, info + offsetof(tcp_info, tcpi_bytes_acked), sizeof counters.acked);
        return counters;
    }
    return std::nullopt;
}

TcpSocketBytes bytesOf(const inet_diag_msg& diag, const TcpCounters& counters)
{
    TcpSocketBytes socket { diag.idiag_inode, cookieOf(diag), counters.received, counters.acked,
        ntohs(diag.id.idiag_sport), {} };
    socket.address.family = diag.idiag_family;
    socket.address.sourcePort = diag.id.idiag_sport;
    socket.address.destinationPort = diag.id.idiag_dport;
    std::copy(std::begin(diag.id.idiag_src), std::end(diag.id.idiag_src), socket.address.source.begin());
    std::copy(std::begin(diag.id.idiag_dst), std::end(diag.id.idiag_dst), socket.address.destination.begin());
    socket.address.interface = diag.id.idiag_if;
    return socket;
}

// Reads the answers of one dump request, handing each socket's message and
// attributes to `visit`; false when the kernel refused it or the answer broke off.
template <typename Visit>
bool forEachAnswer(int fd, uint16_t answerType, Visit&& visit)
{
    char* const buffer = answerBuffer();
    for (;;) {
        ssize_t got = ::recv(fd, buffer, AnswerBytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        size_t remaining = static_cast<size_t>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type != answerType || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            visit(*diag, reinterpret_cast<rtattr*>(diag + 1), attributesLength);
        }
    }
}

// Keeps a socket a process holds: its counters, and its port when it is an
// established connection and those are asked for.
void keepSocket(const inet_diag_msg& diag, rtattr* attributes, int attributesLength,
    std::vector<TcpSocketBytes>& out, std::vector<TcpSocketPort>* established)
{
    if (diag.idiag_inode == 0)
        return;
    if (established && diag.idiag_state == TcpEstablished)
        established->push_back({ diag.idiag_inode, ntohs(diag.id.idiag_sport) });
    if (auto counters = tcpCountersOf(attributes, attributesLength))
        out.push_back(bytesOf(diag, *counters));
}

bool collect(int fd, uint16_t answerType, std::vector<TcpSocketBytes>& out, std::vector<TcpSocketPort>* established)
{
    return forEachAnswer(fd, answerType, [&](const inet_diag_msg& diag, rtattr* attributes, int attributesLength) {
        keepSocket(diag, attributes, attributesLength, out, established);
    });
}

bool send(int fd, const void* message, size_t length)
{
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, message, length, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0;
}

// The older request form asks for both address families in one walk of the
// kernel's connection table; the walk, not the answer, is what costs on a
// machine with much memory (and so a large table).
bool requestBothFamilies(int fd, uint32_t states, uint8_t extensions)
{
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = TCPDIAG_GETSOCK;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.idiag_family = AF_INET;
    message.request.idiag_states = states;
    message.request.idiag_ext = extensions;
    return send(fd, &message, sizeof message);
}

bool dumpBothFamilies(int fd, std::vector<TcpSocketBytes>& out, std::vector<TcpSocketPort>* established)
{
    return requestBothFamilies(fd, DataStates, 1 << (INET_DIAG_INFO - 1))
        && collect(fd, TCPDIAG_GETSOCK, out, established);
}

bool requestFamily(int fd, uint8_t family, uint32_t states, uint8_t extensions)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = family;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    message.request.idiag_ext = extensions;
    return send(fd, &message, sizeof message);
}

bool dumpFamily(int fd, uint8_t family, std::vector<TcpSocketBytes>& out, std::vector<TcpSocketPort>* established)
{
    return requestFamily(fd, family, DataStates, 1 << (INET_DIAG_INFO - 1))
        && collect(fd, SOCK_DIAG_BY_FAMILY, out, established);
}

// A netlink socket for the dumps; -1 when it can't be had.
int openDiagSocket()
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return fd;
    // The kernel answers at once; the time-out only guards against a kernel
    // that never finishes the dump.
    timeval timeout { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

} // namespace

std::optional<std::vector<TcpSocketBytes>> dumpTcpSockets(std::optional<std::vector<TcpSocketPort>>* established)
{
    std::vector<TcpSocketBytes> sockets;
    if (!dumpTcpSockets(sockets, established))
        return std::nullopt;
    return sockets;
}

bool dumpTcpSockets(std::vector<TcpSocketBytes>& sockets, std::optional<std::vector<TcpSocketPort>>* established)
{
    sockets.clear();
    if (established)
        established->reset();
    Fd fd(openDiagSocket());
    if (fd.get() < 0)
        return false;
    // Room for about as many as the last dump found, so that a machine with
    // thousands of connections fills its lists without growing them again.
    static std::atomic<size_t> lastCount { 0 };
    const size_t expected = lastCount.load(std::memory_order_relaxed) * 9 / 8 + 16;
    std::vector<TcpSocketPort> open;
    if (sockets.capacity() < expected)
        sockets.reserve(expected);
    std::vector<TcpSocketPort>* wanted = nullptr;
    if (established) {
        open.reserve(expected);
        wanted = &open;
    }
    if (dumpBothFamilies(fd.get(), sockets, wanted)) {
        lastCount.store(sockets.size(), std::memory_order_relaxed);
        if (established)
            *established = std::move(open);
        return true;
    }
    sockets.clear();
    open.clear();
    bool v4 = dumpFamily(fd.get(), AF_INET, sockets, wanted);
    bool v6 = dumpFamily(fd.get(), AF_INET6, sockets, wanted);
    if (!v4 && !v6)
        return false;
    if (established && v4 && v6)
        *established = std::move(open);
    return true;
}

std::optional<std::vector<TcpSocketBytes>> lookUpTcpSockets(
    const std::vector<TcpSocketBytes>& known, std::optional<std::vector<TcpSocketPort>>* established)
{
    std::vector<TcpSocketBytes> sockets;
    if (!lookUpTcpSockets(known, sockets, established))
        return std::nullopt;
    return sockets;
}

bool lookUpTcpSockets(const std::vector<TcpSocketBytes>& known, std::vector<TcpSocketBytes>& sockets,
    std::optional<std::vector<TcpSocketPort>>* established)
{
    sockets.clear();
    if (established)
        established->reset();
    Fd fd(openDiagSocket());
    if (fd.get() < 0)
        return false;
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 request;
    };
    // Each request has one answer, the socket or an error, queued while the
    // requests are taken in: a batch's answers must fit the receive buffer.
    constexpr size_t Batch = 64;
    constexpr size_t AnswerRoom = 2048;
    std::vector<Request> requests;
    requests.reserve(Batch);
    std::vector<char> answers(Batch * AnswerRoom);
    std::array<iovec, Batch> parts {};
    std::array<mmsghdr, Batch> messages {};
    std::vector<TcpSocketPort> open;
    sockets.reserve(known.size());
    for (size_t start = 0; start < known.size(); start += Batch) {
        requests.clear();
        for (size_t i = start; i < known.size() && i < start + Batch; ++i) {
            const auto& address = known[i].address;
            Request message {};
            message.header.nlmsg_len = sizeof message;
            message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            message.header.nlmsg_flags = NLM_F_REQUEST;
            message.header.nlmsg_seq = static_cast<uint32_t>(i);
            message.request.sdiag_family = address.family;
            message.request.sdiag_protocol = IPPROTO_TCP;
            message.request.idiag_states = DataStates;
            message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
            message.request.id.idiag_sport = address.sourcePort;
            message.request.id.idiag_dport = address.destinationPort;
            std::copy(address.source.begin(), address.source.end(), message.request.id.idiag_src);
            std::copy(address.destination.begin(), address.destination.end(), message.request.id.idiag_dst);
            message.request.id.idiag_if = address.interface;
            message.request.id.idiag_cookie[0] = static_cast<uint32_t>(known[i].cookie);
            message.request.id.idiag_cookie[1] = static_cast<uint32_t>(known[i].cookie >> 32);
            requests.push_back(message);
        }
        if (!send(fd.get(), requests.data(), requests.size() * sizeof(Request)))
            return false;
        for (size_t waiting = requests.size(); waiting > 0;) {
            for (size_t k = 0; k < waiting; ++k) {
                parts[k] = { answers.data() + k * AnswerRoom, AnswerRoom };
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &parts[k];
                messages[k].msg_hdr.msg_iovlen = 1;
            }
            const int got
                = ::recvmmsg(fd.get(), messages.data(), static_cast<unsigned>(waiting), MSG_WAITFORONE, nullptr);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // a lost answer, or the time-out
            waiting -= static_cast<size_t>(got);
            for (int k = 0; k < got; ++k) {
                if (messages[k].msg_hdr.msg_flags & MSG_TRUNC)
                    return false;
                size_t remaining = messages[k].msg_len;
                auto* header = reinterpret_cast<nlmsghdr*>(answers.data() + size_t(k) * AnswerRoom);
                if (!NLMSG_OK(header, remaining))
                    return false;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    // Gone (or its cookie now names no socket): its end is
                    // reported by the close watch. Anything else fails the reading.
                    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))
                        || (error->error != -ENOENT && error->error != -ESTALE))
                        return false;
                    continue;
                }
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                    || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    return false;
                const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                // What a dump's states leave out: a socket in TIME_WAIT, say.
                if (!(DataStates & (1u << diag->idiag_state)))
                    continue;
                const int attributesLength
                    = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
                auto* attributes = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
                keepSocket(*diag, attributes, attributesLength, sockets, established ? &open : nullptr);
            }
        }
    }
    if (established)
        *established = std::move(open);
    return true;
}

std::optional<std::vector<ListeningTcpSocket>> dumpListeningTcpSockets()
{
    Fd fd(openDiagSocket());
    if (fd.get() < 0)
        return std::nullopt;
    std::vector<ListeningTcpSocket> sockets;
    auto visit = [&](const inet_diag_msg& diag, rtattr*, int) {
        if (diag.idiag_inode != 0)
            sockets.push_back({ diag.idiag_inode, ntohs(diag.id.idiag_sport), diag.idiag_uid });
    };
    // Both families in one walk of the listeners' table where the kernel allows.
    if (requestBothFamilies(fd.get(), 1u << TcpListen, 0) && forEachAnswer(fd.get(), TCPDIAG_GETSOCK, visit))
        return sockets;
    sockets.clear();
    for (uint8_t family : { uint8_t(AF_INET), uint8_t(AF_INET6) }) {
        if (!requestFamily(fd.get(), family, 1u << TcpListen, 0)
            || !forEachAnswer(fd.get(), SOCK_DIAG_BY_FAMILY, visit))
            return std::nullopt;
    }
    return sockets;
}

std::vector<ListeningTcpSocket> listenersOnPort(int64_t port)
{
    std::vector<ListeningTcpSocket> found;
    if (port < 1 || port > 65535)
        return found;
    if (auto listening = dumpListeningTcpSockets()) {
        for (const auto& socket : *listening) {
            if (socket.port == port)
                found.push_back(socket);
        }
        return found;
    }
    SocketTable::read().forEach([&](uint64_t inode, const SocketTable::Socket& socket) {
        if (socket.state == SocketTable::State::Listening && socket.localPort == port)
            found.push_back({ inode, socket.localPort, socket.uid });
    });
    return found;
}

TcpCloseWatch::TcpCloseWatch()
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    bool joined = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    for (int group : { int(SKNLGRP_INET_TCP_DESTROY), int(SKNLGRP_INET6_TCP_DESTROY) })
        joined = joined && ::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    if (!joined) {
        ::close(fd);
        return;
    }
    // A busy server closes thousands of connections a second: room for them
    // between two readings. Without CAP_NET_ADMIN the kernel caps the size at
    // net.core.rmem_max.
    int size = 8 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    m_fd = fd;
}

TcpCloseWatch::~TcpCloseWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<ClosedTcpSocket> TcpCloseWatch::drain()
{
    std::vector<ClosedTcpSocket> closed;
    m_overflowed = false;
    if (m_fd < 0)
        return closed;
    char* const buffer = answerBuffer();
    for (;;) {
        ssize_t got = ::recv(m_fd, buffer, AnswerBytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped notifications; the queue goes on after the gap.
            if (errno == ENOBUFS) {
                m_overflowed = true;
                continue;
            }
            break; // EAGAIN: nothing more queued
        }
        if (got == 0)
            break;
        size_t remaining = static_cast<size_t>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            if (auto counters = tcpCountersOf(reinterpret_cast<rtattr*>(diag + 1), attributesLength))
                closed.push_back({ cookieOf(*diag), ntohs(diag->id.idiag_sport), counters->received, counters->acked });
        }
    }
    return closed;
}

std::optional<std::vector<TcpSocketPort>> dumpEstablishedTcpSockets()
{
    Fd fd(openDiagSocket());
    if (fd.get() < 0)
        return std::nullopt;
    std::vector<TcpSocketPort> sockets;
    auto visit = [&](const inet_diag_msg& diag, rtattr*, int) {
        if (diag.idiag_inode != 0)
            sockets.push_back({ diag.idiag_inode, ntohs(diag.id.idiag_sport) });
    };
    if (requestBothFamilies(fd.get(), 1u << TcpEstablished, 0) && forEachAnswer(fd.get(), TCPDIAG_GETSOCK, visit))
        return sockets;
    sockets.clear();
    for (uint8_t family : { uint8_t(AF_INET), uint8_t(AF_INET6) }) {
        if (!requestFamily(fd.get(), family, 1u << TcpEstablished, 0)
            || !forEachAnswer(fd.get(), SOCK_DIAG_BY_FAMILY, visit))
            return std::nullopt;
    }
    return sockets;
}

namespace {

// The kernel's filter program for sockets whose local port is one of
// `ports`: a test per port, the first that holds jumps to the end (accept),
// the last that fails jumps past it (reject). Many ports are asked as the
// range they span.
std::vector<inet_diag_bc_op> sourcePortFilter(std::vector<uint16_t> ports)
{
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    constexpr std::size_t MostTests = 64;
    constexpr auto Op = static_cast<unsigned short>(sizeof(inet_diag_bc_op));
    std::vector<inet_diag_bc_op> program;
    if (ports.size() > MostTests) {
        // At least the lowest, then at most the highest.
        program.push_back({ INET_DIAG_BC_S_GE, 2 * Op, 5 * Op });
        program.push_back({ 0, 0, ports.front() });
        program.push_back({ INET_DIAG_BC_S_LE, 2 * Op, 3 * Op });
        program.push_back({ 0, 0, ports.back() });
        return program;
    }
    // Each port but the last: test (2 ops), then a jump to the end when it held (1 op).
    const std::size_t length = 3 * (ports.size() - 1) + 2;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bool last = i + 1 == ports.size();
        program.push_back({ INET_DIAG_BC_S_EQ, 2 * Op, 3 * Op });
        program.push_back({ 0, 0, ports[i] });
        if (!last) {
            const std::size_t toEnd = length - program.size();
            program.push_back({ INET_DIAG_BC_JMP, Op, static_cast<unsigned short>(toEnd * Op) });
        }
    }
    return program;
}

} // namespace

std::optional<std::vector<TcpSocketPort>> dumpEstablishedTcpSockets(const std::vector<uint16_t>& ports)
{
    std::vector<TcpSocketPort> sockets;
    if (ports.empty())
        return sockets;
    Fd fd(openDiagSocket());
    if (fd.get() < 0)
        return std::nullopt;
    const auto program = sourcePortFilter(ports);
    const std::size_t programBytes = program.size() * sizeof(inet_diag_bc_op);
    auto visit = [&](const inet_diag_msg& diag, rtattr*, int) {
        if (diag.idiag_inode != 0)
            sockets.push_back({ diag.idiag_inode, ntohs(diag.id.idiag_sport) });
    };
    // A request and the program as its one attribute.
    auto request = [&](uint16_t type, const void* head, std::size_t headBytes) {
        std::vector<char> message(NLMSG_SPACE(headBytes) + NLA_ALIGN(NLA_HDRLEN + programBytes), 0);
        auto* header = reinterpret_cast<nlmsghdr*>(message.data());
        header->nlmsg_len = static_cast<uint32_t>(message.size());
        header->nlmsg_type = type;
        header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        header->nlmsg_seq = 1;
        std::memcpy(NLMSG_DATA(header), head, headBytes);
        auto* attribute = reinterpret_cast<nlattr*>(message.data() + NLMSG_SPACE(headBytes));
        attribute->nla_type = INET_DIAG_REQ_BYTECODE;
        attribute->nla_len = static_cast<uint16_t>(NLA_HDRLEN + programBytes);
        std::memcpy(reinterpret_cast<char*>(attribute) + NLA_HDRLEN, program.data(), programBytes);
        return send(fd.get(), message.data(), message.size());
    };
    // A range asked for holds ports that were not.
    auto asked = [&] {
        std::erase_if(sockets, [&](const TcpSocketPort& socket) {
            return std::find(ports.begin(), ports.end(), socket.port) == ports.end();
        });
        return sockets;
    };
    inet_diag_req both {};
    both.idiag_family = AF_INET;
    both.idiag_states = 1u << TcpEstablished;
    if (request(TCPDIAG_GETSOCK, &both, sizeof both) && forEachAnswer(fd.get(), TCPDIAG_GETSOCK, visit))
        return asked();
    sockets.clear();
    for (uint8_t family : { uint8_t(AF_INET), uint8_t(AF_INET6) }) {
        inet_diag_req_v2 one {};
        one.sdiag_family = family;
        one.sdiag_protocol = IPPROTO_TCP;
        one.idiag_states = 1u << TcpEstablished;
        if (!request(SOCK_DIAG_BY_FAMILY, &one, sizeof one) || !forEachAnswer(fd.get(), SOCK_DIAG_BY_FAMILY, visit))
            return std::nullopt;
    }
    return asked();
}

namespace {

// Leaves out of `inodes` the TCP sockets that are no longer open, as far as
// the kernel's dumps can tell; with no dump, all stay.
void keepOpen(std::set<uint64_t>& inodes)
{
    const auto connections = dumpTcpSockets();
    const auto listening = dumpListeningTcpSockets();
    if (!connections || !listening)
        return;
    std::unordered_set<uint64_t> open;
    for (const auto& socket : *connections)
        open.insert(socket.inode);
    for (const auto& socket : *listening)
        open.insert(socket.inode);
    std::erase_if(inodes, [&](uint64_t inode) { return !open.contains(inode); });
}

} // namespace

// What one process held when its links were last read.
struct HeldSockets {
    uint64_t startTicks = 0;
    uint64_t descriptors = 0;
    std::vector<uint64_t> inodes;
};

struct SocketOwners::State {
    explicit State(fs::path root)
        : procRoot(std::move(root))
        , proc(procRoot)
    {
        // Without the count (older kernels, a copy of proc) a process cannot
        // be seen to be unchanged, and every walk reads every link.
        countsDescriptors = proc.descriptorCount(static_cast<int32_t>(::getpid())).value_or(0) > 0;
    }

    HeldSockets read(int32_t pid, uint64_t startTicks) const
    {
        // The count before the links: a descriptor opened in between shows as
        // a change at the next walk rather than being missed.
        HeldSockets held { startTicks, proc.descriptorCount(pid).value_or(0), {} };
        held.inodes = socketInodes(static_cast<pid_t>(pid), procRoot);
        return held;
    }

    fs::path procRoot;
    ProcFs proc;
    bool countsDescriptors = false;
    std::map<int32_t, HeldSockets> processes;
    std::unordered_set<uint64_t> asked; // the sockets asked about at the last walk
};

SocketOwners::SocketOwners(fs::path procRoot, uint64_t walkEvery)
    : m_state(std::make_unique<State>(std::move(procRoot)))
    , m_walkEvery(walkEvery)
{
}

SocketOwners::~SocketOwners() = default;
SocketOwners::SocketOwners(SocketOwners&&) noexcept = default;
SocketOwners& SocketOwners::operator=(SocketOwners&&) noexcept = default;

std::map<uint64_t, int32_t> SocketOwners::owners(
    const std::vector<uint64_t>& inodes, const LikelyOwners& likely, const std::vector<uint64_t>& quiet)
{
    refresh(inodes, likely, quiet);
    std::map<uint64_t, int32_t> found;
    for (const auto* list : { &inodes, &quiet }) {
        for (uint64_t inode : *list) {
            if (auto owner = ownerOf(inode))
                found.emplace(inode, *owner);
        }
    }
    return found;
}

void SocketOwners::refresh(
    const std::vector<uint64_t>& inodes, const LikelyOwners& likely, const std::vector<uint64_t>& quiet)
{
    bool unknown = false;
    for (uint64_t inode : inodes)
        unknown = unknown || (!m_owners.contains(inode) && !m_unowned.contains(inode));
    // New connections appear all the time on a busy desktop; even reading
    // only what changed costs a look at every process, so a walk runs at most
    // every few seconds and a socket first seen in between starts counting a
    // little later.
    uint64_t now = monotonicNanos();
    if (!unknown || (m_lastWalk != 0 && now - m_lastWalk < m_walkEvery))
        return;
    walk(inodes, quiet, likely);
    ++m_walks;
    m_lastWalk = now;
    // Sockets of processes we may not look into stay unowned; remember them
    // so that they do not cause a walk on every reading.
    m_unowned.clear();
    for (uint64_t inode : inodes) {
        if (!m_owners.contains(inode))
            m_unowned.insert(inode);
    }
}

void SocketOwners::walk(const std::vector<uint64_t>& inodes, const std::vector<uint64_t>& quiet,
    const LikelyOwners& likely)
{
    State& state = *m_state;
    // Every open socket, quiet or not: one known before and missing now closed.
    std::unordered_set<uint64_t> asked(inodes.begin(), inodes.end());
    asked.insert(quiet.begin(), quiet.end());
    auto rebuild = [&] {
        m_owners.clear();
        // Ascending pids: a socket several processes hold goes to the lowest.
        for (const auto& [pid, held] : state.processes) {
            for (uint64_t inode : held.inodes)
                m_owners.emplace(inode, pid);
        }
    };
    // How many of the sockets asked about each process held: the busiest
    // ones are the likeliest to have opened more.
    std::map<int32_t, size_t> busy;
    for (uint64_t inode : inodes) {
        if (auto owner = m_owners.find(inode); owner != m_owners.end())
            ++busy[owner->second];
    }

    std::map<int32_t, HeldSockets> processes;
    std::vector<int32_t> unchanged;
    for (int32_t pid : state.proc.listPids()) {
        uint64_t startTicks = 0;
        if (state.countsDescriptors) {
            auto stat = state.proc.stat(pid);
            if (!stat)
                continue; // gone
            startTicks = stat->startTicks;
        }
        auto known = state.processes.find(pid);
        bool same = state.countsDescriptors && known != state.processes.end()
            && known->second.startTicks == startTicks
            && state.proc.descriptorCount(pid) == std::optional(known->second.descriptors);
        // A known socket that closed left a slot another descriptor may have taken.
        for (size_t i = 0; same && i < known->second.inodes.size(); ++i) {
            const uint64_t inode = known->second.inodes[i];
            same = !state.asked.contains(inode) || asked.contains(inode);
        }
        if (same) {
            processes.emplace(pid, std::move(known->second));
            unchanged.push_back(pid);
        } else {
            processes.emplace(pid, state.read(pid, startTicks));
        }
    }
    state.processes = std::move(processes);
    state.asked = std::move(asked);
    rebuild();

    // A socket the last walk found in no process at all (one of a process we may not
    // look into, or of another namespace) is looked for again in every process only
    // once in a while: on a desktop, where other users' daemons listen, each walk
    // would read them all.
    const uint64_t now = monotonicNanos();
    const bool searchUnowned = m_lastSearchOfAll == 0 || now - m_lastSearchOfAll >= UnownedSearchEvery;
    std::set<uint64_t> missing;
    for (uint64_t inode : inodes) {
        if (!m_owners.contains(inode) && (searchUnowned || !m_unowned.contains(inode)))
            missing.insert(inode);
    }
    // Most sockets asked about that no changed process holds closed since
    // they were dumped (a busy machine's short connections): only those still
    // open are looked for in every other process.
    if (!missing.empty() && !unchanged.empty() && state.procRoot == "/proc")
        keepOpen(missing);
    if (missing.empty() || unchanged.empty())
        return;
    // A process may have closed a file and opened a socket in its place, so
    // its count stood still: look into the others, the likeliest first, until
    // every socket is placed.
    std::map<int32_t, size_t> rank;
    if (likely) {
        const auto hinted = likely(std::vector<uint64_t>(missing.begin(), missing.end()));
        for (size_t i = 0; i < hinted.size(); ++i) {
            if (auto owner = m_owners.find(hinted[i]); owner != m_owners.end())
                rank.emplace(owner->second, i);
        }
    }
    auto order = [&](int32_t pid) {
        auto hinted = rank.find(pid);
        auto count = busy.find(pid);
        return std::tuple(hinted == rank.end() ? SIZE_MAX : hinted->second,
            count == busy.end() ? 0 : SIZE_MAX - count->second, pid);
    };
    std::sort(unchanged.begin(), unchanged.end(), [&](int32_t a, int32_t b) { return order(a) < order(b); });
    for (int32_t pid : unchanged) {
        HeldSockets& held = state.processes[pid];
        held = state.read(pid, held.startTicks);
        for (uint64_t inode : held.inodes)
            missing.erase(inode);
        if (missing.empty())
            break;
    }
    if (!missing.empty())
        m_lastSearchOfAll = now; // every process was read
    rebuild();
}

} // namespace tarnel
