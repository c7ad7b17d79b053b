#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The fields of /proc/[pid]/stat the server control needs.
struct ProcessStat {
    pid_t pid = 0;
    std::string name; // comm, at most 15 bytes
    char state = '?';
    pid_t ppid = 0;
    uint64_t cpuTicks = 0;   // utime + stime, in clock ticks
    uint64_t startTicks = 0; // start time after boot, in clock ticks: with the pid, the process's identity
};

// Parses one stat line; the name may hold blanks and parentheses, so the fields
// are read after the last ")".
std::optional<ProcessStat> parseProcessStat(std::string_view line);

std::optional<ProcessStat> readProcessStat(pid_t pid, const std::filesystem::path& procRoot = "/proc");

// The numeric entries of /proc.
std::vector<pid_t> listPids(const std::filesystem::path& procRoot = "/proc");

// True while the pid names the process that started at startTicks and it has not
// exited (a zombie has exited: it only waits to be reaped).
bool isSameLiveProcess(pid_t pid, uint64_t startTicks, const std::filesystem::path& procRoot = "/proc");

// Sends the signal through a pidfd, and only when the pid still names the process
// that started at startTicks, so a reused pid is never hit. Returns 0, or the
// errno: ESRCH when the process is gone or the pid belongs to another process.
int signalIfSameProcess(pid_t pid, uint64_t startTicks, int signal,
    const std::filesystem::path& procRoot = "/proc");

} // namespace tarnel
