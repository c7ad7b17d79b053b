#include "model/AppUsage.h"

namespace tarnel {

void AppUsage::add(const ProcessUsage& process)
{
    processes.push_back(process);
    if (process.host)
        hosts.insert(*process.host);
    cpu += process.cpu;
    memory += process.memory;
    power += process.power;
    powerEstimated = powerEstimated || process.powerEstimated;
    diskRead += process.diskRead;
    diskWrite += process.diskWrite;
    netIn += process.netIn;
    netOut += process.netOut;
    gpu += process.gpu;
}

} // namespace tarnel
