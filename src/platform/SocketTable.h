#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The TCP sockets of the network namespace, keyed by socket inode, read once per
// scan from /proc/net/tcp and tcp6. A process's sockets are found through the
// inodes of its descriptors (/proc/[pid]/fd -> "socket:[inode]").
class SocketTable {
public:
    enum class State : uint8_t { Listening, Established, Other };
    struct Socket {
        uint16_t localPort = 0;
        State state = State::Other;
        uint32_t uid = 0;
    };

    // Reads procRoot/net/tcp and procRoot/net/tcp6; a file that can't be read adds nothing.
    static SocketTable read(const std::filesystem::path& procRoot = "/proc");

    // Adds the rows of one /proc/net/tcp-style text; malformed rows are skipped.
    void parse(std::string_view text);
    void add(uint64_t inode, Socket socket) { m_sockets[inode] = socket; }

    const Socket* find(uint64_t inode) const;
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [inode, socket] : m_sockets)
            visit(inode, socket);
    }
    std::size_t size() const { return m_sockets.size(); }

private:
    std::unordered_map<uint64_t, Socket> m_sockets;
};

// The socket inodes among a process's descriptors; empty when they can't be listed.
std::vector<uint64_t> socketInodes(pid_t pid, const std::filesystem::path& procRoot = "/proc");

// One open descriptor of a process and the socket it refers to (0: no socket).
struct HeldDescriptor {
    int fd = -1;
    uint64_t inode = 0;
    bool operator==(const HeldDescriptor&) const = default;
};

// A process's open descriptors, ascending, each with its socket; empty when
// they can't be listed. A descriptor of `known` (ascending) still open under
// its number is taken as it stands, its link unread: the caller knows what it
// holds. `linksRead`, when given, is raised by the links that were read.
std::vector<HeldDescriptor> heldDescriptors(pid_t pid, const std::filesystem::path& procRoot = "/proc",
    const std::vector<HeldDescriptor>& known = {}, std::size_t* linksRead = nullptr);

// The socket a process's descriptor refers to, from its one link; 0 when it is
// no socket or not open.
uint64_t descriptorSocket(pid_t pid, int fd, const std::filesystem::path& procRoot = "/proc");

// How many descriptors a process has open, from the size of its fd folder
// (one system call, no listing); absent when the kernel does not count them
// there (before Linux 6.2 the size is always 0) or the folder can't be reached.
std::optional<uint64_t> descriptorCount(pid_t pid, const std::filesystem::path& procRoot = "/proc");

// A process's listening TCP ports (distinct, ascending; IPv4 and IPv6 merged) and
// the number of its established sockets whose local port is one of them.
struct ListeningPorts {
    std::vector<int64_t> ports;
    int64_t connections = 0;
    bool operator==(const ListeningPorts&) const = default;
};

ListeningPorts listeningPorts(const SocketTable& table, const std::vector<uint64_t>& inodes);

} // namespace tarnel
