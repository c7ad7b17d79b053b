#pragma once

#include "platform/Ipv4Gateway.h"
#include "platform/EchoChannel.h"
#include "platform/Nl80211.h"
#include "platform/WirelessLink.h"
#include "model/NetworkQualityReport.h"
#include "readers/PingTarget.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

// Tells how good the connection is: once a second it pings the default router
// and one fixed internet address, and every five seconds it reads the Wi-Fi
// link. All of its work runs on a thread of its own; only the published report
// is shared, under a lock. Both targets are settings: tests use 127.0.0.1.
class NetworkQualityMonitor {
public:
    // What the monitor asks of the system; tests replace any of them.
    struct Platform {
        std::function<std::optional<Ipv4Gateway>()> readRoute;
        // Given the primary interface of the last route reading.
        std::function<std::optional<WiFiStats>(const std::optional<std::string>& primary)> readWiFi;
        std::function<std::unique_ptr<EchoChannel>(uint32_t address, const std::string& host)> openChannel;

        static Platform system();
    };

    explicit NetworkQualityMonitor(std::string internetHost);
    NetworkQualityMonitor(std::string internetHost, Platform platform);
    ~NetworkQualityMonitor();
    NetworkQualityMonitor(const NetworkQualityMonitor&) = delete;
    NetworkQualityMonitor& operator=(const NetworkQualityMonitor&) = delete;

    // Both return at once; the work runs on the monitor's thread.
    void start();
    void stop();

    NetworkQualityReport report() const;
    // How echoes go out ("socket", "ping"), absent while no channel is open.
    std::optional<EchoChannel::Method> method() const;

    // Reads the Wi-Fi link of the system: absent with the radio off, no link,
    // or another physical, wired interface carrying the default route.
    static std::optional<WiFiStats> readSystemWiFi(const std::optional<std::string>& primary);
    // One interface's figures from nl80211 and /proc/net/wireless, either of
    // which may be missing; absent without a signal.
    static std::optional<WiFiStats> wifiStats(const std::optional<Nl80211Link>& link,
        const std::optional<WirelessLink>& wireless);

private:
    struct Probed {
        PingTarget target;
        std::unique_ptr<EchoChannel> channel;
    };

    void command(bool wantRunning);
    void wake();
    void run();
    void tick(uint64_t now);
    void openChannels(uint64_t now);
    void readGateway(uint64_t now);
    void send(Probed& probed, bool isRouter);
    std::optional<Probed> makeTarget(const std::string& host, uint16_t identifier, bool openNow);
    bool drain(Probed& probed);
    bool drainAll();
    bool expireAll(uint64_t now);
    void followUp();
    void stopRunning();
    void publish();

    Platform m_platform;
    uint16_t m_identifier = 0;

    mutable std::mutex m_lock; // guards m_published and m_method
    NetworkQualityReport m_published;
    std::optional<EchoChannel::Method> m_method;

    // Commands from other threads, handed over under m_commandLock.
    std::mutex m_commandLock;
    bool m_wantRunning = false;
    bool m_quit = false;
    int m_wakeFd = -1;

    // Touched only on the monitor's thread.
    bool m_running = false;
    uint64_t m_nextTick = 0;
    std::vector<uint64_t> m_followUps;
    uint64_t m_lastSocketAttempt = 0;
    uint16_t m_routerChanges = 0;
    std::optional<Probed> m_internet;
    std::optional<Probed> m_router;
    bool m_routerLosing = false;
    uint64_t m_lastGatewayCheck = 0;
    std::optional<std::string> m_primaryInterface;
    std::optional<WiFiStats> m_wifi;
    uint64_t m_lastWiFiRead = 0;

    std::thread m_thread;
};

} // namespace tarnel
