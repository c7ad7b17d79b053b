#pragma once

#include "model/ContainerUsage.h"
#include "model/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The last container listing.
struct ContainersReport {
    std::vector<ContainerUsage> containers; // sorted by name
    std::optional<std::string> message;     // shown in the pane; absent when the reading was complete
    std::optional<Date> sampledAt;          // absent when no list could be had

    friend bool operator==(const ContainersReport&, const ContainersReport&) = default;
};

} // namespace tarnel
