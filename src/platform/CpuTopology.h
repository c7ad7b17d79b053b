#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnel {

// Physical core counts by kind. Without core kinds every core is a
// performance core and `efficiency` is 0.
struct CoreCounts {
    int64_t performance = 0;
    int64_t efficiency = 0;
};

// The processor's name: "model name" of /proc/cpuinfo (x86 and most ARM
// kernels), else its "Hardware" or "Processor" line, else the device tree's
// model. nullopt when none of them can be read.
std::optional<std::string> readChipName(const std::filesystem::path& procRoot,
    const std::filesystem::path& sysRoot);

// The name from the text of /proc/cpuinfo alone.
std::optional<std::string> chipNameFromCpuInfo(std::string_view cpuinfo);

// Removes the registered and trade marks the way the processor name is shown.
std::string stripTradeMarks(std::string name);

// Physical cores by kind from <sysRoot>/devices: hybrid Intel processors list
// their kinds in devices/cpu_core/cpus and devices/cpu_atom/cpus; ARM systems
// with big and little cores give them different cpu_capacity values (the
// lowest capacity are the efficiency cores). A physical core is one distinct
// (package, core id) pair; where the topology cannot be read each logical
// processor counts as a core. nullopt when no processor is listed at all.
std::optional<CoreCounts> readCoreCounts(const std::filesystem::path& sysRoot);

// The core ids of the efficiency cores of a hybrid Intel processor (the
// core_id of every processor in devices/cpu_atom/cpus), by which coretemp
// names its "Core N" sensors; empty without core kinds.
std::set<int64_t> readEfficiencyCoreIds(const std::filesystem::path& sysRoot);

} // namespace tarnel
