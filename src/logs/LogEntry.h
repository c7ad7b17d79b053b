#pragma once

#include "logs/LogLevel.h"
#include "logs/LogTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// One message of any source: a journal entry or a line of a plain-text log file.
struct LogEntry {
    int64_t id = 0; // numbered by the session on intake; readers leave 0
    std::optional<LogTime> date;
    LogLevel level = LogLevel::Default;
    std::string message;
    std::string subsystem;
    std::string category;
    std::string process;
    std::string processPath;
    int32_t pid = 0;
    uint64_t thread = 0;
    std::string sender;
    uint64_t activity = 0;
    std::optional<std::string> raw; // a file line as kept: escapes removed, continuations joined
    std::optional<int64_t> line;
    uint64_t shape = 0;

    // The short label beside a message: subsystem (and category) or the category alone.
    std::string tag() const;
    // The entry as one line of text, as copy and the text export write it.
    std::string textLine() const;
};

// Equal for messages that differ only in their numbers; compared within one run only.
uint64_t logMessageShape(std::string_view message);

// The last path component of a path (the whole text when it has no "/").
std::string_view lastPathComponent(std::string_view path);

} // namespace tarnel
