#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <random>

namespace tarnel::test {

bool loopbackPortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

int freeLoopbackPort()
{
    // Random, so test programs running side by side rarely try the same port.
    static std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(::time(nullptr)));
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int port = 20000 + static_cast<int>(random() % 15000);
        if (loopbackPortIsFree(port))
            return port;
    }
    return 0;
}

} // namespace tarnel::test
