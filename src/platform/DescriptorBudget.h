#pragma once

#include <cstddef>

namespace tarnel {

// Descriptors one holder of open files (held proc files, open folders of a
// walk) may keep: the `share`-th part of this process's limit, at most `most`,
// so the rest of the program is never starved; 0 when the limit cannot be read.
std::size_t descriptorBudget(std::size_t share, std::size_t most);

} // namespace tarnel
