#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnel {

// The fields of /proc/meminfo that the memory figures are made of, in bytes.
// A field the kernel does not print (older kernels, no swap) stays nullopt.
struct MemInfo {
    std::optional<uint64_t> memTotal;
    std::optional<uint64_t> memAvailable;
    std::optional<uint64_t> anonPages;
    std::optional<uint64_t> shmem;
    std::optional<uint64_t> activeFile;
    std::optional<uint64_t> inactiveFile;
    std::optional<uint64_t> sReclaimable;
    std::optional<uint64_t> sUnreclaim;
    std::optional<uint64_t> unevictable;
    std::optional<uint64_t> kernelStack;
    std::optional<uint64_t> pageTables;
    std::optional<uint64_t> swapTotal;
    std::optional<uint64_t> swapFree;
    std::optional<uint64_t> zswap; // compressed size of the zswap pool (kernel 5.19 on)
};

// Pressure stall information of one resource: the share of the last ten
// seconds in which some (or all) runnable tasks waited for it, 0…100.
struct PressureStall {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};

// Parses by field name; a line whose number is garbage or overflows is left out.
MemInfo parseMemInfo(std::string_view text);
MemInfo readMemInfo(const std::filesystem::path& procRoot);

// Parses /proc/pressure/memory; nullopt when the "some" line is missing or broken.
std::optional<PressureStall> parsePressure(std::string_view text);
std::optional<PressureStall> readMemoryPressure(const std::filesystem::path& procRoot);

// Memory in use by the zram devices (their mm_stat mem_used_total), summed;
// nullopt when there is no zram device with a readable figure.
std::optional<uint64_t> readZramUsed(const std::filesystem::path& sysRoot);

} // namespace tarnel
