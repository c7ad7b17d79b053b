#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// How another process was started, as the kernel keeps it: /proc/[pid]/exe,
// /proc/[pid]/cmdline and /proc/[pid]/environ (the initial environment).
struct ProcessArguments {
    std::string executable;                         // empty when the link can't be read
    std::vector<std::string> arguments;             // argv[0] first
    std::map<std::string, std::string> environment; // name -> value

    bool operator==(const ProcessArguments&) const = default;
};

// Reads the process's arguments below procRoot ("/proc" in the program); absent
// when the argument area can't be read (gone, another user's, a kernel thread).
std::optional<ProcessArguments> processArguments(pid_t pid,
    const std::filesystem::path& procRoot = "/proc");

// The parse of the raw areas: NUL-separated words; texts decoded as UTF-8 with
// replacement. An environment entry without "=" is skipped, the first empty
// entry ends it, and a later entry of the same name wins.
ProcessArguments parseProcessArguments(std::string_view executable, std::string_view cmdline,
    std::string_view environ);

} // namespace tarnel
