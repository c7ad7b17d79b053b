#pragma once

#include <atomic>
#include <cstddef>

namespace tarnel {

// Descriptors one holder of open files (held proc files, open folders of a
// walk) may keep: the `share`-th part of this process's limit, at most `most`,
// so the rest of the program is never starved; 0 when the limit cannot be read.
std::size_t descriptorBudget(std::size_t share, std::size_t most);

// Descriptors held by holders of a kind that may run side by side (two walks at
// once), so that together they keep within one budget: each takes a place before
// keeping a file open, and gives it back when it closes the file.
class DescriptorPool {
public:
    // False once `budget` places are taken.
    bool take(std::size_t budget);
    void give();

private:
    std::atomic<std::size_t> m_taken { 0 };
};

} // namespace tarnel
