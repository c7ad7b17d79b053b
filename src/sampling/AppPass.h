#pragma once

#include "model/AppUsage.h"
#include "model/ProcessUsage.h"
#include "readers/GPUReader.h"
#include "readers/NetTopReader.h"
#include "readers/ProcessReader.h"

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnel {

// The app pass of a full sampling pass: the process rows with per-process
// network rates and graphics shares merged in, and the same rows grouped into apps.
struct AppPass {
    std::vector<ProcessUsage> processes; // in row order; empty when not kept
    std::vector<AppUsage> apps;          // in order of each app's first row; not sorted

    // Whether `path` is the app's own program (its main executable).
    using MainExecutable = std::function<bool(const AppIdentity& app, std::string_view path)>;

    // The rows are taken apart: what they held is moved out, and the caller
    // may fill their memory again.
    // `keepRows` false: they go into their apps alone, and `processes` stays
    // empty, for a caller that needs the apps only.
    static AppPass build(std::vector<std::pair<ProcessUsage, AppIdentity>>&& rows,
        std::optional<double> gpuUtilization, GPUReader::Shares shares,
        const std::map<int32_t, NetTopReader::Rate>& rates, const MainExecutable& isMain, bool keepRows = true);
    // Shares that add up to more than the utilisation (beyond a small tolerance)
    // are scaled down so that they add up to it.
    static void scaleShares(GPUReader::Shares& shares, std::optional<double> utilization);
    // The main process of an app with a bundle: the smallest pid running the
    // app's own program; helpers it starts from elsewhere never are.
    static std::optional<int32_t> mainPID(const AppUsage& app, const MainExecutable& isMain);
};

} // namespace tarnel
