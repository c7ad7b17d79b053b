#include "readers/NetworkQualityMonitor.h"
#include "ui/metrics/ConnectionCards.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

constexpr const char* InsideVariable = "TARNEL_TEST_IN_PRIVATE_NETWORK";

// The half that runs inside a network namespace of its own, where the test may open the ICMP
// datagram socket to the loopback interface without touching the machine: a real monitor probes
// 127.0.0.1 and its report feeds the panel's section.
TEST(PanelConnectionLoopback, InsideAPrivateNetwork)
{
    if (!std::getenv(InsideVariable))
        GTEST_SKIP() << "run by PanelConnectionLoopback.RealMonitorFeedsThePanel";
    NetworkQualityMonitor monitor("127.0.0.1");
    monitor.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    NetworkQualityReport report;
    while (std::chrono::steady_clock::now() < deadline) {
        report = monitor.report();
        if (report.internet && report.internet->latency)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    monitor.stop();
    ASSERT_TRUE(report.internet && report.internet->latency) << "no answer from 127.0.0.1";
    Snapshot snapshot;
    snapshot.network.interfaceName = "Offline";
    snapshot.quality = report;
    PanelConnection section;
    section.setSnapshot(snapshot);
    EXPECT_TRUE(section.tileValue(0).endsWith(" ms")) << section.tileValue(0).toStdString();
    // The loopback answers well within 30 ms.
    EXPECT_EQ(section.chipText(), "Excellent");
    EXPECT_EQ(section.tileValue(3), "Offline");
}

TEST(PanelConnectionLoopback, RealMonitorFeedsThePanel)
{
    if (std::getenv(InsideVariable))
        GTEST_SKIP();
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/sbin/sysctl", X_OK) != 0
        || ::access("/usr/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare, ip and sysctl";
    if (std::system("unshare -n true 2>/dev/null") != 0)
        GTEST_SKIP() << "network namespaces are not permitted here";
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string command = "unshare -n sh -c 'ip link set lo up && sysctl -q -w net.ipv4.ping_group_range=\"0 2147483647\" && ";
    command += InsideVariable;
    command += "=1 exec \"";
    command.append(self, std::size_t(length));
    command += "\" --gtest_filter=PanelConnectionLoopback.InsideAPrivateNetwork'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace tarnel
