#include "platform/ProcStat.h"

#include "platform/SysFs.h"

namespace tarnel {

ProcStat parseProcStat(std::string_view text)
{
    ProcStat out;
    sysfs::forEachLine(text, [&](std::string_view line) {
        if (line.starts_with("btime ")) {
            out.bootTime = sysfs::parseInteger(line.substr(6));
            return;
        }
        // "cpu " is the machine-wide sum; only the numbered lines are cores.
        if (line.size() < 4 || !line.starts_with("cpu") || line[3] < '0' || line[3] > '9')
            return;
        auto words = sysfs::splitWords(line);
        if (words.size() < 5)
            return;
        uint64_t field[8] = {};
        size_t count = std::min<size_t>(words.size() - 1, 8);
        for (size_t i = 0; i < count; ++i) {
            auto value = sysfs::parseUnsigned(words[i + 1]);
            if (!value)
                return;
            field[i] = *value;
        }
        // Fields: user nice system idle iowait irq softirq steal. Steal time is
        // another guest's, not ours, so it is left out of every kind.
        CpuTicks ticks;
        ticks.user = field[0];
        ticks.nice = field[1];
        ticks.system = field[2] + field[5] + field[6];
        ticks.idle = field[3] + field[4];
        out.cores.push_back(ticks);
    });
    return out;
}

ProcStat readProcStat(const std::filesystem::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "stat");
    return text ? parseProcStat(*text) : ProcStat {};
}

} // namespace tarnel
