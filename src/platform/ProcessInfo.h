#pragma once

#include <cstdint>

namespace tarnel {

// The figures the placeholder sample and the default alert rules take from
// the running system.
int64_t activeProcessorCount(); // processors online, at least 1
// The processors this process may run on (its affinity mask, which taskset, a
// container or a cgroup's cpuset narrows), at least 1.
int64_t usableProcessorCount();
uint64_t physicalMemory();      // bytes

} // namespace tarnel
