#pragma once

#include "model/ProcessUsage.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnel::test {

// Every process as a projects scan gets it, from the first pass of a new process
// reader (so without processor figures).
std::vector<ProcessUsage> processRows();

// A process the test starts and owns: killed and reaped when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& directory);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for it to exit (reaping it); false when it still runs at the timeout.
    bool waitForExit(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int freeLoopbackPort();

// The system's python3 (not a version-manager shim, whose pid would differ), or empty.
std::string systemPython();

} // namespace tarnel::test
