#pragma once

#include "logs/LogSession.h"

#include <filesystem>
#include <string>

namespace tarnel {

// The texts the log window derives from its session (the header's second line and
// the histogram's bar readout), kept beside the model so every view says the same.

// "App · 3 processes", "Process 42 · Editor", "Project · 2 processes · ~/site",
// "Linux itself · errors and faults".
std::string logTargetSubtitle(const LogTarget& target, const std::filesystem::path& home);

// Where a project's server output is: the terminal it was started in keeps no
// copy, and a server Tarnel restarted writes to its logs folder (home shortened
// to "~"). `hasFiles`: the project has log files to offer.
std::string projectOutputNote(bool hasFiles, const std::filesystem::path& logsFolder, const std::filesystem::path& home);

// "14:05 · 12 entries, 1 fault, 3 errors", or "14:05:10 · 2 of 12 entries match"
// while a filter is active.
std::string logBarReadout(const LogSession& session, int64_t total, int64_t errors, int64_t faults, size_t index);

} // namespace tarnel
