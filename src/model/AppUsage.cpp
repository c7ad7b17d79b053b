/*
 * Sums processes into their app's figures as they are added, and picks the path to show for it.
 * Totals are only ever increased, so each process must be added once.
 */
#include "model/AppUsage.h"

namespace tarnel {

void AppUsage::add(const ProcessUsage& process)
{
    add(ProcessUsage(process));
}

void AppUsage::add(ProcessUsage&& moved)
{
    // The figures are read from the stored element, because the argument has been moved from.
    const ProcessUsage& process = processes.emplace_back(std::move(moved));
    if (process.host)
        hosts.insert(*process.host);
    cpu += process.cpu;
    memory += process.memory;
    power += process.power;
    // One estimated reading marks the whole sum as estimated.
    powerEstimated = powerEstimated || process.powerEstimated;
    diskRead += process.diskRead;
    diskWrite += process.diskWrite;
    netIn += process.netIn;
    netOut += process.netOut;
    gpu += process.gpu;
}

std::optional<std::string> AppUsage::displayPath() const
{
    if (identity.kind == AppIdentity::Kind::system)
        return std::nullopt;
    std::string path;
    if (identity.bundlePath)
        path = *identity.bundlePath;
    else if (!processes.empty())
        path = processes.front().path;
    if (path.empty())
        return std::nullopt;
    return path;
}

} // namespace tarnel
