#pragma once

#include <cstddef>
#include <vector>

namespace tarnel::platform {

// Asks for the whole 2 MiB blocks inside [begin, begin + bytes) to be backed by huge
// pages when they are first touched. A table of many megabytes filled in one go then
// takes one page fault per block instead of one per 4 KiB page, which on virtual
// machines costs more than the filling itself. Nothing changes for the parts outside
// whole blocks, where huge pages are off, or where the kernel declines.
void adviseHugePages(const void* begin, std::size_t bytes);

// Hands the whole pages inside [begin, begin + bytes) back to the system at once, for
// memory that is done with but stays allocated: it reads as zeros afterwards and is
// faulted in afresh when written again.
void releasePages(const void* begin, std::size_t bytes);

// Room for n items that will all be written, with that advice taken first.
template<typename T>
void reserveFilled(std::vector<T>& table, std::size_t n)
{
    table.reserve(n);
    adviseHugePages(table.data(), table.capacity() * sizeof(T));
}

// n copies of value, in pages asked for as above.
template<typename T>
std::vector<T> filledTable(std::size_t n, const T& value)
{
    std::vector<T> table;
    reserveFilled(table, n);
    table.assign(n, value);
    return table;
}

} // namespace tarnel::platform
