#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnel {

// One logical processor's cumulative ticks from /proc/stat, folded into the
// four kinds the processor figures use.
struct CpuTicks {
    uint64_t user = 0;   // user
    uint64_t system = 0; // system + irq + softirq: time the kernel spent for everybody
    uint64_t idle = 0;   // idle + iowait: waiting for a disk is still an idle processor
    uint64_t nice = 0;   // nice; counted as user time by the readers
    bool operator==(const CpuTicks&) const = default;
};

struct ProcStat {
    std::vector<CpuTicks> cores; // the "cpuN" lines in file order (online processors only)
    std::optional<int64_t> bootTime; // "btime": seconds since 1970
};

// Parses the text of /proc/stat. A "cpuN" line with fewer than four numbers or
// with garbage is left out, so a truncated file gives fewer cores, never junk.
ProcStat parseProcStat(std::string_view text);

// Reads <procRoot>/stat; an unreadable file gives an empty record.
ProcStat readProcStat(const std::filesystem::path& procRoot);

} // namespace tarnel
