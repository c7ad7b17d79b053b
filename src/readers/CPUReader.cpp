/*
 * Turns cumulative processor ticks into shares of the time between two readings. The constructor
 * gathers the facts that stay fixed, and a reading copies them into its result, adds the load
 * averages and compares the ticks with those kept from the reading before. That kept baseline
 * makes the reader stateful: both forms of read() move it forward.
 */
#include "readers/CPUReader.h"

#include "platform/CpuTopology.h"
#include "platform/ProcessInfo.h"

namespace tarnel {
namespace {

// A counter that went backwards (iowait does, on some kernels) adds nothing.
double delta(uint64_t now, uint64_t before)
{
    // The test comes first because an unsigned subtraction would wrap: 5 - 7 would give a huge
    // count instead of a small step back.
    return now >= before ? static_cast<double>(now - before) : 0.0;
}

} // namespace

// m_stat takes its path from m_procRoot, as the parameter has been moved from by then; m_procRoot
// must stay declared before it.
CPUReader::CPUReader(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_stat(m_procRoot / "stat")
    , m_loads("/proc/loadavg")
{
    ProcStat stat = readProcStat(m_procRoot);
    // Without a boot time the moment of construction stands in for it.
    m_bootDate = stat.bootTime ? dateFromSecondsSince1970(static_cast<double>(*stat.bootTime)) : currentDate();
    auto chip = readChipName(m_procRoot, sysRoot);
    m_chip = chip ? stripTradeMarks(*chip) : "Computer";
    if (auto counts = readCoreCounts(sysRoot)) {
        m_performanceCores = counts->performance;
        m_efficiencyCores = counts->efficiency;
    } else {
        m_performanceCores = activeProcessorCount();
    }
}

CPUStats CPUReader::read()
{
    const auto loads = m_loads.read(256);
    const auto text = m_stat.read();
    return read(text.value_or(std::string_view()), loads.value_or(std::string_view()));
}

CPUStats CPUReader::read(std::string_view text, std::string_view loadText)
{
    CPUStats stats;
    stats.performanceCores = m_performanceCores;
    stats.efficiencyCores = m_efficiencyCores;
    stats.chip = m_chip;
    stats.bootDate = m_bootDate;
    if (!loadText.empty()) {
        const auto words = sysfs::splitWords(sysfs::trim(loadText));
        double* loads[] = { &stats.load1, &stats.load5, &stats.load15 };
        for (size_t i = 0; i < 3 && i < words.size(); ++i)
            *loads[i] = sysfs::parseDouble(words[i]).value_or(0);
    }

    ProcStat stat = parseProcStat(text);
    if (stat.cores.empty()) {
        // Only then: asking costs a walk to a file of its own.
        stats.logicalCores = activeProcessorCount();
        return stats; // the previous counters stay the baseline
    }
    stats.logicalCores = static_cast<int64_t>(stat.cores.size());
    // The first reading has no baseline, and a changed processor count would pair up different
    // processors; both leave the shares unset and just store new ticks.
    if (m_previous.size() == stat.cores.size())
        fillShares(stats, m_previous, stat.cores);
    m_previous = std::move(stat.cores);
    return stats;
}

void CPUReader::fillShares(CPUStats& stats, const std::vector<CpuTicks>& previous, const std::vector<CpuTicks>& current)
{
    double user = 0, system = 0, total = 0;
    stats.perCore.clear();
    for (size_t i = 0; i < current.size() && i < previous.size(); ++i) {
        double du = delta(current[i].user, previous[i].user);
        double ds = delta(current[i].system, previous[i].system);
        double di = delta(current[i].idle, previous[i].idle);
        double dn = delta(current[i].nice, previous[i].nice);
        double coreTotal = du + ds + di + dn;
        // Nice time counts as busy here and as user time in the totals. With deltas of user 30,
        // system 10, idle 55 and nice 5, the core is 45 / 100 = 0.45 busy, user 0.35 and system
        // 0.10.
        stats.perCore.push_back(coreTotal > 0 ? (du + ds + dn) / coreTotal : 0.0);
        user += du + dn;
        system += ds;
        total += coreTotal;
    }
    stats.user = total > 0 ? user / total : 0;
    stats.system = total > 0 ? system / total : 0;
}

} // namespace tarnel
