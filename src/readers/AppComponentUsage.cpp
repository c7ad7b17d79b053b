/*
 * Groups an app's processes by component, in the order allCases gives, copying each process into
 * its group and leaving out empty groups, so an app without processes gives an empty list.
 */
#include "readers/AppComponentUsage.h"

namespace tarnel {

std::vector<AppComponentUsage> AppComponentUsage::breakdown(const AppUsage& app)
{
    std::vector<AppComponentUsage> groups;
    for (AppComponent component : allCases<AppComponent>()) {
        AppComponentUsage group { component, {} };
        for (const auto& process : app.processes)
            if (process.component == component)
                group.processes.push_back(process);
        if (!group.processes.empty())
            groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace tarnel
