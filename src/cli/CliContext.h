#pragma once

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
};

} // namespace tarnel
