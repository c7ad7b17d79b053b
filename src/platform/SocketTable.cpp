/*
 * Links processes to TCP ports through socket inodes. The text of net/tcp and net/tcp6 becomes a
 * map keyed by inode, while the links in a process's fd folder yield the inodes that process
 * holds; listeningPorts joins the two. An inode of 0 stands for "not a socket" throughout, so the
 * map never holds that key. A list of descriptors from an earlier reading can be handed back to
 * heldDescriptors to save reading the same links again.
 */
#include "platform/SocketTable.h"

#include "platform/ProcFiles.h"

#include <dirent.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace tarnel {

namespace {

// Cuts the next field off the front of `line`; the result points into the caller's text. A used-up
// line gives empty fields, which parseNumber refuses, so a row cut short is dropped without a
// count of its columns.
std::string_view nextField(std::string_view& line)
{
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    auto field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

// True only when the whole text is a number that fits T: in base 16 "1F90" gives 8080, while "1F90
// " or an empty text fails.
template <typename T>
bool parseNumber(std::string_view text, T& value, int base)
{
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

} // namespace

void SocketTable::parse(std::string_view text)
{
    bool header = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Each call skips its first line, so a table must be passed whole: a second piece would
        // lose a row.
        if (header) {
            header = false;
            continue;
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::string_view fields[10];
        for (auto& field : fields)
            field = nextField(line);
        // The port follows the last colon: "0100007F:1F90" is port 8080.
        const auto colon = fields[1].rfind(':');
        if (colon == std::string_view::npos)
            continue;
        unsigned port = 0, state = 0;
        uint64_t inode = 0;
        uint32_t uid = 0;
        // Rows with inode 0, such as connections in TIME_WAIT, belong to no descriptor and would
        // all share one key.
        if (!parseNumber(fields[1].substr(colon + 1), port, 16) || port > 0xFFFF
            || !parseNumber(fields[3], state, 16) || !parseNumber(fields[9], inode, 10) || inode == 0)
            continue;
        parseNumber(fields[7], uid, 10);
        // Kernel TCP states (include/net/tcp_states.h): 1 established, 10 listen.
        Socket socket;
        socket.localPort = static_cast<uint16_t>(port);
        socket.state = state == 0x0A ? State::Listening : state == 0x01 ? State::Established : State::Other;
        socket.uid = uid;
        m_sockets[inode] = socket;
    }
}

SocketTable SocketTable::read(const std::filesystem::path& procRoot)
{
    SocketTable table;
    for (const char* name : { "net/tcp", "net/tcp6" }) {
        // A table that cannot be read is passed over, so a system without IPv6 still gets its IPv4
        // sockets.
        if (auto text = readProcFile(procRoot / name))
            table.parse(*text);
    }
    return table;
}

const SocketTable::Socket* SocketTable::find(uint64_t inode) const
{
    auto it = m_sockets.find(inode);
    return it == m_sockets.end() ? nullptr : &it->second;
}

namespace {

constexpr std::string_view SocketPrefix = "socket:[";

// The inode of a "socket:[N]" link; 0 for any other.
uint64_t socketOfLink(std::string_view link)
{
    uint64_t inode = 0;
    // The two checks ensure at least nine characters, so the length cannot wrap: "socket:[12345]"
    // has 14, and 14 - 8 - 1 leaves the five digits.
    if (!link.starts_with(SocketPrefix) || !link.ends_with(']')
        || !parseNumber(link.substr(SocketPrefix.size(), link.size() - SocketPrefix.size() - 1), inode, 10))
        return 0;
    return inode;
}

// Our own descriptors are asked directly, without the kernel writing out the
// path of every open file (a sampler holds hundreds).
bool isSelf(pid_t pid, const std::filesystem::path& procRoot)
{
    return pid == ::getpid() && procRoot == "/proc";
}

uint64_t ownSocket(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) ? static_cast<uint64_t>(info.st_ino) : 0;
}

} // namespace

// `known` must be sorted by descriptor number, as the returned list is. Its entries are taken over
// unread while the number is still open, so a number closed and reused since keeps its old inode.
// An empty result can also mean that the folder could not be opened.
std::vector<HeldDescriptor> heldDescriptors(
    pid_t pid, const std::filesystem::path& procRoot, const std::vector<HeldDescriptor>& known, std::size_t* linksRead)
{
    std::vector<HeldDescriptor> held;
    const auto dirPath = procRoot / std::to_string(pid) / "fd";
    const int dirFd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return held;
    // On success the stream owns dirFd and closedir() closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return held;
    }
    const bool self = isSelf(pid, procRoot);
    char target[64];
    while (dirent* entry = ::readdir(dir)) {
        int fd = -1;
        // Skips "." and "..", and in our own process the descriptor opened for this very listing.
        if (entry->d_name[0] == '.' || !parseNumber(std::string_view(entry->d_name), fd, 10) || (self && fd == dirFd))
            continue;
        auto kept = std::lower_bound(known.begin(), known.end(), fd,
            [](const HeldDescriptor& descriptor, int number) { return descriptor.fd < number; });
        if (kept != known.end() && kept->fd == fd) {
            held.push_back(*kept);
            continue;
        }
        if (linksRead)
            ++*linksRead;
        if (self) {
            held.push_back({ fd, ownSocket(fd) });
            continue;
        }
        // readlinkat() writes no terminator, so `got` sets the length. Longer paths are cut, but a
        // socket link always fits.
        const ssize_t got = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
        // Refused for one descriptor, refused for all: the process is closed to us.
        if (got < 0 && (errno == EACCES || errno == EPERM)) {
            held.clear();
            break;
        }
        if (got <= 0)
            continue; // closed meanwhile
        // Other files are kept with inode 0, so that a later call given this list need not read
        // their links again.
        held.push_back({ fd, socketOfLink(std::string_view(target, static_cast<std::size_t>(got))) });
    }
    ::closedir(dir);
    // readdir() promises no order, and the binary search in `known` needs one.
    std::sort(held.begin(), held.end(), [](const HeldDescriptor& a, const HeldDescriptor& b) { return a.fd < b.fd; });
    return held;
}

std::vector<uint64_t> socketInodes(pid_t pid, const std::filesystem::path& procRoot)
{
    std::vector<uint64_t> inodes;
    for (const auto& descriptor : heldDescriptors(pid, procRoot)) {
        if (descriptor.inode != 0)
            inodes.push_back(descriptor.inode);
    }
    return inodes;
}

uint64_t descriptorSocket(pid_t pid, int fd, const std::filesystem::path& procRoot)
{
    if (fd < 0)
        return 0;
    if (isSelf(pid, procRoot))
        return ownSocket(fd);
    char target[64];
    const auto link = procRoot / std::to_string(pid) / "fd" / std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
    return got > 0 ? socketOfLink(std::string_view(target, static_cast<std::size_t>(got))) : 0;
}

std::optional<uint64_t> descriptorCount(pid_t pid, const std::filesystem::path& procRoot)
{
    // Asked for every process of a pass: the path is put together in place.
    char dirPath[PATH_MAX];
    const int length = std::snprintf(dirPath, sizeof dirPath, "%s/%d/fd", procRoot.c_str(), static_cast<int>(pid));
    struct stat info {};
    // snprintf() returns the length the full path needs, so a path that was cut is refused here
    // instead of naming another folder.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof dirPath || ::stat(dirPath, &info) != 0
        || info.st_size < 0)
        return std::nullopt;
    if (info.st_size > 0)
        return static_cast<uint64_t>(info.st_size);
    // 0: no descriptor at all (a kernel thread), or a kernel that does not
    // count them there; our own folder, never empty, tells which.
    static const bool counted = [] {
        struct stat self {};
        return ::stat("/proc/self/fd", &self) == 0 && self.st_size > 0;
    }();
    return counted ? std::optional<uint64_t>(0) : std::nullopt;
}

// Counts as connections only established sockets whose local port the same inodes also listen on:
// listening on 8080 with established sockets on 8080, 8080 and 51000 gives one port and two
// connections. The count waits until the loop ends because a connection may come before its
// listener.
ListeningPorts listeningPorts(const SocketTable& table, const std::vector<uint64_t>& inodes)
{
    std::set<int64_t> listening;
    std::vector<int64_t> established;
    for (uint64_t inode : inodes) {
        const auto* socket = table.find(inode);
        if (!socket || socket->localPort == 0)
            continue;
        if (socket->state == SocketTable::State::Listening)
            listening.insert(socket->localPort);
        else if (socket->state == SocketTable::State::Established)
            established.push_back(socket->localPort);
    }
    ListeningPorts result;
    result.ports.assign(listening.begin(), listening.end());
    result.connections = std::count_if(established.begin(), established.end(),
        [&](int64_t port) { return listening.contains(port); });
    return result;
}

} // namespace tarnel
