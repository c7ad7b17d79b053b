#pragma once

#include "model/Snapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The readings a script can ask Tarnel for over D-Bus, by their raw names.
enum class ReadingMetric { cpu, memory, memoryPressure, networkDownload, networkUpload, battery, temperature };
// The figure by which the busiest app is chosen.
enum class BusyMetric { cpu, memory, power, disk, network, gpu };

std::optional<ReadingMetric> readingMetricNamed(std::string_view raw);
std::optional<BusyMetric> busyMetricNamed(std::string_view raw);

// The one failure of the actions, with its message.
inline constexpr const char* ShortcutUnavailableMessage = "This reading isn't available on this computer yet.";

// The reading's value in the sample; none when the computer has no such figure (no battery, no
// processor temperature).
std::optional<double> readingValue(ReadingMetric metric, const Snapshot& snapshot);
// The name of the app (system apps left out) with the largest figure; the first one listed wins a
// tie; none when no such app is in the sample.
std::optional<std::string> busiestAppName(BusyMetric metric, const Snapshot& snapshot);

} // namespace tarnel
