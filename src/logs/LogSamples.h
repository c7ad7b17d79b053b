#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// What the log reader takes from a whole-machine sample: just the fields its target
// makers read. The sampling model fills these from its own app, process and project
// records, so the log reader does not depend on how a sample is stored.
struct LogProcessSample {
    int32_t pid = 0;
    std::string name;
    std::string path; // the executable's full path; may be empty
};

struct LogAppSample {
    enum class Kind { App, System, Tool };
    std::string name;
    std::optional<std::string> bundlePath; // the desktop entry's path
    std::optional<std::string> bundleID;   // the desktop entry's file id
    Kind kind = Kind::App;
    std::vector<LogProcessSample> processes;
};

struct LogProjectProcessSample {
    int32_t pid = 0;
    std::string name;
    bool isShell = false;
};

struct LogProjectSample {
    std::string path;
    std::string name;
    std::vector<LogProjectProcessSample> processes;

    // The project's processes that are not shells, in their order.
    std::vector<LogProjectProcessSample> serverProcesses() const;
};

struct LogSnapshot {
    std::vector<LogAppSample> apps;
    std::vector<LogProjectSample> projects;
};

} // namespace tarnel
