#pragma once

#include "model/AppIdentity.h"
#include "model/ProcessUsage.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// One app with its processes and their summed figures, identified by
// `identity.id`. Built empty per identity and filled with add().
struct AppUsage {
    AppIdentity identity;
    std::vector<ProcessUsage> processes; // in the order added
    double cpu = 0;      // cores
    uint64_t memory = 0; // bytes
    double power = 0;    // watts
    bool powerEstimated = false;
    double diskRead = 0;  // bytes per second
    double diskWrite = 0; // bytes per second
    double netIn = 0;     // bytes per second
    double netOut = 0;    // bytes per second
    double gpu = 0;
    std::optional<int32_t> mainPID; // set by the sampler once all processes are in; add() leaves it
    std::set<std::string> hosts;    // distinct `host` values of the processes

    const std::string& id() const { return identity.id; }
    void add(const ProcessUsage& process);
    void add(ProcessUsage&& process);
    // The path shown and revealed for the app: the desktop entry, else the first
    // process's executable; none for the system group or an empty path.
    std::optional<std::string> displayPath() const;
};

} // namespace tarnel
