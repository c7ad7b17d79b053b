#pragma once

#include <atomic>
#include <cstddef>

namespace tarnel {

// The holders of open files kept from one use to the next, each with its part of this
// process's descriptor limit. Together they take at most half of it: the other half is
// the rest of the program's (the toolkit and its threads, the bus, the history, the pipes
// of the tools it runs), which must never find the limit reached.
enum class DescriptorHolder {
    processFiles,   // the process reader's held stat and io files: a quarter, at most 8192
    workingFolders, // the projects reader's held working-folder links: a sixteenth, at most 4096
    candidateFiles, // the projects reader's held stat files of its candidates: a sixteenth, at most 512
    lensFolders,    // the open folders of every lens walk together: an eighth, at most 1024
};

// Descriptors the holder may keep; 0 when the limit cannot be read.
std::size_t descriptorBudget(DescriptorHolder holder);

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
