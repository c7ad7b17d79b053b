/*
 * Turns the kernel's running byte counters into rates and session totals by comparing each read
 * with the one before. read() sums the counters of wired and Wi-Fi links, divides the difference
 * by the elapsed time, and at longer intervals looks up the interface of the default route for its
 * name. The first read only sets the baseline and gives no rates; one that follows a gap of 120
 * seconds or more does the same.
 */
#include "readers/InterfaceReader.h"

namespace tarnel {
namespace {

constexpr uint64_t KindsEvery = 30'000'000'000ull;
constexpr double LongestGapSeconds = 120;

} // namespace

InterfaceReader::InterfaceReader(std::filesystem::path procRoot, std::filesystem::path sysRoot, ReaderClock clock)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
    , m_netDev(m_procRoot / "net/dev")
    , m_clock(std::move(clock))
{
}

NetworkStats InterfaceReader::read()
{
    auto [in, out] = readCounters();
    uint64_t now = m_clock();
    NetworkStats stats;
    // A zero time marks that there is no earlier read. The strict comparison also rules out a
    // division by zero and an unsigned wrap when the clock stands still or goes back.
    if (m_previousTime != 0 && now > m_previousTime) {
        double seconds = static_cast<double>(now - m_previousTime) / 1e9;
        // After a long pause the counters may have wrapped or the links changed:
        // no rate rather than a wrong one.
        if (seconds < LongestGapSeconds) {
            // From 1000 to 5000 bytes in 2 seconds gives a rate of 2000 per second. A total below
            // the last one counts as 0, since the unsigned difference would wrap to a huge value.
            uint64_t dIn = in >= m_previousIn ? in - m_previousIn : 0;
            uint64_t dOut = out >= m_previousOut ? out - m_previousOut : 0;
            m_sessionIn += dIn;
            m_sessionOut += dOut;
            stats.inRate = static_cast<double>(dIn) / seconds;
            stats.outRate = static_cast<double>(dOut) / seconds;
        }
    }
    m_previousIn = in;
    m_previousOut = out;
    m_previousTime = now;
    if (m_lastNameRead == 0 || static_cast<double>(now - m_lastNameRead) > m_nameEvery * 1e9) {
        readPrimaryInterface();
        m_lastNameRead = now;
    }
    stats.sessionIn = m_sessionIn;
    stats.sessionOut = m_sessionOut;
    stats.interfaceName = m_name;
    stats.interfaceBSD = m_bsd;
    return stats;
}

LinkKind InterfaceReader::kindOf(const std::string& name)
{
    if (auto known = m_kinds.find(name); known != m_kinds.end())
        return known->second;
    LinkKind kind = classifyLink(m_sysRoot, name);
    m_kinds.emplace(name, kind);
    return kind;
}

std::pair<uint64_t, uint64_t> InterfaceReader::readCounters()
{
    uint64_t now = m_clock();
    // Emptying the cache makes kindOf classify the links again, as a name may come back for a
    // different device.
    if (now - m_lastKinds > KindsEvery) {
        m_kinds.clear();
        m_lastKinds = now;
    }
    uint64_t in = 0, out = 0;
    const auto text = m_netDev.read();
    for (const auto& link : text ? parseNetDev(*text) : std::vector<LinkCounters> {}) {
        LinkKind kind = kindOf(link.name);
        if (kind == LinkKind::Physical || kind == LinkKind::WiFi) {
            in += link.bytesIn;
            out += link.bytesOut;
        }
    }
    return { in, out };
}

std::string InterfaceReader::displayName(const std::string& name, LinkKind kind)
{
    switch (kind) {
    case LinkKind::WiFi:
        return "Wi-Fi";
    case LinkKind::Physical:
        return "Ethernet";
    case LinkKind::Tunnel:
        return "VPN";
    case LinkKind::Other:
        break;
    }
    return name;
}

void InterfaceReader::readPrimaryInterface()
{
    auto route = readDefaultRoute(m_procRoot);
    if (!route || route->interface.empty()) {
        m_name = "Offline";
        m_bsd.clear();
        return;
    }
    m_bsd = route->interface;
    if (auto known = m_displayNames.find(m_bsd); known != m_displayNames.end()) {
        m_name = known->second;
        return;
    }
    m_name = displayName(m_bsd, classifyLink(m_sysRoot, m_bsd));
    m_displayNames.emplace(m_bsd, m_name);
}

} // namespace tarnel
