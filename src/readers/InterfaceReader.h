#pragma once

#include "model/NetworkStats.h"
#include "platform/NetLinks.h"
#include "platform/SysFs.h"
#include "readers/ReaderClock.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace tarnel {

// Network throughput over the physical interfaces (those with a device behind
// them: wired and Wi-Fi; loopback, bridges, containers' links and tunnels are
// not counted, as a tunnel's bytes also cross a physical link), session
// totals, and the interface that carries the default route.
class InterfaceReader {
public:
    InterfaceReader(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys",
        ReaderClock clock = systemReaderClock());

    NetworkStats read();
    std::pair<uint64_t, uint64_t> readCounters();
    void readPrimaryInterface();

    // Seconds between look-ups of the primary interface; the sampler sets it.
    void setNameEvery(double seconds) { m_nameEvery = seconds; }

    // The display name of an interface of the given kind.
    static std::string displayName(const std::string& name, LinkKind kind);

private:
    LinkKind kindOf(const std::string& name);

    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    sysfs::HeldText m_netDev;
    ReaderClock m_clock;
    uint64_t m_previousIn = 0;
    uint64_t m_previousOut = 0;
    uint64_t m_previousTime = 0;
    uint64_t m_sessionIn = 0;
    uint64_t m_sessionOut = 0;
    std::string m_name = "\u2014";
    std::string m_bsd;
    uint64_t m_lastNameRead = 0;
    std::map<std::string, std::string> m_displayNames;
    double m_nameEvery = 30;
    std::map<std::string, LinkKind> m_kinds; // emptied every 30 s: interfaces come and go
    uint64_t m_lastKinds = 0;
};

} // namespace tarnel
