#include "sampling/AppPass.h"

#include <string_view>
#include <unordered_map>

namespace tarnel {

void AppPass::scaleShares(GPUReader::Shares& shares, std::optional<double> utilization)
{
    if (!utilization)
        return;
    double sum = 0;
    for (const auto& [pid, share] : shares)
        sum += share;
    if (sum > *utilization + 0.02 && sum > 0)
        for (auto& [pid, share] : shares)
            share *= *utilization / sum;
}

std::optional<int32_t> AppPass::mainPID(const AppUsage& app, const MainExecutable& isMain)
{
    if (!app.identity.bundlePath || !isMain)
        return std::nullopt;
    std::optional<int32_t> main;
    for (const ProcessUsage& process : app.processes)
        if ((!main || process.pid < *main) && isMain(app.identity, process.path))
            main = process.pid;
    return main;
}

AppPass AppPass::build(std::vector<std::pair<ProcessUsage, AppIdentity>>&& rows,
    std::optional<double> gpuUtilization, GPUReader::Shares shares, const std::map<int32_t, NetTopReader::Rate>& rates, const MainExecutable& isMain,
    bool keepRows)
{
    scaleShares(shares, gpuUtilization);
    AppPass pass;
    if (keepRows)
        pass.processes.reserve(rows.size());
    // Each row's app first, so that every app's list is made at its size: the
    // system's hundreds of processes are not moved again and again as it grows.
    // Keyed by the rows' own ids, which outlive the map: no id is copied for it.
    std::unordered_map<std::string_view, size_t> index;
    std::vector<size_t> slots;
    std::vector<size_t> counts;
    slots.reserve(rows.size());
    for (const auto& [row, identity] : rows) {
        auto [slot, fresh] = index.try_emplace(identity.id, pass.apps.size());
        if (fresh) {
            AppUsage app;
            app.identity = identity; // the first row of an app decides what it shows
            pass.apps.push_back(std::move(app));
            counts.push_back(0);
        }
        slots.push_back(slot->second);
        ++counts[slot->second];
    }
    for (size_t app = 0; app < pass.apps.size(); ++app)
        pass.apps[app].processes.reserve(counts[app]);
    for (size_t at = 0; at < rows.size(); ++at) {
        ProcessUsage process = std::move(rows[at].first);
        if (!rates.empty()) {
            if (auto rate = rates.find(process.pid); rate != rates.end()) {
                process.netIn = rate->second.inRate;
                process.netOut = rate->second.outRate;
            }
        }
        auto share = shares.find(process.pid);
        process.gpu = share == shares.end() ? 0 : share->second;
        if (keepRows) {
            pass.apps[slots[at]].add(process);
            pass.processes.push_back(std::move(process));
        } else {
            pass.apps[slots[at]].add(std::move(process));
        }
    }
    for (AppUsage& app : pass.apps)
        app.mainPID = mainPID(app, isMain);
    return pass;
}

} // namespace tarnel
