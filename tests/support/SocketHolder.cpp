/*
 * Controls a child process that opens, holds and hands over sockets on command. The constructor
 * creates a socket pair and starts the child, which stays in serve() until its channel closes or
 * it is killed. The parent sends a one-byte command, followed by a port for 'l', and reads back an
 * inode number, with 0 when there is no socket to report. Passing a socket on differs: 'o' is
 * answered with the descriptor itself, which the parent relays to the other child. Replies carry
 * no tag, so each must be read before the next command goes out.
 */
#include "support/SocketHolder.h"

#include "support/LoopbackPort.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

constexpr int Channel = 3;
constexpr int MostHeld = 2048; // a server with its clients

// One byte with room for one descriptor beside it, as SCM_RIGHTS carries it.
struct FdMessage {
    // `message` points at this object's own members, so a copy would still refer to the original;
    // that is why copying is deleted.
    FdMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;

    char byte = 0;
    iovec data { &byte, 1 };
    // CMSG_FIRSTHDR returns a cmsghdr pointer into this buffer, which therefore needs that type's
    // alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
};

// The receiver gets a new descriptor for the same open socket or file, and the sender's own stays
// open. The result 1 is the single data byte, which has to travel along because a stream socket
// carries no descriptor without data.
bool sendFd(int channel, int fd)
{
    FdMessage out;
    cmsghdr* header = CMSG_FIRSTHDR(&out.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(channel, &out.message, MSG_NOSIGNAL) == 1;
}

// The caller owns the descriptor returned. A byte that arrives without one gives -1.
int receiveFd(int channel)
{
    FdMessage in;
    if (::recvmsg(channel, &in.message, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&in.message);
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

int listenOn(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR must be set before bind, so that old connections in TIME_WAIT do not block the
    // port. The chain stops at the first call that fails.
    if (fd >= 0
        && (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Accepts on the last listener of `held`; -1 when none waits within ten seconds.
int acceptOn(const int* held, int count)
{
    // Searches from the newest entry back. With a listener, a connection and a plain file held,
    // the file fails getsockopt, the connection reports 0, and the listener is used.
    for (int i = count - 1; i >= 0; --i) {
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockopt(held[i], SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
            continue;
        pollfd waiting { held[i], POLLIN, 0 };
        return ::poll(&waiting, 1, 10'000) == 1 ? ::accept4(held[i], nullptr, nullptr, 0) : -1;
    }
    return -1;
}

// The child's loop: no allocation (the parent may have had other threads
// holding the allocator's lock at the fork), system calls only.
[[noreturn]] void serve(uint16_t port)
{
    int held[MostHeld];
    int count = 0;
    char command = 0;
    // read returns 0 once the parent's end is closed, so the child also ends when its parent dies
    // without calling stop().
    while (::read(Channel, &command, 1) == 1) {
        int made = -1;
        switch (command) {
        // Closing comes first, so the new connection takes over the freed place in `held` and the
        // number held stays the same when it succeeds.
        case 'r':
            if (count > 0)
                ::close(held[--count]);
            made = connectToLoopback(port);
            break;
        case 'c':
            made = connectToLoopback(port);
            break;
        case 'n':
            made = ::open("/dev/null", O_RDONLY);
            break;
        case 'l': {
            uint16_t listenPort = 0;
            if (::read(Channel, &listenPort, sizeof listenPort) == sizeof listenPort)
                made = listenOn(listenPort);
            break;
        }
        case 'a':
            made = acceptOn(held, count);
            break;
        case 'x':
            if (count > 0)
                ::close(held[--count]);
            break;
        // `continue` skips the inode below: the parent reads just the descriptor message here, and
        // extra bytes would be taken for the answer to its next command.
        case 'o':
            if (count > 0)
                sendFd(Channel, held[count - 1]);
            continue;
        case 'i':
            made = receiveFd(Channel);
            break;
        default:
            break;
        }
        if (made >= 0 && count < MostHeld)
            held[count++] = made;
        struct stat info {};
        // Only a socket's inode is reported, so 'n' and 'x' answer 0 even when they succeed.
        uint64_t inode = made >= 0 && ::fstat(made, &info) == 0 && S_ISSOCK(info.st_mode) ? info.st_ino : 0;
        if (::write(Channel, &inode, sizeof inode) != sizeof inode)
            break;
    }
    ::_exit(0);
}

} // namespace

SocketHolder::SocketHolder(uint16_t port, std::optional<pid_t> pid)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        m_error = errno;
        return;
    }
    pid_t child = -1;
    if (pid) {
        // set_tid asks the kernel for this exact pid, which takes privileges; a refusal ends up in
        // m_error. With no stack given, the child continues on a copy of this one, as after fork.
        clone_args args {};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<uintptr_t>(&*pid);
        args.set_tid_size = 1;
        child = static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
    } else {
        child = ::fork();
    }
    // The child keeps its channel and closes every higher descriptor, including its copy of the
    // parent's end; holding that would prevent the end of file that stops serve().
    if (child == 0) {
        ::dup2(pair[1], Channel);
        ::close_range(Channel + 1, ~0u, 0);
        serve(port);
    }
    // errno is saved before the close calls, which may overwrite it.
    m_error = child < 0 ? errno : 0;
    ::close(pair[1]);
    if (child < 0) {
        ::close(pair[0]);
        return;
    }
    m_channel = pair[0];
    m_pid = child;
}

uint64_t SocketHolder::listen(uint16_t port)
{
    char command[1 + sizeof port] = { 'l' };
    std::memcpy(command + 1, &port, sizeof port);
    return ::send(m_channel, command, sizeof command, MSG_NOSIGNAL) == sizeof command ? reply() : 0;
}

uint64_t SocketHolder::passLastTo(SocketHolder& other)
{
    const char command = 'o';
    if (::send(m_channel, &command, 1, MSG_NOSIGNAL) != 1)
        return 0;
    const int fd = receiveFd(m_channel);
    if (fd < 0)
        return 0;
    // The command byte goes first because the other child's loop reads one plain byte and only
    // then waits for the descriptor message.
    const char take = 'i';
    uint64_t inode = 0;
    if (::send(other.m_channel, &take, 1, MSG_NOSIGNAL) == 1 && sendFd(other.m_channel, fd))
        inode = other.reply();
    ::close(fd);
    return inode;
}

void SocketHolder::stop()
{
    // This makes a second call harmless, such as the destructor's after an explicit stop().
    if (m_pid <= 0)
        return;
    ::close(m_channel);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

uint64_t SocketHolder::ask(char command)
{
    return ::send(m_channel, &command, 1, MSG_NOSIGNAL) == 1 ? reply() : 0;
}

uint64_t SocketHolder::reply()
{
    uint64_t inode = 0;
    // A child that has gone gives a short read or an error, reported as 0 like a failed command.
    return ::read(m_channel, &inode, sizeof inode) == sizeof inode ? inode : 0;
}

} // namespace tarnel::test
