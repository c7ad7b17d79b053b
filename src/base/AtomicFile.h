#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnel {

// Replaces `path` with `data` so that a reader sees the old file or the new one,
// never a mix, even across a crash: a temp file in the same folder, fsync,
// rename over the target, fsync of the folder. Creates missing parent folders.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode = std::filesystem::perms(0644));

// Reads a whole file; nullopt-like failure is reported through `error`.
std::string readFile(const std::filesystem::path& path, std::error_code& error);

} // namespace tarnel
