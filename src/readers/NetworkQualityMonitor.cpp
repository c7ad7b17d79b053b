/*
 * Pings an internet host and the current router once a second from one background thread, and
 * publishes their statistics together with a Wi-Fi reading for other threads to copy. start() and
 * stop() only set a wish and wake the thread; run() acts on it and paces the ticks, the follow-ups
 * and the wait for answers. A tick opens channels, checks the route, takes in answers, expires old
 * probes and then sends new ones. The targets, their channels and the timers belong to that
 * thread, so locks cover only the commands and what is published.
 */
#include "readers/NetworkQualityMonitor.h"

#include "base/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {
namespace {

constexpr uint64_t TickNanos = 1'000'000'000;
// Longer than two ticks, so the deadlines of up to three ticks overlap and are kept in a queue.
constexpr uint64_t FollowUpNanos = 2'001'000'000;
constexpr uint64_t SocketRetryNanos = 30'000'000'000;
// Half a second under a whole number of ticks, so that a tick coming slightly early still counts:
// after 29 ticks 29.0 s have passed and nothing happens, after 30 ticks the check is due.
constexpr uint64_t GatewayEveryNanos = 29'500'000'000;
// Takes the place of the longer interval once a router probe has failed or expired since the last
// check, so a changed router is noticed sooner.
constexpr uint64_t GatewayWhileLosingNanos = 5'000'000'000;
constexpr uint64_t WiFiEveryNanos = 5'000'000'000;

// Only dotted decimal is accepted: a host name gives nullopt, as nothing is resolved here. The
// address is in network byte order.
std::optional<uint32_t> parseIPv4(const std::string& text)
{
    in_addr address {};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

} // namespace

NetworkQualityMonitor::Platform NetworkQualityMonitor::Platform::system()
{
    Platform platform;
    platform.readRoute = [] {
        auto route = readIpv4Gateway();
        // TARNEL_ROUTER_HOST, when set, stands in for the route's router (benchmarks and
        // trials on a closed network point it at 127.0.0.1).
        if (const char* router = std::getenv("TARNEL_ROUTER_HOST"); router && *router) {
            // Without a route, the override still needs an interface to hang on, and loopback then
            // becomes the primary interface as well.
            if (!route)
                route = Ipv4Gateway { "lo", std::nullopt };
            route->router = std::string(router);
        }
        return route;
    };
    platform.readWiFi = &NetworkQualityMonitor::readSystemWiFi;
    platform.openChannel = [](uint32_t address, const std::string& host) { return openEchoChannel(address, host); };
    return platform;
}

NetworkQualityMonitor::NetworkQualityMonitor(std::string internetHost)
    : NetworkQualityMonitor(std::move(internetHost), Platform::system())
{
}

// The thread starts last because run() uses the members set before it. The internet target gets no
// channel yet; the first tick after start() opens it. A host that is not an IPv4 address leaves
// m_internet empty, and only the router is measured.
NetworkQualityMonitor::NetworkQualityMonitor(std::string internetHost, Platform platform)
    : m_platform(std::move(platform))
{
    std::random_device random;
    m_identifier = uint16_t(std::uniform_int_distribution<unsigned>(0, 0xFFFF)(random));
    m_internet = makeTarget(internetHost, m_identifier, false);
    // Non-blocking, so neither wake() nor the read in run() can hang. If it cannot be made, run()
    // returns at once and nothing is measured.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

// The descriptor is closed only after the join, since the thread polls it until it ends.
NetworkQualityMonitor::~NetworkQualityMonitor()
{
    {
        std::lock_guard guard(m_commandLock);
        m_quit = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void NetworkQualityMonitor::start()
{
    command(true);
}

void NetworkQualityMonitor::stop()
{
    command(false);
}

// Returns without waiting for the thread. Only the latest wish is kept: a start() and a stop()
// that both come before the thread looks cancel out.
void NetworkQualityMonitor::command(bool wantRunning)
{
    std::lock_guard guard(m_commandLock);
    m_wantRunning = wantRunning;
    wake();
}

// The eventfd adds up its writes, so several wakes before the thread looks are cleared by one
// read.
void NetworkQualityMonitor::wake()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

NetworkQualityReport NetworkQualityMonitor::report() const
{
    std::lock_guard guard(m_lock);
    return m_published;
}

// Empty until a channel has been opened, and again after a stop.
std::optional<EchoChannel::Method> NetworkQualityMonitor::method() const
{
    std::lock_guard guard(m_lock);
    return m_method;
}

// An empty result means the host is no IPv4 address. A result with a null channel is still a valid
// target, for which openChannels() tries again later.
std::optional<NetworkQualityMonitor::Probed> NetworkQualityMonitor::makeTarget(const std::string& host,
    uint16_t identifier, bool openNow)
{
    auto address = parseIPv4(host);
    if (!address)
        return std::nullopt;
    Probed probed { PingTarget(host, *address, identifier), nullptr };
    if (openNow && m_platform.openChannel)
        probed.channel = m_platform.openChannel(*address, host);
    return probed;
}

void NetworkQualityMonitor::run()
{
    // Its own name, not that of the thread that started it (the sampler's):
    // what the measurement costs shows apart from what the sampling does.
    pthread_setname_np(pthread_self(), "network-quality");
    if (m_wakeFd < 0)
        return;
    for (;;) {
        bool wantRunning;
        {
            std::lock_guard guard(m_commandLock);
            if (m_quit)
                break;
            wantRunning = m_wantRunning;
        }
        uint64_t now = monotonicNanos();
        if (wantRunning && !m_running) {
            m_running = true;
            // Zero means "never", so the first tick after a start opens channels and reads the
            // route without waiting. m_lastWiFiRead is not reset, so a quick restart keeps the
            // Wi-Fi interval.
            m_lastGatewayCheck = 0;
            m_lastSocketAttempt = 0;
            m_nextTick = now;
        } else if (!wantRunning && m_running) {
            stopRunning();
        }
        if (m_running && now >= m_nextTick) {
            tick(now);
            // Adding to the due time keeps the ticks from drifting. Ticks missed by a long delay
            // are dropped, not made up: one due at 10.0 s but reached at 12.3 s would be followed
            // by 11.0 s, which is past, so the next is set to 13.3 s.
            m_nextTick += TickNanos;
            if (m_nextTick <= now)
                m_nextTick = now + TickNanos;
        }
        now = monotonicNanos();
        // Deadlines are appended in the order of time, so the front one is the earliest.
        while (m_running && !m_followUps.empty() && m_followUps.front() <= now) {
            m_followUps.erase(m_followUps.begin());
            followUp();
        }

        // While stopped there is no deadline, and poll waits until wake() is called.
        int timeout = -1;
        if (m_running) {
            uint64_t next = m_nextTick;
            if (!m_followUps.empty())
                next = std::min(next, m_followUps.front());
            now = monotonicNanos();
            // Rounded up, as poll counts in milliseconds: 0.4 ms left gives 1, where 0 would make
            // the loop spin until the deadline.
            timeout = next > now ? int((next - now) / 1'000'000 + 1) : 0;
        }
        // Built anew on each pass, because a tick may open, replace or drop channels. The wake
        // descriptor stays at index 0.
        std::vector<pollfd> fds { { m_wakeFd, POLLIN, 0 } };
        for (auto* probed : { &m_router, &m_internet })
            if (*probed && (*probed)->channel)
                fds.push_back({ (*probed)->channel->pollFd(), POLLIN, 0 });
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(m_wakeFd, &count, sizeof count);
        }
        bool recorded = false;
        for (size_t i = 1; i < fds.size(); ++i) {
            // POLLHUP: a channel's tool ended, which its drain takes in.
        if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            // No channel is opened or replaced between the poll and this search, so the descriptor
            // still names its target. drain() stands left of the || so that it runs even when
            // something was already recorded.
            for (auto* probed : { &m_router, &m_internet })
                if (*probed && (*probed)->channel && (*probed)->channel->pollFd() == fds[i].fd)
                    recorded = drain(**probed) || recorded;
        }
        if (recorded)
            publish();
    }
    // Quitting while running still closes the channels and publishes a last report.
    if (m_running)
        stopRunning();
}

// The order matters: openChannels() sets m_lastSocketAttempt, which lets readGateway() give a new
// router its channel in the same tick, and the route supplies the interface for the Wi-Fi reading.
void NetworkQualityMonitor::tick(uint64_t now)
{
    openChannels(now);
    if (m_lastGatewayCheck == 0 || now - m_lastGatewayCheck >= GatewayEveryNanos
        || (m_routerLosing && now - m_lastGatewayCheck >= GatewayWhileLosingNanos))
        readGateway(now);
    // Answers that came in before this tick count before anything expires.
    drainAll();
    expireAll(now);
    bool sent = false;
    if (m_router && m_router->channel) {
        send(*m_router, true);
        sent = true;
    }
    if (m_internet && m_internet->channel) {
        send(*m_internet, false);
        sent = true;
    }
    if (sent)
        m_followUps.push_back(monotonicNanos() + FollowUpNanos);
    if (m_lastWiFiRead == 0 || now - m_lastWiFiRead >= WiFiEveryNanos) {
        m_lastWiFiRead = now;
        m_wifi = m_platform.readWiFi ? m_platform.readWiFi(m_primaryInterface) : std::nullopt;
    }
    publish();
}

void NetworkQualityMonitor::openChannels(uint64_t now)
{
    // Having no target at all counts as missing too: the attempt time must be set for
    // readGateway() to open a channel for the first router it finds.
    bool missing = (m_internet && !m_internet->channel) || (m_router && !m_router->channel)
        || (!m_internet && !m_router);
    if (!missing || (m_lastSocketAttempt != 0 && now - m_lastSocketAttempt < SocketRetryNanos))
        return;
    m_lastSocketAttempt = now;
    for (auto* probed : { &m_router, &m_internet })
        if (*probed && !(*probed)->channel && m_platform.openChannel)
            (*probed)->channel = m_platform.openChannel((*probed)->target.address(), (*probed)->target.host());
    std::optional<EchoChannel::Method> method;
    for (auto* probed : { &m_router, &m_internet })
        if (*probed && (*probed)->channel && !method)
            method = (*probed)->channel->method();
    std::lock_guard guard(m_lock);
    m_method = method;
}

void NetworkQualityMonitor::readGateway(uint64_t now)
{
    m_lastGatewayCheck = now;
    // Cleared at each check, so only a loss after this one brings the next check forward.
    m_routerLosing = false;
    auto route = m_platform.readRoute ? m_platform.readRoute() : std::nullopt;
    m_primaryInterface = route ? std::optional<std::string>(route->interface) : std::nullopt;
    std::optional<std::string> routerText = route ? route->router : std::nullopt;
    // The same router keeps its target, and with it the statistics and channel.
    if (m_router && routerText && m_router->target.host() == *routerText)
        return;
    if (!routerText || !parseIPv4(*routerText)) {
        m_router.reset();
        return;
    }
    // Each new router moves the identifier on by one, which keeps its echoes apart from the
    // previous router's. The sum wraps at 16 bits: 65535 + 1 becomes 0.
    ++m_routerChanges;
    // A new router gets its channel at once, so this tick can already ping it.
    m_router = makeTarget(*routerText, uint16_t(m_identifier + m_routerChanges), m_lastSocketAttempt != 0);
}

// The time is taken before the send. A skipped send uses up its sequence number but enters no
// probe, while a failed one is entered and marked as such.
void NetworkQualityMonitor::send(Probed& probed, bool isRouter)
{
    uint16_t sequence = probed.target.takeSequence();
    uint64_t sentAt = monotonicNanos();
    const auto result = probed.channel->send(probed.target.identifier(), sequence);
    if (result == EchoChannel::SendResult::skipped)
        return;
    const bool sent = result == EchoChannel::SendResult::sent;
    probed.target.addProbe(sequence, sentAt, !sent);
    if (!sent && isRouter)
        m_routerLosing = true;
}

bool NetworkQualityMonitor::drain(Probed& probed)
{
    if (!probed.channel)
        return false;
    bool recorded = false;
    for (const auto& answer : probed.channel->drain()) {
        if (answer.roundTrip) {
            recorded = probed.target.recordRoundTrip(answer.sequence, *answer.roundTrip) || recorded;
            continue;
        }
        // The comparison with now comes first in the test below, since the unsigned difference
        // would wrap for a later time.
        uint64_t now = monotonicNanos();
        // A receive time from the future or over a second old is not believed.
        uint64_t at = answer.receivedAt <= now && now - answer.receivedAt < 1'000'000'000 ? answer.receivedAt : now;
        recorded = probed.target.recordReply(answer.sequence, at) || recorded;
    }
    return recorded;
}

bool NetworkQualityMonitor::drainAll()
{
    bool recorded = false;
    for (auto* probed : { &m_router, &m_internet })
        if (*probed)
            recorded = drain(**probed) || recorded;
    return recorded;
}

bool NetworkQualityMonitor::expireAll(uint64_t now)
{
    bool lost = false;
    if (m_router && m_router->target.expire(now)) {
        m_routerLosing = true;
        lost = true;
    }
    if (m_internet && m_internet->target.expire(now))
        lost = true;
    return lost;
}

// Runs between ticks, so a loss shows without waiting for the next one. Draining first keeps an
// answer that has already arrived from being expired.
void NetworkQualityMonitor::followUp()
{
    bool recorded = drainAll();
    bool lost = expireAll(monotonicNanos());
    if (recorded || lost)
        publish();
}

// Answers already waiting are taken in before the channels close, and probes still open are
// removed so that a later run does not expire them. The targets stay, with their results.
void NetworkQualityMonitor::stopRunning()
{
    m_running = false;
    m_followUps.clear();
    drainAll();
    for (auto* probed : { &m_router, &m_internet }) {
        if (!*probed)
            continue;
        (*probed)->channel.reset();
        (*probed)->target.removePending();
    }
    {
        std::lock_guard guard(m_lock);
        m_method.reset();
    }
    publish();
}

// The report is put together before the lock is taken, so callers of report() wait only for the
// move.
void NetworkQualityMonitor::publish()
{
    NetworkQualityReport report;
    if (m_router)
        report.router = m_router->target.stats();
    if (m_internet)
        report.internet = m_internet->target.stats();
    report.wifi = m_wifi;
    std::lock_guard guard(m_lock);
    m_published = std::move(report);
}

// Signal and noise are each taken from the nl80211 link first and from the wireless entry if it
// lacks them. Without an nl80211 link, only these two are filled in.
std::optional<WiFiStats> NetworkQualityMonitor::wifiStats(const std::optional<Nl80211Link>& link,
    const std::optional<WirelessLink>& wireless)
{
    std::optional<int> signal = link && link->signal ? link->signal : std::nullopt;
    if (!signal && wireless)
        signal = wireless->level;
    // A zero signal means no link.
    if (!signal || *signal == 0)
        return std::nullopt;
    WiFiStats stats;
    stats.rssi = *signal;
    std::optional<int> noise = link && link->noise ? link->noise : (wireless ? wireless->noise : std::nullopt);
    stats.noise = noise.value_or(0);
    if (!link)
        return stats;
    stats.transmitRate = link->txBitrateMbps.value_or(0);
    if (link->frequencyMHz) {
        stats.band = wifiBand(*link->frequencyMHz);
        if (auto channel = wifiChannel(*link->frequencyMHz); channel && *channel >= 1)
            stats.channel = *channel;
    }
    if (link->mode) {
        switch (*link->mode) {
        case Nl80211Link::Mode::ht: stats.standard = "Wi-Fi 4"; break;
        case Nl80211Link::Mode::vht: stats.standard = "Wi-Fi 5"; break;
        // Relies on the band set above; with no frequency known, this mode reads "Wi-Fi 6".
        case Nl80211Link::Mode::he: stats.standard = stats.band == "6 GHz" ? "Wi-Fi 6E" : "Wi-Fi 6"; break;
        case Nl80211Link::Mode::eht: stats.standard = "Wi-Fi 7"; break;
        case Nl80211Link::Mode::legacy: break;
        }
    }
    if (link->ssid && !link->ssid->empty())
        stats.networkName = link->ssid;
    return stats;
}

std::optional<WiFiStats> NetworkQualityMonitor::readSystemWiFi(const std::optional<std::string>& primary)
{
    WirelessLinkSource source;
    if (source.radioBlocked())
        return std::nullopt;
    // Another wired interface carries the traffic: Wi-Fi is not the link in use.
    auto otherWiredPrimary = [&](const std::string& wifi) {
        // With no primary interface known, or one that is not physical, the Wi-Fi is still
        // reported.
        return primary && *primary != wifi && source.isPhysical(*primary) && !source.isWireless(*primary);
    };
    auto procLinks = source.links();
    for (const auto& interface : source.wirelessInterfaces()) {
        std::optional<WirelessLink> wireless;
        for (const auto& link : procLinks)
            if (link.interface == interface)
                wireless = link;
        // An interface without a usable signal is passed over; the first one with a signal decides
        // the result.
        auto stats = wifiStats(readNl80211Link(interface), wireless);
        if (!stats)
            continue;
        if (otherWiredPrimary(interface))
            return std::nullopt;
        return stats;
    }
    return std::nullopt;
}

} // namespace tarnel
