#include "platform/DescriptorBudget.h"

#include <algorithm>

#include <sys/resource.h>

namespace tarnel {

std::size_t descriptorBudget(std::size_t share, std::size_t most)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || share == 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return most;
    return std::min<std::size_t>(std::size_t(limit.rlim_cur / share), most);
}

bool DescriptorPool::take(std::size_t budget)
{
    std::size_t taken = m_taken.load(std::memory_order_relaxed);
    while (taken < budget)
        if (m_taken.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed))
            return true;
    return false;
}

void DescriptorPool::give()
{
    m_taken.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace tarnel
