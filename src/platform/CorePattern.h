#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// How the kernel keeps what a crashed program leaves: handed to a program (a crash
// collector such as systemd-coredump, which keeps reports), or written as a plain
// core file named by the pattern.
struct CorePattern {
    std::string pattern;

    bool collected() const { return pattern.starts_with('|'); }
    // The newest core file the pattern names for a program that ran in `workingFolder`
    // (a pattern without a folder writes there), whose name fits the pattern with each
    // %-specifier standing for any text; none when none is there or it can't be seen.
    std::optional<std::filesystem::path> newestCoreFile(const std::filesystem::path& workingFolder) const;
};

// The system's pattern (/proc/sys/kernel/core_pattern, or another file for tests); none
// when it can't be read.
std::optional<CorePattern> readCorePattern(const std::filesystem::path& file = "/proc/sys/kernel/core_pattern");

} // namespace tarnel
