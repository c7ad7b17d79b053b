#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The value of one variable of a process's environment (/proc/[pid]/environ,
// readable for the user's own processes), as raw bytes; absent when the
// variable is not set or the file can't be read.
std::optional<std::string> processEnvironmentValue(
    int32_t pid, std::string_view name, const std::filesystem::path& procRoot = "/proc");

// The Flatpak application a process runs in: the "name" of the [Application]
// group of /.flatpak-info inside its root (/proc/[pid]/root); absent outside a
// Flatpak sandbox or when it can't be read.
std::optional<std::string> flatpakApplicationOf(int32_t pid, const std::filesystem::path& procRoot = "/proc");

// The "name" of the [Application] group of a .flatpak-info text.
std::optional<std::string> parseFlatpakInfoName(std::string_view text);

} // namespace tarnel
