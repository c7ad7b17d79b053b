#pragma once

#include "base/MainThread.h"
#include "logs/LogEntry.h"
#include "logs/LogTime.h"
#include "model/AppUsage.h"
#include "model/Project.h"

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

inline ProcessUsage processUsage(int32_t pid, std::string name, std::string path)
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.path = std::move(path);
    return p;
}

inline AppUsage appUsage(std::string name, std::optional<std::string> bundlePath, std::optional<std::string> bundleID,
    AppIdentity::Kind kind, std::vector<ProcessUsage> processes)
{
    AppUsage app;
    app.identity.id = bundlePath.value_or(name);
    app.identity.name = std::move(name);
    app.identity.bundlePath = std::move(bundlePath);
    app.identity.bundleID = std::move(bundleID);
    app.identity.kind = kind;
    app.processes = std::move(processes);
    return app;
}

struct ProjectProcessSpec {
    int32_t pid;
    std::string name;
    bool isShell;
};

inline Project project(std::string path, std::string name, std::vector<ProjectProcessSpec> processes)
{
    Project p;
    p.path = std::move(path);
    p.name = std::move(name);
    for (auto& spec : processes) {
        ProjectProcess process;
        process.pid = spec.pid;
        process.name = spec.name;
        process.isShell = spec.isShell;
        process.server = spec.isShell ? 0 : spec.pid;
        p.processes.push_back(std::move(process));
    }
    return p;
}

// Pumps the main run loop until `done` holds; generous, since CI machines are loaded.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return RunLoop::main().runUntil(done, timeout);
}

} // namespace tarnel::test
