#pragma once

#include "base/Clock.h"

#include <cstdint>
#include <functional>

namespace tarnel {

// The monotonic clock the counting readers measure their intervals with, in
// nanoseconds. Tests pass their own to step time exactly.
using ReaderClock = std::function<uint64_t()>;

inline ReaderClock systemReaderClock()
{
    return [] { return monotonicNanos(); };
}

} // namespace tarnel
