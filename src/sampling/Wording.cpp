#include "sampling/Wording.h"

#include <algorithm>

namespace tarnel::wording {

std::string cpuText(double cores, int64_t processors, CPUScale scale)
{
    if (scale == CPUScale::perCore)
        return percentText(cores * 100);
    return percentText(cores / double(std::max<int64_t>(processors, 1)) * 100);
}

} // namespace tarnel::wording
