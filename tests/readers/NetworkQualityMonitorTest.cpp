/*
 * Runs the quality monitor without leaving loopback. The first tests replace the platform's route,
 * Wi-Fi and channel functions with lambdas, start the monitor and look at its report; wifiStats is
 * checked directly with made-up links. The last ones start the probe program as a child process
 * and judge its JSON output or exit status, skipping real runs where the system lacks the tools or
 * rights.
 */
#include "readers/NetworkQualityMonitor.h"

#include "platform/EchoChannel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Answers every echo at once through an eventfd, as a reply would arrive.
class LoopbackChannel : public EchoChannel {
public:
    // Non-blocking, so a drain() with nothing pending returns at once instead of hanging its
    // caller.
    LoopbackChannel() { m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    ~LoopbackChannel() override { ::close(m_fd); }
    Method method() const override { return Method::Socket; }
    int pollFd() const override { return m_fd; }
    SendResult send(uint16_t, uint16_t sequence) override
    {
        // Queued before the eventfd is written, so whoever the descriptor wakes finds the answer
        // already there. The vector has no lock: send() and drain() must not run at the same time.
        m_answers.push_back({ sequence, 0, std::nullopt });
        uint64_t one = 1;
        return ::write(m_fd, &one, sizeof one) == sizeof one ? SendResult::sent : SendResult::failed;
    }
    std::vector<Answer> drain() override
    {
        uint64_t count;
        // One read resets the counter to zero however many sends raised it, so the descriptor
        // stops polling as readable; that is why all the queued answers are handed over together.
        [[maybe_unused]] auto got = ::read(m_fd, &count, sizeof count);
        auto out = std::move(m_answers);
        // A moved-from vector is only promised to be valid, not empty; without this an old answer
        // could be delivered twice.
        m_answers.clear();
        for (auto& answer : out)
            answer.receivedAt = ~uint64_t(0); // from the future: the monitor takes its own clock
        return out;
    }

private:
    int m_fd = -1;
    std::vector<Answer> m_answers;
};

TEST(NetworkQualityMonitor, PingsTheRouterAndTheInternetTarget)
{
    NetworkQualityMonitor::Platform platform;
    // Declared before the monitor so that it outlives it, as the lambda holds a reference; its
    // value is looked at only after stop().
    int routeReads = 0;
    platform.readRoute = [&routeReads]() -> std::optional<Ipv4Gateway> {
        ++routeReads;
        // The router's address differs from the target's, so the two entries of the report cannot
        // be mistaken for each other, yet both are loopback.
        return Ipv4Gateway { "lo", std::string("127.0.0.2") };
    };
    platform.readWiFi = [](const std::optional<std::string>& primary) -> std::optional<WiFiStats> {
        EXPECT_EQ(primary, "lo");
        WiFiStats stats;
        stats.rssi = -60;
        return stats;
    };
    platform.openChannel = [](uint32_t, const std::string&) { return std::make_unique<LoopbackChannel>(); };
    NetworkQualityMonitor monitor("127.0.0.1", platform);
    EXPECT_EQ(monitor.report(), NetworkQualityReport {});
    monitor.start();
    NetworkQualityReport report;
    // Two ticks are a second apart; a loaded machine gets ten.
    for (int i = 0; i < 200; ++i) {
        // Leaves as soon as both hosts are there and the internet one has two history entries. If
        // time runs out, the last report goes on to the assertions below, which then fail.
        report = monitor.report();
        if (report.router && report.internet && report.internet->history.size() >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(monitor.method(), EchoChannel::Method::Socket);
    monitor.stop();
    ASSERT_TRUE(report.router);
    ASSERT_TRUE(report.internet);
    EXPECT_EQ(report.router->host, "127.0.0.2");
    EXPECT_EQ(report.internet->host, "127.0.0.1");
    EXPECT_TRUE(report.internet->latency);
    ASSERT_TRUE(report.wifi);
    EXPECT_EQ(report.wifi->rssi, -60);
    EXPECT_EQ(routeReads, 1) << "the route is re-read only every 29.5 s";
}

TEST(NetworkQualityMonitor, WithoutAnyChannelReportsNoFigures)
{
    NetworkQualityMonitor::Platform platform;
    platform.readRoute = [] { return std::optional<Ipv4Gateway>(); };
    platform.readWiFi = [](const std::optional<std::string>&) { return std::optional<WiFiStats>(); };
    platform.openChannel = [](uint32_t, const std::string&) { return std::unique_ptr<EchoChannel>(); };
    // An unusable target leaves the whole report at its default, while a valid target without a
    // channel still gets an internet entry, only with an empty history.
    NetworkQualityMonitor bad("not an address", platform);
    NetworkQualityMonitor monitor("127.0.0.1", platform);
    monitor.start();
    bad.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto report = monitor.report();
    EXPECT_FALSE(monitor.method());
    EXPECT_FALSE(report.router);
    ASSERT_TRUE(report.internet);
    EXPECT_TRUE(report.internet->history.empty());
    EXPECT_EQ(bad.report(), NetworkQualityReport {});
}

TEST(NetworkQualityMonitor, DescribesTheWiFiLink)
{
    EXPECT_FALSE(NetworkQualityMonitor::wifiStats(std::nullopt, std::nullopt));
    EXPECT_FALSE(NetworkQualityMonitor::wifiStats(std::nullopt, WirelessLink { "wlan0", 0, std::nullopt }))
        << "a zero signal is no link";
    auto proc = NetworkQualityMonitor::wifiStats(std::nullopt, WirelessLink { "wlan0", -61, -95 });
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->rssi, -61);
    EXPECT_EQ(proc->noise, -95);
    EXPECT_FALSE(proc->band);

    Nl80211Link link;
    link.signal = -50;
    // On 6 GHz the channel is (MHz - 5950) / 5, here 165 / 5 = 33. The band also decides the name:
    // the same mode at 5180 MHz below is plain Wi-Fi 6.
    link.frequencyMHz = 6115;
    link.mode = Nl80211Link::Mode::he;
    link.txBitrateMbps = 1200.9;
    link.ssid = "Home";
    auto sixE = NetworkQualityMonitor::wifiStats(link, std::nullopt);
    ASSERT_TRUE(sixE);
    EXPECT_EQ(sixE->band, "6 GHz");
    EXPECT_EQ(sixE->standard, "Wi-Fi 6E");
    EXPECT_EQ(sixE->channel, 33);
    EXPECT_EQ(sixE->networkName, "Home");
    EXPECT_EQ(sixE->transmitRate, 1200.9);
    link.frequencyMHz = 5180;
    link.ssid = "";
    auto six = NetworkQualityMonitor::wifiStats(link, std::nullopt);
    EXPECT_EQ(six->standard, "Wi-Fi 6");
    EXPECT_FALSE(six->networkName);
    link.mode = Nl80211Link::Mode::legacy;
    EXPECT_FALSE(NetworkQualityMonitor::wifiStats(link, std::nullopt)->standard);
}

std::string probe()
{
    return std::string(TARNEL_BINARY_DIR) + "/tests/tarnel-probe";
}

// Gives a null value when the pipe can't be opened and a discarded one when the output is no JSON,
// as the last argument of parse turns exceptions off. Neither passes is_object(), which callers
// must check before indexing. The command's exit status is not looked at.
nlohmann::json runJson(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return nlohmann::json::parse(out, nullptr, false);
}

// An ASSERT that fails here returns from this helper only; the calling test runs on.
void expectAnsweredLoopback(const nlohmann::json& out, const char* method)
{
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["method"], method);
    ASSERT_TRUE(out["internet"].is_object());
    EXPECT_EQ(out["internet"]["host"], "127.0.0.1");
    EXPECT_TRUE(out["internet"]["latency"].is_number());
    EXPECT_GE(out["internet"]["history"].size(), 1u);
}

// A real run through the datagram socket: it needs net.ipv4.ping_group_range,
// which Debian leaves closed, so it runs in a network namespace of its own
// where the test may open it without touching the machine.
TEST(NetworkQualityMonitor, RealRunThroughTheSocketInAPrivateNamespace)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/sbin/sysctl", X_OK) != 0
        || ::access("/usr/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare, ip and sysctl";
    if (std::system("unshare -n true 2>/dev/null") != 0)
        GTEST_SKIP() << "network namespaces are not permitted here";
    // A new network namespace starts with its loopback interface down, so it is brought up first.
    // The steps are chained with &&: if one fails the probe never runs, the output is empty and
    // the object check fails. The sysctl change ends with the namespace. The probe's path lands
    // inside single quotes, so it must not contain one.
    auto out = runJson("unshare -n sh -c 'ip link set lo up && sysctl -q -w net.ipv4.ping_group_range=\"0 2147483647\" && "
        + probe() + " quality --target 127.0.0.1 --seconds 2'");
    expectAnsweredLoopback(out, "socket");
}

// Where the datagram socket is closed, a raw socket (root) or the system's ping answers instead.
TEST(NetworkQualityMonitor, RealRunThroughPingWhereTheSocketIsClosed)
{
    if (::access("/usr/bin/ping", X_OK) != 0)
        GTEST_SKIP() << "iputils-ping is not installed";
    auto out = runJson(probe() + " quality --target 127.0.0.1 --seconds 2");
    // Needed before out["method"] is read below, since the helper's own check would come too late.
    ASSERT_TRUE(out.is_object());
    expectAnsweredLoopback(out, out["method"] == "socket" ? "socket" : "ping");
}

TEST(NetworkQualityMonitor, ProbeRefusesTargetsOutsideLoopback)
{
    EXPECT_NE(std::system((probe() + " quality --target 192.0.2.1 --seconds 1 2>/dev/null").c_str()), 0);
    // The target is allowed here, so only the router's address can be the reason for refusing:
    // both options are checked, each by itself.
    EXPECT_NE(std::system((probe() + " quality --target 127.0.0.1 --router 10.0.0.1 --seconds 1 2>/dev/null").c_str()), 0);
}

} // namespace
} // namespace tarnel
