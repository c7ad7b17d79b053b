/*
 * Default settings take their core count from the running machine.
 */
#include "model/AlertSettings.h"

#include "platform/ProcessInfo.h"

namespace tarnel {

AlertSettings::AlertSettings()
    : coreCount(activeProcessorCount())
{
}

} // namespace tarnel
