#pragma once

#include "model/CPUStats.h"
#include "platform/ProcStat.h"
#include "platform/SysFs.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Processor shares from the per-processor tick counters of /proc/stat, load
// averages, core counts by kind, the chip name and the boot date. Shares are
// true deltas from the second reading on.
class CPUReader {
public:
    // Reads the boot date, the chip name and the core counts once.
    explicit CPUReader(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys");

    CPUStats read();
    // The same from /proc/stat and /proc/loadavg as another reader read them
    // a moment ago (see ProcessReader::takeMachineTexts).
    CPUStats read(std::string_view stat, std::string_view loadavg);

    // The arithmetic of a reading: fills the shares of `stats` from the ticks
    // of the previous and the present reading (both in processor order).
    static void fillShares(CPUStats& stats, const std::vector<CpuTicks>& previous, const std::vector<CpuTicks>& current);

private:
    std::filesystem::path m_procRoot;
    sysfs::HeldText m_stat;
    sysfs::HeldText m_loads; // the system's, as getloadavg() reads them
    std::vector<CpuTicks> m_previous;
    std::string m_chip;
    int64_t m_performanceCores = 0;
    int64_t m_efficiencyCores = 0;
    Date m_bootDate {};
};

} // namespace tarnel
