#pragma once

#include "model/PowerNow.h"

#include "model/AppUsage.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

struct Snapshot;

// The apps that draw the most power, largest first (equal power keeps snapshot order).
std::vector<AppUsage> heatSources(const std::vector<AppUsage>& apps, std::size_t limit);
// The whole machine's power: system power, else the battery's draw.
std::optional<double> wholePower(const Snapshot& snapshot);
// "What's Making Heat", or "Keeping the Fans On" while the machine is warm.
std::string heatSourcesTitle(const Snapshot& snapshot);
// The body text when no row is shown; empty while rows are shown.
std::string heatSourcesPlaceholder(const std::vector<AppUsage>& apps, bool hasData);
// "CPU 12.5%", with the graphics share and the system prefix when they apply.
std::string heatRowDetail(const AppUsage& app, bool perCore, int64_t logicalCores);

} // namespace tarnel
