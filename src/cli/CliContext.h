#pragma once

#include <cstdint>
#include <vector>

namespace tarnel {

class ProcessReader;
class ProjectsReader;
class UserDefaults;

// What every command of the command-line mode works with: the readers made
// for this one run and the user defaults the application writes.
struct CliContext {
    ProcessReader& processes;
    ProjectsReader& projects;
    UserDefaults& defaults;
    // The processes of the projects the last scan found: the next scan reads
    // their own share of memory, as the window shows it, whatever their age.
    std::vector<int32_t> projectProcesses = {};
};

} // namespace tarnel
