#pragma once

#include "model/AppComponent.h"
#include "model/AppUsage.h"
#include "model/ProcessUsage.h"

#include <vector>

namespace tarnel {

// The processes of one app that serve one part of it, identified by the part.
struct AppComponentUsage {
    AppComponent component = AppComponent::helpers;
    std::vector<ProcessUsage> processes;

    AppComponent id() const { return component; }

    // The app's processes grouped by part, in the parts' declared order
    // (tabs first, helpers last); parts without a process are left out.
    static std::vector<AppComponentUsage> breakdown(const AppUsage& app);
};

} // namespace tarnel
