#include "sampling/SystemReaders.h"

#include "support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

// This process's traffic over a loopback connection reaches its rates, on
// the readings that find the connection new and on every one after it: each
// tells from the machine's TCP counters, read afresh, that something moved.
TEST(SystemReaders, PerProcessTrafficOfANewConnectionAndOfOneAlreadyKnown)
{
    SystemReaders readers;
    readers.readNetTop(); // the baseline

    int port = 0;
    int server = listenOnLoopback(AF_INET, port);
    ASSERT_GE(server, 0);
    int client = connectToLoopback(port);
    ASSERT_GE(client, 0);
    int accepted = -1;
    for (int tries = 0; accepted < 0 && tries < 2000; ++tries) {
        accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(accepted, 0);

    const int32_t self = int32_t(::getpid());
    // Whether a reading gave this process traffic both ways; the connection is
    // placed once its descriptors are looked into, within a few seconds.
    const auto readsTraffic = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            sendThrough(client, accepted, 64 << 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            readers.readNetTop();
            const auto rates = readers.netTopRates();
            const auto own = rates.find(self);
            if (own != rates.end() && own->second.inRate > 0 && own->second.outRate > 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(readsTraffic()) << "the connection new";
    // Both ends are this process's, so the readings from here on look the
    // sockets up; a reading that found the machine's counters standing would
    // report nothing.
    for (int reading = 0; reading < 3; ++reading) {
        sendThrough(client, accepted, 64 << 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        readers.readNetTop();
        const auto rates = readers.netTopRates();
        const auto own = rates.find(self);
        ASSERT_NE(own, rates.end()) << "reading " << reading << " of the connection known";
        EXPECT_GT(own->second.inRate, 0) << reading;
        EXPECT_GT(own->second.outRate, 0) << reading;
    }
    ::close(accepted);
    ::close(client);
    ::close(server);
}

} // namespace
} // namespace tarnel::test
