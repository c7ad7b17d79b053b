/*
 * Works out how many files a holder may keep open, and counts the places taken by holders that
 * share a budget.
 */
#include "platform/DescriptorBudget.h"

#include <algorithm>

#include <sys/resource.h>

namespace tarnel {

std::size_t descriptorBudget(DescriptorHolder holder)
{
    // These starting values are those of processFiles. With a limit of 1024 it gets 256, and
    // workingFolders gets 64.
    std::size_t share = 4;
    std::size_t most = 8192;
    switch (holder) {
    case DescriptorHolder::processFiles:
        break;
    case DescriptorHolder::workingFolders:
        share = 16;
        most = 4096;
        break;
    case DescriptorHolder::candidateFiles:
        share = 16;
        most = 512;
        break;
    case DescriptorHolder::lensFolders:
        share = 8;
        most = 1024;
        break;
    }
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return most;
    return std::min<std::size_t>(std::size_t(limit.rlim_cur / share), most);
}

bool DescriptorPool::take(std::size_t budget)
{
    std::size_t taken = m_taken.load(std::memory_order_relaxed);
    // A failed exchange reloads the count, so the budget is tested again before the next try.
    while (taken < budget)
        if (m_taken.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed))
            return true;
    return false;
}

void DescriptorPool::give()
{
    // Must follow a successful take(): the count is unsigned and would wrap below 0.
    m_taken.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace tarnel
