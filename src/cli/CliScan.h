#pragma once

#include "cli/CliContext.h"
#include "model/Project.h"
#include "model/ProjectSettings.h"

#include <string>
#include <vector>

namespace tarnel {

class UserDefaults;

// The dev-server settings as the application stores them; wrong or missing
// values give the defaults, and numbers that no byte count can hold too.
ProjectSettings readProjectSettings(const UserDefaults& defaults);

// One process pass whose figures are thrown away: processor use is measured
// between two passes, so the kept pass needs one before it. A projects pass over
// it warms the projects reader's caches and notes the projects' processes.
void discardedPass(CliContext& context);
// The discarded pass, then the rest of 0.6 s for the kept pass to measure over.
void warmUp(CliContext& context);

// One process pass and one projects pass, in the projects pass's order. The
// servers' activity is judged with what earlier runs saw (ServerObservations),
// and this run's observations are kept for the next. `everyPort`: ports outside
// the user's range count too (for naming a server by its port).
std::vector<Project> cliScan(CliContext& context, bool everyPort = false);

// Projects that listen on a port (every project with `all`), largest memory
// first; equal memory keeps the scan's order.
std::vector<Project> cliProjects(std::vector<Project> projects, bool all);

bool byTotalMemoryDescending(const Project& a, const Project& b);

// "protected, idle", "folder deleted, leaking", "running" ...
std::string statusLabels(const Project& project);

// The project's memory as "512 MB".
std::string memoryText(uint64_t bytes);

} // namespace tarnel
