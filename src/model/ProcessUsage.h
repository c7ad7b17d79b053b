#pragma once

#include "base/Hash.h"
#include "model/AppComponent.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// One process's figures in one sample, identified by `pid`. Processor use is
// in cores (1.0 = one core busy), memory in bytes, power in watts, traffic in
// bytes per second, gpu a share of the graphics processor's time.
struct ProcessUsage {
    int32_t pid = 0;
    std::string name;
    std::string path; // the executable; may be empty
    uint32_t uid = 0;
    double cpu = 0;
    uint64_t memory = 0;
    double power = 0;
    bool powerEstimated = false;
    double diskRead = 0;
    double diskWrite = 0;
    double netIn = 0;
    double netOut = 0;
    double gpu = 0;
    // Measured only in part (another user's process): memory and processor
    // figures are exact, disk and power are 0.
    bool limited = false;
    std::optional<std::string> host; // for a tool: the bundle path of the app it runs under
    int32_t ppid = 0;
    AppComponent component = AppComponent::app;
    // Its start after boot in clock ticks, as the pass read it: with the pid, the
    // process's identity, so a quit confirmed later never signals a reused pid. 0: unknown.
    uint64_t startTicks = 0;

    int32_t id() const { return pid; }
    // A thread of the kernel (kthreadd and what it starts): it runs no program,
    // holds no descriptors and works in the root folder.
    bool isKernelThread() const { return path.empty() && (pid == 2 || ppid == 2); }
    friend bool operator==(const ProcessUsage&, const ProcessUsage&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::ProcessUsage> {
    size_t operator()(const tarnel::ProcessUsage& p) const noexcept
    {
        return tarnel::hashValues(p.pid, p.name, p.path, p.uid, p.cpu, p.memory, p.power, p.powerEstimated,
            p.diskRead, p.diskWrite, p.netIn, p.netOut, p.gpu, p.limited, p.host, p.ppid, p.component, p.startTicks);
    }
};
