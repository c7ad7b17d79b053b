/*
 * Turns the optional product name lookup into a plain string.
 */
#include "readers/MachineModel.h"

#include "platform/MachineName.h"

namespace tarnel {

std::string machineModelName(const std::filesystem::path& sysRoot)
{
    // Only an absent name falls back, not an empty one.
    return readProductName(sysRoot).value_or("Computer");
}

} // namespace tarnel
