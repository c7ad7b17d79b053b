/*
 * Opens, probes and drives TCP sockets on the loopback address. freeLoopbackPort tries random
 * ports through loopbackPortIsFree, which binds and closes at once, so the port is not reserved
 * and another program may take it before use. listenOnLoopback has no such gap, as it keeps the
 * socket it bound. Descriptors returned here belong to the caller, who closes them.
 */
#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <string>

namespace tarnel::test {

namespace {

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

bool loopbackPortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

int listenOnLoopback(int family, int& port)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Large enough for either family, and zeroed, so the port is 0 and bind lets the system choose
    // one.
    sockaddr_storage storage {};
    socklen_t size = 0;
    if (family == AF_INET) {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof(sockaddr_in);
    } else {
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        size = sizeof(sockaddr_in6);
    }
    // getsockname must follow bind, since it reads back the port chosen. On failure the caller's
    // port is left untouched.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return fd;
}

int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int freeLoopbackPort()
{
    // Random, so test programs running side by side rarely try the same port.
    static std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(::time(nullptr)));
    for (int attempt = 0; attempt < 2000; ++attempt) {
        // The remainder runs from 0 to 14999, so the port lies between 20000 and 34999.
        const int port = 20000 + static_cast<int>(random() % 15000);
        if (loopbackPortIsFree(port))
            return port;
    }
    // Callers get 0, which is no usable port, when all 2000 tries fail.
    return 0;
}

void sendThrough(int from, int to, std::size_t bytes)
{
    const std::string data(bytes, 'd');
    std::size_t sent = 0;
    char sink[65536];
    std::size_t received = 0;
    // Sending and receiving take turns in one thread: a blocking send of more than the socket
    // buffers hold would wait for a reader that never comes. MSG_DONTWAIT makes each call return
    // at once even on a blocking socket, and a call that moves nothing is tried again.
    while (sent < data.size() || received < data.size()) {
        if (sent < data.size()) {
            const ssize_t n = ::send(from, data.data() + sent, data.size() - sent, MSG_DONTWAIT);
            if (n > 0)
                sent += std::size_t(n);
        }
        const ssize_t got = ::recv(to, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0)
            received += std::size_t(got);
    }
}

} // namespace tarnel::test
