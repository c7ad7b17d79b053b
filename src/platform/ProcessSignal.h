#pragma once

#include <cstdint>
#include <filesystem>

namespace tarnel {

// Signals a process that an earlier sample named, and only that process: the
// pid is pinned with a pidfd, its start time (clock ticks after boot, field 22
// of /proc/[pid]/stat) is checked against the sampled one, and the signal goes
// through the pidfd, so a pid that was reused meanwhile is never hit.
//
// Returns 0 when the signal was delivered, else an errno value: ESRCH when the
// process is gone or the pid now belongs to another process, EPERM when it
// belongs to someone we may not signal, or what the kernel said.
int signalProcess(int32_t pid, uint64_t startTicks, int signal,
    const std::filesystem::path& procRoot = "/proc");

} // namespace tarnel
