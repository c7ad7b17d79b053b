#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnel {

// Bytes carried by one TCP socket so far, from the kernel's tcp_info.
struct TcpSocketBytes {
    uint64_t inode = 0;
    uint64_t cookie = 0;   // the kernel's id of the socket, never reused while it runs
    uint64_t received = 0; // tcpi_bytes_received
    uint64_t sent = 0;     // tcpi_bytes_acked: sent and confirmed by the peer
    uint16_t localPort = 0;
    // Where the kernel finds the socket again without a walk of its table
    // (lookUpTcpSockets), as the dump gave it.
    struct Address {
        uint8_t family = 0;
        uint16_t sourcePort = 0; // network byte order
        uint16_t destinationPort = 0;
        std::array<uint32_t, 4> source {};
        std::array<uint32_t, 4> destination {};
        uint32_t interface = 0;
    } address;
};

// A TCP socket and its local port.
struct TcpSocketPort {
    uint64_t inode = 0;
    uint16_t port = 0;
    friend bool operator==(const TcpSocketPort&, const TcpSocketPort&) = default;
};

// Dumps every TCP socket of IPv4 and IPv6 through NETLINK_SOCK_DIAG with its
// tcp_info. nullopt when the netlink socket cannot be used at all; sockets
// whose tcp_info lacks the byte counters (kernels before 4.1) are left out.
// `established`, when given, receives the established sockets of the same
// walk of the kernel's connection table, counters or not, as
// dumpEstablishedTcpSockets() gives them: none when a family's dump failed.
std::optional<std::vector<TcpSocketBytes>> dumpTcpSockets(
    std::optional<std::vector<TcpSocketPort>>* established = nullptr);
// The same into `sockets`, emptied first: a caller that dumps every second
// keeps the list, so that its thousands of sockets fill memory the last dump
// used instead of memory taken afresh. False where the above gives nullopt.
bool dumpTcpSockets(std::vector<TcpSocketBytes>& sockets, std::optional<std::vector<TcpSocketPort>>* established);

// The same figures for the sockets of `known`, each asked of the kernel by
// its address and cookie, without the walk of the whole connection table that
// a dump costs whatever the number of sockets: for a reading that knows no
// connection opened since the last dump. The sockets that closed since are
// left out. nullopt when any answer is missing or refused; `established`,
// when given, receives the established ones.
std::optional<std::vector<TcpSocketBytes>> lookUpTcpSockets(
    const std::vector<TcpSocketBytes>& known, std::optional<std::vector<TcpSocketPort>>* established = nullptr);
// The same into `sockets`, emptied first (never `known` itself); false where
// the above gives nullopt.
bool lookUpTcpSockets(const std::vector<TcpSocketBytes>& known, std::vector<TcpSocketBytes>& sockets,
    std::optional<std::vector<TcpSocketPort>>* established);

// The last counters of a TCP socket the kernel has freed. The kernel sends
// no inode (the socket left its process before), so only the cookie, seen in
// an earlier dump, or the local port, shared with a listening socket for the
// connections a server accepted, can say whose it was.
struct ClosedTcpSocket {
    uint64_t cookie = 0;
    uint16_t localPort = 0;
    uint64_t received = 0;
    uint64_t sent = 0;
};

// Subscribes to sock_diag's destroy notifications of IPv4 and IPv6 TCP
// sockets, so that connections which open and close between two readings
// still leave their counters. The kernel queues the notifications in the
// socket's receive buffer; what does not fit there between two drains is lost.
class TcpCloseWatch {
public:
    TcpCloseWatch();
    ~TcpCloseWatch();
    TcpCloseWatch(const TcpCloseWatch&) = delete;
    TcpCloseWatch& operator=(const TcpCloseWatch&) = delete;

    // False when the kernel refused the subscription; drain() then finds nothing.
    bool subscribed() const { return m_fd >= 0; }
    // The sockets freed since the last drain, without waiting.
    std::vector<ClosedTcpSocket> drain();
    // Whether notifications were dropped since the last drain because the
    // receive buffer was full.
    bool overflowed() const { return m_overflowed; }

private:
    int m_fd = -1;
    bool m_overflowed = false;
};

struct ListeningTcpSocket {
    uint64_t inode = 0;
    uint16_t port = 0;
    uint32_t uid = 0; // the user the socket belongs to
};

// The listening TCP sockets of IPv4 and IPv6, the same ones /proc/net/tcp and
// tcp6 show as listening, through NETLINK_SOCK_DIAG. Asking for listening
// sockets only spares the kernel the walk of its whole connection table,
// which reading /proc/net/tcp always costs. nullopt when either family's dump
// fails.
std::optional<std::vector<ListeningTcpSocket>> dumpListeningTcpSockets();

// The sockets that listen on the port (any address, IPv4 or IPv6), from the
// kernel's socket table: through sock_diag, else /proc/net/tcp and tcp6. It
// never connects to the port: a connect to a closed loopback port in the
// ephemeral range can connect to itself, and that socket then holds the port
// against the server that wants it. Empty when nothing listens there.
std::vector<ListeningTcpSocket> listenersOnPort(int64_t port);

// The established TCP sockets of IPv4 and IPv6 with their local ports, in one
// walk of the kernel's connection table where the kernel allows (reading
// /proc/net/tcp and tcp6 walks it twice and writes every row out as text).
// nullopt when a dump fails.
std::optional<std::vector<TcpSocketPort>> dumpEstablishedTcpSockets();
// The same for the sockets whose local port is one of `ports` only: the kernel
// still walks its table, but sends none of the other rows (a browser's
// hundreds of connections). Empty `ports`: none, without asking.
std::optional<std::vector<TcpSocketPort>> dumpEstablishedTcpSockets(const std::vector<uint16_t>& ports);

// Maps socket inodes to the process holding them, from the "socket:[N]" links
// of /proc/<pid>/fd; a socket several processes hold (inherited, or passed
// over a unix socket) belongs to the lowest pid. Only processes whose
// descriptors may be read are seen. Reading the links is costly (a busy
// desktop holds tens of thousands of descriptors), so what each process holds
// is kept and read again only when a socket appears that the map does not
// know, and then only for the processes whose descriptor table may have
// changed: new ones, a pid now held by another process (another start time),
// a process holding another number of descriptors, or one whose known socket
// closed. Where that does not find a new socket's process (one closed a file
// and opened a socket), the rest are read, the likeliest owners first, until
// every socket asked about that is still open is placed.
class SocketOwners {
public:
    // `walkEvery`: the least time between two readings of the links, in nanoseconds.
    explicit SocketOwners(std::filesystem::path procRoot, uint64_t walkEvery = 5'000'000'000ull);
    ~SocketOwners();
    SocketOwners(SocketOwners&&) noexcept;
    SocketOwners& operator=(SocketOwners&&) noexcept;

    // The owner of every inode in `inodes` that is known; reads the links
    // again first when one of them is unknown, at most once every `walkEvery`.
    // `likely`, asked only when a socket is found in no changed process, names
    // sockets whose processes are to be looked into first for the ones given
    // (the listener on a new connection's local port); the processes holding
    // the most of the sockets asked about follow.
    //
    // `quiet` names open sockets whose owner is wanted only where it is known
    // already or met by a walk made for the others: they never cause a walk
    // nor a search of their own (a socket that carried nothing new adds
    // nothing to anyone's figures until it moves, and is asked among
    // `inodes` then).
    using LikelyOwners = std::function<std::vector<uint64_t>(const std::vector<uint64_t>& missing)>;
    std::map<uint64_t, int32_t> owners(const std::vector<uint64_t>& inodes, const LikelyOwners& likely = {},
        const std::vector<uint64_t>& quiet = {});

    // owners() in two steps, for a caller that asks about thousands of
    // sockets on every reading: refresh() reads the links again where owners()
    // would, ownerOf() then answers for one socket as owners() would have.
    // Answers change only when a walk ran, which walks() counts: an owner
    // taken after the same count is still the answer.
    void refresh(const std::vector<uint64_t>& inodes, const LikelyOwners& likely = {},
        const std::vector<uint64_t>& quiet = {});
    std::optional<int32_t> ownerOf(uint64_t inode) const
    {
        auto owner = m_owners.find(inode);
        return owner == m_owners.end() ? std::nullopt : std::optional(owner->second);
    }
    uint64_t walks() const { return m_walks; }

private:
    struct State;
    void walk(const std::vector<uint64_t>& inodes, const std::vector<uint64_t>& quiet, const LikelyOwners& likely);

    std::unique_ptr<State> m_state;
    std::unordered_map<uint64_t, int32_t> m_owners;
    std::unordered_set<uint64_t> m_unowned;
    uint64_t m_lastWalk = 0;
    uint64_t m_lastSearchOfAll = 0; // when a walk last read every process for a socket in none
    static constexpr uint64_t UnownedSearchEvery = 60'000'000'000ull;
    uint64_t m_walkEvery = 0;
    uint64_t m_walks = 0;
};

} // namespace tarnel
