/*
 * Reads the processor's name and its core counts from text files below the given proc and sys
 * roots. Core kinds are tried from the most explicit source to the least: the two hybrid lists,
 * then the capacities, then one single kind. Each way ends in physicalCores(), which turns logical
 * processors into physical cores.
 */
#include "platform/CpuTopology.h"

#include "platform/SysFs.h"

#include <map>
#include <set>
#include <vector>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

std::vector<int> listedCpus(const fs::path& sysRoot)
{
    std::vector<int> cpus;
    for (const auto& name : sysfs::listDir(sysRoot / "devices/system/cpu")) {
        // The folder also holds names such as "cpufreq", whose rest is no number; "cpu12" gives
        // 12.
        if (name.size() > 3 && name.starts_with("cpu")) {
            if (auto number = sysfs::parseInteger(std::string_view(name).substr(3)); number && *number >= 0)
                cpus.push_back(static_cast<int>(*number));
        }
    }
    return cpus;
}

int64_t physicalCores(const fs::path& sysRoot, const std::vector<int>& cpus)
{
    // Hardware threads of one core share a pair and merge in the set: four processors on two cores
    // give 2. The package is part of the pair because core ids may repeat in another package.
    std::set<std::pair<int64_t, int64_t>> cores;
    for (int cpu : cpus) {
        fs::path topology = sysRoot / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
        auto package = sysfs::readInteger(topology / "physical_package_id");
        auto core = sysfs::readInteger(topology / "core_id");
        // A single unreadable processor makes the whole count fall back to logical processors,
        // rather than mixing two ways of counting.
        if (!package || !core)
            return static_cast<int64_t>(cpus.size());
        cores.emplace(*package, *core);
    }
    return static_cast<int64_t>(cores.size());
}

} // namespace

std::string stripTradeMarks(std::string name)
{
    for (std::string_view mark : { std::string_view("(R)"), std::string_view("(TM)") }) {
        // The search goes on from the place of the erased mark, where the following text has moved
        // up. "Intel(R) Core(TM)" becomes "Intel Core".
        for (size_t at = name.find(mark); at != std::string::npos; at = name.find(mark, at))
            name.erase(at, mark.size());
    }
    return name;
}

std::optional<std::string> chipNameFromCpuInfo(std::string_view cpuinfo)
{
    std::optional<std::string> modelName, hardware;
    sysfs::forEachLine(cpuinfo, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view key = sysfs::trim(line.substr(0, colon));
        std::string_view value = sysfs::trim(line.substr(colon + 1));
        if (value.empty())
            return;
        // The text repeats its lines for each processor, so the first value that isn't empty is
        // kept.
        if (key == "model name" && !modelName)
            modelName = std::string(value);
        else if ((key == "Hardware" || key == "Processor") && !hardware)
            hardware = std::string(value);
    });
    // A model name wins even when the other line came earlier in the text.
    return modelName ? modelName : hardware;
}

std::optional<std::string> readChipName(const fs::path& procRoot, const fs::path& sysRoot)
{
    if (auto text = sysfs::readText(procRoot / "cpuinfo")) {
        if (auto name = chipNameFromCpuInfo(*text))
            return name;
    }
    // The device tree's model names the board; its string ends in a zero byte.
    if (auto model = sysfs::readText(sysRoot / "firmware/devicetree/base/model", 4096)) {
        // Without a zero byte, find gives npos and substr takes the whole text.
        std::string name = model->substr(0, model->find('\0'));
        name = std::string(sysfs::trim(name));
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

std::optional<CoreCounts> readCoreCounts(const fs::path& sysRoot)
{
    std::vector<int> all = listedCpus(sysRoot);
    if (all.empty())
        return std::nullopt;

    auto core = sysfs::readLine(sysRoot / "devices/cpu_core/cpus");
    auto atom = sysfs::readLine(sysRoot / "devices/cpu_atom/cpus");
    // Both lists must be there and name processors; otherwise the capacities decide.
    if (core && atom) {
        auto performance = sysfs::parseCpuList(*core);
        auto efficiency = sysfs::parseCpuList(*atom);
        if (!performance.empty() && !efficiency.empty())
            return CoreCounts { physicalCores(sysRoot, performance), physicalCores(sysRoot, efficiency) };
    }

    std::map<int64_t, std::vector<int>> byCapacity;
    for (int cpu : all) {
        auto capacity = sysfs::readInteger(sysRoot / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "cpu_capacity");
        // One processor without a capacity voids the grouping, since it could not be put in either
        // kind.
        if (!capacity) {
            byCapacity.clear();
            break;
        }
        byCapacity[*capacity].push_back(cpu);
    }
    // The map is sorted, so its first group has the lowest capacity. With 250, 760 and 1024, the
    // 250 group is efficiency and the other two together are performance.
    if (byCapacity.size() >= 2) {
        std::vector<int> little = byCapacity.begin()->second;
        std::vector<int> big;
        for (auto it = std::next(byCapacity.begin()); it != byCapacity.end(); ++it)
            big.insert(big.end(), it->second.begin(), it->second.end());
        return CoreCounts { physicalCores(sysRoot, big), physicalCores(sysRoot, little) };
    }
    return CoreCounts { physicalCores(sysRoot, all), 0 };
}

std::set<int64_t> readEfficiencyCoreIds(const fs::path& sysRoot)
{
    std::set<int64_t> ids;
    auto atom = sysfs::readLine(sysRoot / "devices/cpu_atom/cpus");
    if (!atom)
        return ids;
    // Threads of one core report the same id, which the set keeps once; a processor without a
    // readable id is passed over.
    for (int cpu : sysfs::parseCpuList(*atom)) {
        if (auto id = sysfs::readInteger(sysRoot / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology/core_id"))
            ids.insert(*id);
    }
    return ids;
}

} // namespace tarnel
