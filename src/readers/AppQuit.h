#pragma once

#include "model/AppUsage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnel {

// The start time (clock ticks after boot) that the sample saw for a pid; see
// ProcessReader::sampledStartTicks. Absent: the pid is not signalled.
using SampledStartTicks = std::function<std::optional<uint64_t>(int32_t pid)>;

// Quits an app row: politely (SIGTERM to its main process, which takes its
// helpers with it; every process when it has no known main process), or by
// force (SIGKILL to the main process and every other process of the row).
// Each signal is pinned to the sampled process through a pidfd, so a pid
// reused since the sample is never hit. Returns absent when every signal went
// out (or its process had already gone), else the sentence to show.
std::optional<std::string> quitApp(const AppUsage& app, bool force, const SampledStartTicks& sampledStart,
    const std::filesystem::path& procRoot = "/proc");

// The sentence for a failed signal (an errno value) to the named app or process.
std::string quitFailureMessage(int code, const std::string& name);

} // namespace tarnel
