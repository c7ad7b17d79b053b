/*
 * Fills in the starting sample and grades how strained a finished one is, where the first rule
 * that matches decides.
 */
#include "model/Snapshot.h"

#include "platform/ProcessInfo.h"

namespace tarnel {

Snapshot Snapshot::placeholder()
{
    Snapshot snapshot;
    const Date now = currentDate();
    snapshot.date = now;
    snapshot.cpu.logicalCores = activeProcessorCount();
    snapshot.cpu.bootDate = now;
    snapshot.memory.total = physicalMemory();
    snapshot.containers.message = CheckingDockerMessage;
    return snapshot;
}

HealthLevel Snapshot::strainLevel() const
{
    // The two shares are added: 0.70 and 0.20 make 0.90, a notice unless memory pressure is
    // critical.
    const double busy = cpu.user + cpu.system;
    // The order matters: pressure and a busy processor answer before the
    // thermal state is looked at.
    if (memory.pressure == MemoryPressure::critical)
        return HealthLevel::warning;
    if (busy > 0.95)
        return HealthLevel::warning;
    if (memory.pressure == MemoryPressure::warning)
        return HealthLevel::notice;
    if (busy > 0.85)
        return HealthLevel::notice;
    // An absent thermal state equals neither value, so it falls through to good.
    if (thermal == ThermalState::critical)
        return HealthLevel::warning;
    if (thermal == ThermalState::serious)
        return HealthLevel::notice;
    return HealthLevel::good;
}

} // namespace tarnel
