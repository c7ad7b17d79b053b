#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// The whole content of a /proc file (their stat size is 0, so read to the end);
// absent when it can't be opened or read.
std::optional<std::string> readProcFile(const std::filesystem::path& path);

// The target of a /proc link (exe, cwd), without the kernel's " (deleted)" mark;
// absent when it can't be read or is empty.
std::optional<std::string> readProcLink(const std::filesystem::path& path);

} // namespace tarnel
