#pragma once

#include "base/MainThread.h"
#include "logs/LogEntry.h"
#include "logs/LogTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace tarnel::test {

// Local times in these tests read in a fixed zone two hours east of UTC, with no
// daylight saving, so dates and day boundaries are the same on every machine.
inline void useFixedZone()
{
    setenv("TZ", "TST-2", 1);
    tzset();
}

inline LogTime at(int64_t unixSeconds, int64_t micros = 0) { return unixSeconds * MicrosPerSecond + micros; }

inline LogEntry entry(LogLevel level, std::string message, std::optional<LogTime> date = std::nullopt,
    std::string process = "demo", int32_t pid = 10)
{
    LogEntry e;
    e.level = level;
    e.message = std::move(message);
    e.date = date;
    e.process = std::move(process);
    e.pid = pid;
    e.shape = logMessageShape(e.message);
    return e;
}

// Pumps the main run loop until `done` holds; generous, since CI machines are loaded.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return RunLoop::main().runUntil(done, timeout);
}

} // namespace tarnel::test
