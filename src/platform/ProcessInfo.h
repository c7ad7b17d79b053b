#pragma once

#include <cstdint>

namespace tarnel {

// The figures the placeholder sample and the default alert rules take from
// the running system.
int64_t activeProcessorCount(); // processors online, at least 1
uint64_t physicalMemory();      // bytes

} // namespace tarnel
